// BitArray: the bit string the data codewords are written into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrenc {

// Growable bit string, most significant bit first.
class BitArray {
public:
    void appendBits(uint32_t value, int numBits);
    void appendBitArray(const BitArray& other);
    bool get(size_t i) const { return (bytes_[i >> 3] >> (7 - (i & 7))) & 1; }
    size_t size() const { return size_; }
    size_t sizeInBytes() const { return (size_ + 7) / 8; }
    void xorWith(const BitArray& other);
    std::vector<uint8_t> toBytes() const
    {
        return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + sizeInBytes());
    }
    void reserveBits(size_t bits) { bytes_.reserve((bits + 7) / 8); }

private:
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;
};

} // namespace qrenc

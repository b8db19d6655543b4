// BitArray: appending and xor.
#include "qrcode/BitArray.h"

#include <algorithm>

namespace qrenc {

void BitArray::appendBits(uint32_t value, int numBits)
{
    for (int i = numBits - 1; i >= 0; --i) {
        if ((size_ & 7) == 0)
            bytes_.push_back(0);
        if ((value >> i) & 1)
            bytes_[size_ >> 3] |= static_cast<uint8_t>(0x80 >> (size_ & 7));
        ++size_;
    }
}

void BitArray::appendBitArray(const BitArray& other)
{
    if ((size_ & 7) == 0) {
        bytes_.resize(size_ / 8);
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.begin() + other.sizeInBytes());
        size_ += other.size_;
        return;
    }
    for (size_t i = 0; i < other.size(); ++i)
        appendBits(other.get(i), 1);
}

void BitArray::xorWith(const BitArray& other)
{
    size_t n = std::min(bytes_.size(), other.bytes_.size());
    for (size_t i = 0; i < n; ++i)
        bytes_[i] ^= other.bytes_[i];
}

} // namespace qrenc

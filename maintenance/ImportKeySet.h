#pragma once
// The set of duplicate keys an import asks about once per line: short byte
// strings in one block, found through an open-addressing table of their
// numbers, so a run of a hundred thousand lines costs no allocation per key.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

class ImportKeySet {
public:
    bool Contains(std::string_view key) const;
    // False when the key was there already.
    bool Insert(std::string_view key);
    std::size_t Size() const { return hashes_.size(); }

private:
    std::size_t find(std::string_view key, std::uint64_t hash) const;
    void grow();
    std::string_view at(std::uint32_t entry) const;

    std::vector<std::uint32_t> slots_; // entry + 1; 0 = free
    std::vector<std::uint64_t> hashes_;
    std::vector<std::size_t> ends_; // entry i: bytes_[ends_[i - 1] .. ends_[i])
    std::string bytes_;
};

} // namespace nubrix

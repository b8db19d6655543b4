// The import's set of duplicate keys: one block of bytes, one table of numbers.
#include "maintenance/ImportKeySet.h"

#include <functional>

namespace nubrix {

// Keeps distinct byte strings end to end in bytes_, with their end offsets and hashes in parallel
// vectors and a table of entry numbers for lookup. Insert grows the table before find runs, so a
// probe meets a free slot and stops.
std::string_view ImportKeySet::at(std::uint32_t entry) const
{
    const std::size_t from = entry == 0 ? 0 : ends_[entry - 1];
    return std::string_view(bytes_).substr(from, ends_[entry] - from);
}

// The slot holding key, else the free slot where it would go.
std::size_t ImportKeySet::find(std::string_view key, std::uint64_t hash) const
{
    // The mask stands for a modulo only while the table size is a power of two, which grow keeps:
    // 1024, then doubled.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::size_t(hash) & mask;; i = (i + 1) & mask) {
        const std::uint32_t s = slots_[i];
        if (s == 0 || (hashes_[s - 1] == hash && at(s - 1) == key))
            return i;
    }
}

bool ImportKeySet::Contains(std::string_view key) const
{
    if (slots_.empty())
        return false;
    return slots_[find(key, std::hash<std::string_view>()(key))] != 0;
}

bool ImportKeySet::Insert(std::string_view key)
{
    // At most half the slots are used: the 513th key turns 1024 slots into 2048.
    if ((hashes_.size() + 1) * 2 > slots_.size())
        grow();
    const std::uint64_t hash = std::hash<std::string_view>()(key);
    const std::size_t i = find(key, hash);
    if (slots_[i] != 0)
        return false;
    bytes_.append(key);
    ends_.push_back(bytes_.size());
    hashes_.push_back(hash);
    slots_[i] = std::uint32_t(hashes_.size());
    return true;
}

void ImportKeySet::grow()
{
    std::vector<std::uint32_t> table(slots_.empty() ? 1024 : slots_.size() * 2, 0);
    const std::size_t mask = table.size() - 1;
    // Entries are distinct, so stored hashes suffice to place them.
    for (std::uint32_t e = 0; e < hashes_.size(); ++e) {
        std::size_t i = std::size_t(hashes_[e]) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = e + 1;
    }
    slots_.swap(table);
}

} // namespace nubrix

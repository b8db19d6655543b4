// The callsign keys of a log, read a block of records at a time.
#include "core/CallKeys.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nubrix {

namespace {

std::string_view keyAt(const char* keys, int i)
{
    return cp932::trimRight(std::string_view(keys + std::size_t(i) * kCallKeyLength, kCallKeyLength));
}

// A set of 16-byte keys, open addressing: a million inserts of a log with
// few distinct callsigns stay in the cache, with no allocation per key.
class KeySet {
public:
    KeySet() { resize(1u << 14); }
    // False when the key was in already.
    bool insert(const char* key)
    {
        Slot s;
        std::memcpy(&s, key, sizeof s);
        std::size_t at = hash(s) & mask_;
        while (used_[at]) {
            if (slots_[at].a == s.a && slots_[at].b == s.b)
                return false;
            at = (at + 1) & mask_;
        }
        slots_[at] = s;
        used_[at] = 1;
        if (++size_ * 2 > slots_.size())
            resize(slots_.size() * 2);
        return true;
    }

private:
    struct Slot {
        std::uint64_t a, b;
    };
    static std::size_t hash(const Slot& s)
    {
        std::uint64_t h = (s.a ^ (s.b * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
        return std::size_t(h ^ (h >> 29));
    }
    void resize(std::size_t n)
    {
        std::vector<Slot> old;
        std::vector<std::uint8_t> oldUsed;
        old.swap(slots_);
        oldUsed.swap(used_);
        slots_.assign(n, Slot{});
        used_.assign(n, 0);
        mask_ = n - 1;
        for (std::size_t i = 0; i < old.size(); ++i)
            if (oldUsed[i]) {
                std::size_t at = hash(old[i]) & mask_;
                while (used_[at])
                    at = (at + 1) & mask_;
                slots_[at] = old[i];
                used_[at] = 1;
            }
    }
    std::vector<Slot> slots_;
    std::vector<std::uint8_t> used_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

} // namespace

void ForEachCallKeyBlock(LogBlock& log, const std::function<void(const char*, int, int)>& each,
                         const std::function<void(int)>& between)
{
    constexpr int kBlock = 16384; // short enough to serve events between blocks
    std::vector<char> column(std::size_t(kBlock) * kCallKeyLength);
    const int count = log.RecordCount();
    for (int first = 1; first <= count; first += kBlock) {
        int got = 0;
        if (dbf_read_column(&log.QsoDbf, first, std::min(kBlock, count - first + 1), 1, kCallKeyLength, column.data(),
                            &got) != 0 ||
            got <= 0)
            break;
        each(column.data(), first, got);
        if (between)
            between(first + got - 1);
    }
}

void ForEachCallKey(LogBlock& log, const std::function<void(std::string_view, int)>& each,
                    const std::function<void(int)>& between)
{
    ForEachCallKeyBlock(
        log,
        [&](const char* keys, int first, int count) {
            for (int i = 0; i < count; ++i)
                each(keyAt(keys, i), first + i);
        },
        between);
}

void ForEachCallKeyHolding(LogBlock& log, std::string_view text, const std::function<void(std::string_view, int)>& each)
{
    if (text.empty()) {
        ForEachCallKey(log, each);
        return;
    }
    ForEachCallKeyBlock(log, [&](const char* keys, int first, int count) {
        // One search through the block, going on from the next key: a
        // find that runs into the next key leaves no later one in its own.
        const std::string_view all(keys, std::size_t(count) * kCallKeyLength);
        for (std::size_t at = 0; (at = all.find(text, at)) != std::string_view::npos;) {
            const int i = int(at / kCallKeyLength);
            if (at % kCallKeyLength + text.size() <= std::size_t(kCallKeyLength))
                each(keyAt(keys, i), first + i);
            at = std::size_t(i + 1) * kCallKeyLength;
        }
    });
}

std::vector<std::string> DistinctCallKeys(LogBlock& log, const std::function<void(int)>& between)
{
    std::vector<std::string> keys;
    KeySet seen;
    ForEachCallKeyBlock(
        log,
        [&](const char* block, int, int count) {
            char key[kCallKeyLength];
            for (int i = 0; i < count; ++i) {
                const char* k = block + std::size_t(i) * kCallKeyLength;
                std::memcpy(key, k, kCallKeyLength);
                // What follows a NUL is not part of the key.
                if (auto* nul = static_cast<char*>(std::memchr(key, 0, kCallKeyLength)))
                    std::memset(nul, ' ', std::size_t(key + kCallKeyLength - nul));
                if (seen.insert(key))
                    keys.emplace_back(keyAt(key, 0));
            }
        },
        between);
    return keys;
}

} // namespace nubrix

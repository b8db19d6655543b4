#pragma once
// The tables the counts by call area keep while they walk: each thread's
// distinct callsign keys with each one's area, in parts that the threads'
// tables are merged by, and the value of each text of a fixed-width field.
#include "platform/PagedBytes.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace nubrix::areacount {

// A 16-byte callsign key as the callsign index keys it: the first 16 bytes
// up to a NUL.
struct Key {
    std::uint64_t a, b;
};

inline Key KeyOf(const char* call)
{
    Key k;
    std::memcpy(&k.a, call, 8);
    std::memcpy(&k.b, call + 8, 8);
    constexpr std::uint64_t lo = 0x0101010101010101ull, hi = 0x8080808080808080ull;
    if ((((k.a - lo) & ~k.a) | ((k.b - lo) & ~k.b)) & hi) {
        char bytes[16] = {};
        std::memcpy(bytes, call, strnlen(call, 16));
        std::memcpy(&k.a, bytes, 8);
        std::memcpy(&k.b, bytes + 8, 8);
    }
    return k;
}

inline std::uint64_t HashOf(const Key& k)
{
    const std::uint64_t h = (k.a ^ (k.b * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 31);
}

// Distinct keys, each with a byte kept for it and the first block it came
// in. A slot holds all that in half a cache line, so a probe costs one
// fetch; a key of all NULs, which would look like an empty slot, is kept
// apart. Homes are taken from the hash's bits below skipBits top ones (the
// bits that chose this table among others).
class StationKeys {
public:
    struct alignas(32) Slot {
        Key key;
        std::uint32_t firstBlock;
        std::uint8_t value;
    };
    static constexpr std::size_t kMinSlots = 64;

    // room: zeroed room for count slots (a power of two, at least
    // kMinSlots), used until the table grows into its own.
    StationKeys(Slot* room, std::size_t count, unsigned skipBits) : skipBits_(skipBits) { use(room, count); }
    StationKeys(const StationKeys&) = delete;
    StationKeys& operator=(const StationKeys&) = delete;

    void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[homeOf(hash)]); }
    // The byte kept for k (0 until set). A new key is counted with block
    // its first block; a key seen before keeps the lower block.
    std::uint8_t& Find(const Key& k, std::uint64_t hash, std::uint32_t block)
    {
        Slot* s = &zero_;
        if ((k.a | k.b) == 0) {
            if (!hasZero_) {
                hasZero_ = true;
                ++size_;
                zero_.firstBlock = block;
            }
        } else {
            if (2 * (size_ + 1) > mask_ + 1)
                grow();
            s = &slots_[slotOf(k, hash)];
            if ((s->key.a | s->key.b) == 0) {
                s->key = k;
                s->firstBlock = block;
                ++size_;
            }
        }
        // Blocks come nearly in order: a store only when one comes early,
        // so that a slot's line is written back seldom.
        if (block < s->firstBlock)
            s->firstBlock = block;
        return s->value;
    }
    std::size_t size() const { return size_; }
    // f(key) for each key whose first block is at most last.
    template <typename F> void ForEach(std::uint32_t last, F f) const
    {
        if (hasZero_ && zero_.firstBlock <= last)
            f(zero_.key);
        for (std::size_t at = 0; at <= mask_; ++at)
            if ((slots_[at].key.a | slots_[at].key.b) != 0 && slots_[at].firstBlock <= last)
                f(slots_[at].key);
    }
    // Keys whose first block is at most last.
    std::size_t CountUpTo(std::uint32_t last) const
    {
        std::size_t n = hasZero_ && zero_.firstBlock <= last;
        for (std::size_t at = 0; at <= mask_; ++at)
            n += (slots_[at].key.a | slots_[at].key.b) != 0 && slots_[at].firstBlock <= last;
        return n;
    }

private:
    void use(Slot* room, std::size_t count)
    {
        slots_ = room;
        mask_ = count - 1;
        shift_ = 64 - unsigned(__builtin_ctzll(count));
    }
    std::size_t homeOf(std::uint64_t hash) const { return std::size_t((hash << skipBits_) >> shift_); }
    std::size_t slotOf(const Key& k, std::uint64_t hash) const
    {
        for (std::size_t at = homeOf(hash);; at = (at + 1) & mask_) {
            const Key& s = slots_[at].key;
            if ((s.a == k.a && s.b == k.b) || (s.a | s.b) == 0)
                return at;
        }
    }
    void grow()
    {
        // A part's table is small: pages of its own, not a huge one each.
        const std::unique_ptr<Slot[]> old = std::move(grown_);
        const Slot* const oldSlots = slots_;
        const std::size_t oldCount = mask_ + 1;
        grown_ = std::make_unique<Slot[]>(2 * oldCount);
        use(grown_.get(), 2 * oldCount);
        for (std::size_t i = 0; i < oldCount; ++i)
            if ((oldSlots[i].key.a | oldSlots[i].key.b) != 0)
                slots_[slotOf(oldSlots[i].key, HashOf(oldSlots[i].key))] = oldSlots[i];
    }

    unsigned skipBits_;
    std::unique_ptr<Slot[]> grown_; // the slots once grown
    Slot* slots_ = nullptr;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t size_ = 0;
    bool hasZero_ = false;
    Slot zero_{};
};

// A thread's stations: 64 tables chosen by the hashes' top bits, so that
// the threads' tables are merged part by part on several threads at once.
class StationParts {
public:
    static constexpr unsigned kPartBits = 6;
    static constexpr std::size_t kParts = std::size_t(1) << kPartBits;

    // slotCount: room for about half as many keys, spread over the parts.
    explicit StationParts(std::size_t slotCount)
    {
        const std::size_t per = std::max(StationKeys::kMinSlots, slotCount / kParts);
        auto* room = reinterpret_cast<StationKeys::Slot*>(memory_.Extend(kParts * per * sizeof(StationKeys::Slot)));
        for (std::size_t p = 0; p < kParts; ++p)
            parts_[p] = std::make_unique<StationKeys>(room + p * per, per, kPartBits);
    }
    static std::size_t PartOf(std::uint64_t hash) { return std::size_t(hash >> (64 - kPartBits)); }
    StationKeys& operator[](std::size_t part) { return *parts_[part]; }
    std::size_t Size() const
    {
        std::size_t n = 0;
        for (const auto& p : parts_)
            n += p->size();
        return n;
    }
    // Keys whose first block is at most last.
    std::size_t CountUpTo(std::uint32_t last) const
    {
        std::size_t n = 0;
        for (const auto& p : parts_)
            n += p->CountUpTo(last);
        return n;
    }

private:
    PagedBytes memory_;
    std::array<std::unique_ptr<StationKeys>, kParts> parts_;
};

// A value of each text of a fixed-width field (a frequency's band, whether a
// mode is listed) worked out once: texts known by their first eight raw
// bytes in a direct-mapped table, as a log holds a handful of them. A text
// with more than blanks past its eighth byte is worked out each time.
template <typename Work> class TextValues {
public:
    TextValues(int width, Work work)
        : width_(width), mask_(width >= 8 ? ~0ull : (1ull << (8 * width)) - 1), work_(std::move(work))
    {
    }
    // p has at least eight readable bytes.
    int Of(const char* p)
    {
        std::uint64_t key;
        std::memcpy(&key, p, 8);
        key &= mask_;
        if (width_ > 8 && !blanks(p + 8, std::size_t(width_ - 8)))
            return work(p);
        Entry& e = entries_[std::size_t((key * 0x9E3779B97F4A7C15ull) >> 56)];
        if (!e.used || e.key != key) {
            e.key = key;
            e.value = work(p);
            e.used = true;
        }
        return e.value;
    }

private:
    static bool blanks(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != ' ')
                return false;
        return true;
    }
    int work(const char* p) { return work_(cp932::trimRight(std::string_view(p, std::size_t(width_)))); }
    struct Entry {
        std::uint64_t key = 0;
        int value = 0;
        bool used = false;
    };
    int width_;
    std::uint64_t mask_;
    Work work_;
    std::array<Entry, 256> entries_{};
};

} // namespace nubrix::areacount

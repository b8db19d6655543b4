// Paged bytes and the lines kept in them.
#include "platform/PagedBytes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace nubrix {

namespace {

constexpr std::size_t kPagedHuge = std::size_t(2) << 20;

// A fresh mapping of size bytes starting on a huge-page boundary, asked
// for in huge pages.
char* mapHugeAligned(std::size_t size)
{
    // The extra 2 MiB guarantee that an aligned block of size bytes lies somewhere inside.
    void* p = ::mmap(nullptr, size + kPagedHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    char* const base = static_cast<char*>(p);
    // A base at 3 MiB is 1 MiB past a boundary, so at becomes 4 MiB. The outer remainder turns a
    // full 2 MiB step into 0 when base is already aligned.
    char* const at = base + (kPagedHuge - reinterpret_cast<std::uintptr_t>(base) % kPagedHuge) % kPagedHuge;
    // An aligned base has no head, and munmap rejects a length of zero. The tail is never empty,
    // since the head is always shorter than 2 MiB.
    if (at > base)
        ::munmap(base, std::size_t(at - base));
    ::munmap(at + size, std::size_t(base + size + kPagedHuge - (at + size)));
    ::madvise(at, size, MADV_HUGEPAGE);
    return at;
}

} // namespace

PagedBytes::PagedBytes(PagedBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

PagedBytes& PagedBytes::operator=(PagedBytes&& other) noexcept
{
    // Swapping hands the old mapping to other, whose destructor frees it; moving an object onto
    // itself changes nothing.
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
}

PagedBytes::~PagedBytes()
{
    if (data_)
        ::munmap(data_, capacity_);
}

// Replaces the mapping by a larger one, so pointers taken earlier from data() or Extend are stale
// afterwards. Capacity is 0, 64 KiB or a multiple of 2 MiB, and the branches below rely on that.
void PagedBytes::grow(std::size_t n)
{
    constexpr std::size_t kSmall = std::size_t(64) << 10;
    {
        // Doubling keeps the number of moves small. With 60 KiB used of 64 and 10 more wanted,
        // this gives 128 KiB, which is then rounded up to 2 MiB.
        std::size_t want = std::max({capacity_ * 2, size_ + n, kSmall});
        if (!data_ && want <= kSmall) {
            void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            data_ = static_cast<char*>(p);
        } else {
            want = (want + kPagedHuge - 1) / kPagedHuge * kPagedHuge;
            char* const to = mapHugeAligned(want);
            // Such a block came from mapHugeAligned, so both its start and its length fit whole
            // huge pages. The move replaces the front of the new mapping; the rest stays fresh.
            if (capacity_ >= kPagedHuge) {
                // Huge pages move over whole, not copied.
                if (::mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, to) == MAP_FAILED) {
                    ::munmap(to, want);
                    // The members are not changed yet, so the object still describes its old
                    // bytes.
                    throw std::bad_alloc();
                }
            } else if (data_) {
                // Small pages moved in would keep their part of the mapping
                // off huge pages: the few bytes are copied instead.
                std::memcpy(to, data_, size_);
                ::munmap(data_, capacity_);
            }
            data_ = to;
        }
        capacity_ = want;
    }
}

ChunkArena::~ChunkArena()
{
    for (const auto& [at, size] : maps_)
        ::munmap(at, size);
}

char* ChunkArena::Take(std::size_t n, std::size_t& got)
{
    // The first mapping is small pages, for the many short reports; the
    // rest come in huge pages.
    constexpr std::size_t kChunk = std::size_t(64) << 10, kFirst = std::size_t(256) << 10,
                          kLater = std::size_t(8) << 20;
    got = std::max(n, kChunk);
    const std::lock_guard<std::mutex> lock(mutex_);
    // What is left of the current mapping is given up when the request does not fit; it is freed
    // only with the arena.
    if (got > left_) {
        // Reserved before mapping, so that recording the new mapping cannot throw and leak it.
        maps_.reserve(maps_.size() + 1);
        char* map;
        std::size_t size;
        // Holds four chunks of the smallest size. A first request above 256 KiB skips this step
        // for good, as maps_ is then no longer empty.
        if (maps_.empty() && got <= kFirst) {
            size = kFirst;
            void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            map = static_cast<char*>(p);
        } else {
            // A request of 9 MiB maps 10 MiB; smaller ones share 8 MiB.
            size = (std::max(got, kLater) + kPagedHuge - 1) / kPagedHuge * kPagedHuge;
            map = mapHugeAligned(size);
        }
        maps_.emplace_back(map, size);
        at_ = map;
        left_ = size;
    }
    char* const chunk = at_;
    // Requests above 64 KiB are not rounded, so a later chunk may start at any address.
    at_ += got;
    left_ -= got;
    return chunk;
}

std::size_t PagedLines::endOf(std::size_t i) const
{
    std::size_t end;
    std::memcpy(&end, ends_.data() + i * sizeof end, sizeof end);
    return end;
}

std::string_view PagedLines::operator[](std::size_t i) const
{
    const std::size_t from = i ? endOf(i - 1) : 0;
    return std::string_view(text_.data() + from, endOf(i) - from);
}

void PagedLines::Add(std::initializer_list<std::string_view> pieces)
{
    std::size_t n = 0;
    for (const std::string_view p : pieces)
        n += p.size();
    // All the room is taken at once, so at stays valid while copying. The pieces must not point
    // into this list, because growing can unmap its old text.
    char* at = text_.Extend(n);
    for (const std::string_view p : pieces)
        if (!p.empty()) {
            std::memcpy(at, p.data(), p.size());
            at += p.size();
        }
    const std::size_t end = text_.size();
    std::memcpy(ends_.Extend(sizeof end), &end, sizeof end);
}

void PagedLines::AddLines(std::string_view text, const std::uint32_t* ends, std::size_t count)
{
    const std::size_t base = text_.size();
    if (!text.empty())
        std::memcpy(text_.Extend(text.size()), text.data(), text.size());
    char* at = ends_.Extend(count * sizeof(std::size_t));
    for (std::size_t i = 0; i < count; ++i) {
        // The given ends count from the start of text: with 100 bytes already stored, 4 and 9
        // become 104 and 109. Bytes after the last end would become the front of the next line
        // added.
        const std::size_t end = base + ends[i];
        std::memcpy(at + i * sizeof end, &end, sizeof end);
    }
}

} // namespace nubrix

// The table's reads that take many records from the file at once by pread
// (column reads, walks in record order): where the first touch of a mapped
// page is dear, copying it is far cheaper; pages touched before are read in
// place, which costs nothing more.
#include "engine/Table.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>

#include "engine/FieldCopy.h"
#include "engine/FileIo.h"

namespace nubrix::engine {

std::int32_t Table::readColumn(std::int32_t first, std::int32_t count, std::size_t offset, std::size_t length,
                               std::uint8_t* out) const
{
    constexpr std::size_t kBlockBytes = 256u << 10;   // stays in the cache while its column is picked out
    constexpr std::size_t kFromFileBytes = 64u << 10; // shorter reads are cheaper through the map
    // Gathered appends are not in the file yet; batch writes not in it
    // either, but they are few and picked from the overlay.
    const std::int64_t inFile = gathered_.empty() ? count_ : filed_;
    bool fromFile = map_ != nullptr && fd_ >= 0 && offset + length <= recLen_ &&
        std::size_t(std::max(count, 0)) * recLen_ >= kFromFileBytes;
    const std::int64_t perBlock = std::int64_t(kBlockBytes / std::max<std::size_t>(recLen_, 1));
    std::int32_t n = 0;
    while (n < count) {
        const std::int64_t rec = std::int64_t(first) + n;
        const std::int64_t run = std::min<std::int64_t>({count - n, inFile - rec + 1, perBlock});
        const std::size_t at = hdrLen_ + std::size_t(rec - 1) * recLen_ + offset;
        const std::size_t span = std::size_t(std::max<std::int64_t>(run, 1) - 1) * recLen_ + length;
        if (fromFile && run > 0 && mapped(rec + run - 1)) {
            // Pages touched before are read in place, others copied first.
            const std::uint8_t* base = map_ + at;
            if (!allTouched(at, span)) {
                columnBlock_.resize(kBlockBytes);
                base = readFully(fd_, columnBlock_.data(), span, off_t(at)) ? columnBlock_.data() : nullptr;
            }
            if (base) {
                const bool overlaid = !overlay_.empty();
                char* to = reinterpret_cast<char*>(out) + std::size_t(n) * length;
                for (std::int64_t i = 0; i < run; ++i, to += length) {
                    const std::uint8_t* from = base + std::size_t(i) * recLen_;
                    if (overlaid)
                        if (auto it = overlay_.find(std::int32_t(rec + i)); it != overlay_.end())
                            from = it->second.data() + offset;
                    copyField(to, from, length);
                }
                n += std::int32_t(run);
                continue;
            }
            fromFile = false; // the map still reads what the file holds
        }
        const std::uint8_t* r = record(rec);
        if (!r)
            break;
        std::memcpy(out + std::size_t(n) * length, r + offset, length);
        ++n;
    }
    return n;
}

bool Table::fileSpan(std::int32_t first, std::int32_t count, bool wholeRecords, FileSpan& span) const
{
    constexpr std::size_t kLongBytes = 64u << 10; // shorter reads are not worth a descriptor
    const std::int64_t inFile = gathered_.empty() ? count_ : filed_;
    if (shared_ || fd_ < 0 || !overlay_.empty() || first < 1 || count < 1 ||
        std::int64_t(first) + count - 1 > inFile || std::size_t(count) * recLen_ < kLongBytes)
        return false;
    // A column of pages touched before is picked out of the map in place:
    // through the file it would be copied twice.
    if (!wholeRecords && map_ && allTouched(hdrLen_ + std::size_t(first - 1) * recLen_, std::size_t(count) * recLen_))
        return false;
    // Its own descriptor: the table's may be closed or replaced meanwhile.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    span = {fd, generation_, off_t(hdrLen_ + std::size_t(first - 1) * recLen_), recLen_};
    return true;
}

namespace {
std::atomic<void (*)()> g_betweenSpanBlocks{nullptr};
}

void betweenColumnBlocksForTests(void (*call)()) { g_betweenSpanBlocks = call; }

bool Table::readSpan(const FileSpan& span, std::int32_t count, std::size_t offset, std::size_t length,
                     std::uint8_t* out)
{
    constexpr std::size_t kBlockBytes = 256u << 10; // stays in the cache while its column is picked out
    const std::size_t recLen = span.RecordLength;
    const bool whole = offset == 0 && length == recLen;
    const std::int32_t per = std::int32_t(std::max<std::size_t>(1, kBlockBytes / recLen));
    // The thread's own block, kept between reads: fresh pages cost a fault each.
    thread_local std::vector<std::uint8_t> block;
    if (!whole && block.size() < std::size_t(std::min(per, count)) * recLen)
        block.resize(std::size_t(std::min(per, count)) * recLen);
    for (std::int32_t n = 0; n < count;) {
        if (n > 0)
            if (void (*call)() = g_betweenSpanBlocks.load())
                call();
        const std::int32_t run = std::min(per, count - n);
        // Whole records go straight where they are asked for.
        std::uint8_t* to = whole ? out + std::size_t(n) * recLen : block.data();
        if (!readFully(span.Fd, to, std::size_t(run) * recLen, span.At + off_t(std::size_t(n) * recLen)))
            return false;
        if (!whole)
            for (std::int32_t i = 0; i < run; ++i)
                std::memcpy(out + std::size_t(n + i) * length, block.data() + std::size_t(i) * recLen + offset,
                            length);
        n += run;
    }
    return true;
}

const std::uint8_t* Table::walkMiss(std::int64_t n) const
{
    // Index walks and single reads never start a block.
    constexpr std::int64_t kRunBeforeBlocks = 64;
    constexpr std::size_t kBlockBytes = 128u << 10;   // stays in the cache while decoded
    constexpr std::size_t kInPlaceBytes = 1u << 20;
    // Reading a record again (two calls for one record) keeps the run.
    walkRun_ = n == walkLast_ + 1 ? walkRun_ + 1 : n == walkLast_ ? walkRun_ : 0;
    walkLast_ = n;
    dropWalk();
    const std::int64_t filedEnd = gathered_.empty() ? count_ : filed_;
    if (shared_ || walkRun_ < kRunBeforeBlocks || !overlay_.empty() || n < 1 || n > filedEnd || !recLen_)
        return record(n);
    const std::size_t at = hdrLen_ + std::size_t(n - 1) * recLen_;
    const std::int64_t inPlace = std::min(filedEnd + 1, n + std::int64_t(kInPlaceBytes / recLen_));
    if (map_ && at + std::size_t(inPlace - n) * recLen_ <= mapLen_ && allTouched(at, std::size_t(inPlace - n) * recLen_)) {
        walkBase_ = map_ + at;
        walkEnd_ = inPlace;
    } else {
        const std::int64_t per = std::max<std::int64_t>(1, std::int64_t(kBlockBytes / recLen_));
        const std::int64_t end = std::min(filedEnd + 1, n + per);
        walk_.resize(std::size_t(end - n) * recLen_);
        if (!readFully(fd_, walk_.data(), walk_.size(), off_t(at)))
            return record(n);
        walkBase_ = walk_.data();
        walkEnd_ = end;
    }
    walkFirst_ = n;
    walkStamp_ = generation_;
    return walkBase_;
}

bool Table::allTouched(std::size_t at, std::size_t length) const
{
    if (!length)
        return true;
    const std::size_t first = at >> kPageShift, last = (at + length - 1) >> kPageShift;
    if (last / 64 >= touched_.size())
        return false;
    for (std::size_t w = first / 64; w <= last / 64; ++w) {
        std::uint64_t want = ~std::uint64_t(0);
        if (w == first / 64)
            want &= ~std::uint64_t(0) << (first % 64);
        if (w == last / 64 && last % 64 != 63)
            want &= (std::uint64_t(1) << (last % 64 + 1)) - 1;
        if ((touched_[w] & want) != want)
            return false;
    }
    return true;
}

void Table::releaseMap()
{
    dropWalk();
    if (map_)
        ::munmap(map_, mapLen_);
    map_ = nullptr;
    mapLen_ = 0;
    touched_.clear();
}

} // namespace nubrix::engine

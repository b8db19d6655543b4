// QSO counts by band and call area.
#include "awards/AreaCountRules.h"

#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "awards/AreaCountTables.h"
#include "platform/WorkerThreads.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace nubrix {

const std::array<const char*, kAreaRows> kAreaRowTitles = {"",     "1.9",  "3.5", "7",   "10",  "14",  "18",
                                                           "21",   "24",   "28",  "50",  "144", "430", "1200",
                                                           "2400", "5600", "SAT", "10G", "計"};
const std::array<const char*, kAreaCols> kAreaColTitles = {"",   "１", "２", "３", "４", "５", "６",
                                                           "７", "８", "９", "φ",  "DX", "計"};

namespace {

std::uint32_t prefixKey(std::string_view text)
{
    std::uint32_t k = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        k |= std::uint32_t(std::uint8_t(text[i])) << (8 * i);
    return k;
}

template <typename InArea1> int areaColumn(std::uint16_t flags, std::string_view call, const InArea1& inArea1)
{
    if (flags & kFlagDx)
        return kAreaDxCol;
    int digit = -1;
    // Only a callsign with a '/' can name a portable area.
    if (call.find('/') != std::string_view::npos) {
        char text[64];
        const std::size_t n = std::min(call.size(), sizeof text - 1);
        std::memcpy(text, call.data(), n);
        text[n] = 0;
        digit = isPortable(text);
    }
    if (digit < 0 || digit > 9) {
        if (inArea1(call))
            digit = 1;
        else if (call.size() >= 3 && call[2] >= '0' && call[2] <= '9' && !cp932::isTrailAt(call, 2))
            digit = call[2] - '0';
        else
            return 0;
    }
    return digit == 0 ? 10 : digit;
}

} // namespace

AreaPrefixes::AreaPrefixes(std::string_view list)
{
    list = list.substr(0, std::min(list.find('\0'), list.size()));
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        std::string_view entry = list.substr(at, comma - at);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        // A callsign's first two or three characters are all that is looked up.
        if (entry.size() == 2)
            two_.push_back(prefixKey(entry));
        else if (entry.size() == 3)
            three_.push_back(prefixKey(entry));
        at = comma + 1;
    }
}

bool AreaPrefixes::Has(std::string_view call) const
{
    call = call.substr(0, std::min(call.find('\0'), call.size()));
    if (call.size() >= 3 && std::find(three_.begin(), three_.end(), prefixKey(call.substr(0, 3))) != three_.end())
        return true;
    return call.size() >= 2 && std::find(two_.begin(), two_.end(), prefixKey(call.substr(0, 2))) != two_.end();
}

int AreaColumn(std::uint16_t flags, std::string_view call, const std::string& area1)
{
    return areaColumn(flags, call, [&area1](std::string_view c) { return PrefixInList(c, area1) != 0; });
}

int AreaColumn(std::uint16_t flags, std::string_view call, const AreaPrefixes& area1)
{
    return areaColumn(flags, call, [&area1](std::string_view c) { return area1.Has(c); });
}

int AreaColumn(const QsoRecord& q, const std::string& area1)
{
    return AreaColumn(q.Flags, std::string_view(q.Call, strnlen(q.Call, sizeof q.Call)), area1);
}

int BandRow(const char* freq)
{
    const int band = FreqPCheck(freq);
    if (band >= 0 && band <= 15)
        return band + 1;
    return band == 17 ? 17 : 0;
}

std::vector<std::string> SplitModes(const std::string& list)
{
    std::vector<std::string> modes;
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string m(cp932::trimBlanks(std::string_view(list).substr(at, comma - at)));
        if (!m.empty())
            modes.push_back(m);
        at = comma + 1;
    }
    return modes;
}

namespace {

using namespace areacount;

int BandRowOf(std::string_view freq)
{
    char text[64];
    const std::size_t length = std::min(freq.size(), sizeof text - 1);
    std::memcpy(text, freq.data(), length);
    text[length] = 0;
    return BandRow(text);
}

// A block's unknown lines, end to end.
struct BlockLines {
    std::string Text;
    std::vector<std::uint32_t> Ends;
};

// One line of the unknown list: what, "が不明 No", the record number, the
// callsign and the detail.
void AddUnknown(BlockLines& lines, const std::string& what, int n, std::string_view call, std::string_view detail,
                std::string_view unit = {})
{
    static const std::string unknown = cp932::fromUtf8("が不明 No");
    char number[16];
    const auto digits = std::to_chars(number, number + sizeof number, n);
    for (const std::string_view piece :
         {std::string_view(what), std::string_view(unknown), std::string_view(number, std::size_t(digits.ptr - number)),
          std::string_view(" "), call, std::string_view(" "), detail, unit})
        lines.Text += piece;
    lines.Ends.push_back(std::uint32_t(lines.Text.size()));
}

// A tick comes before every 500th record of the range: the records between
// two ticks make a block (the first has 499), and a stop leaves out whole
// blocks.
constexpr int kTickRecords = 500;
static_assert(kTickRecords <= 65535);

// The range's records block by block, and read by read.
struct CountBlocks {
    int From = 1, To = 0;
    int PerRead = 2; // blocks
    std::size_t Count() const { return To < From ? 0 : std::size_t(To - From + 1 + kTickRecords) / kTickRecords; }
    std::size_t Reads() const { return (Count() + std::size_t(PerRead) - 1) / std::size_t(PerRead); }
    int First(std::size_t b) const { return b == 0 ? From : From + kTickRecords * int(b) - 1; }
    int Last(std::size_t b) const { return std::min(To, From + kTickRecords * int(b) + kTickRecords - 2); }
    std::uint32_t Of(int n) const { return std::uint32_t((n - From + 1) / kTickRecords); }
};

// Where the fields lie in each record, and how much of each is read.
struct CountPlaces {
    int FreqAt = 0, FreqWidth = 0, ModeAt = 0, ModeWidth = 0, Stride = 0;
};

// One block as its thread left it.
struct CountedBlock {
    std::array<std::array<std::uint16_t, kAreaCols>, kAreaRows> Cell{};
    BlockLines Unknown;
    bool Broken = false;            // a record of it could not be read: the walk ends with it
    std::atomic<bool> Done{false};
};

// What a thread counts reads with: its own copy of the log block, its rows,
// the stations it has seen, and the mode and band of each text.
class BlockCounter {
public:
    BlockCounter(const LogBlock& log, const AreaCountRange& range, const AreaPrefixes& area1, const CountBlocks& blocks,
                 const CountPlaces& places, char* rows, std::size_t slotCount)
        : Stations(slotCount), ctx_(std::make_unique<LogBlock>()), range_(range), area1_(area1), blocks_(blocks),
          places_(places), rows_(rows), bands_(places.FreqWidth, BandRowOf),
          modes_(places.ModeWidth,
                 [&range](std::string_view mode) {
                     return int(std::find(range.Modes.begin(), range.Modes.end(), mode) != range.Modes.end());
                 }),
          area_(cp932::fromUtf8("エリア")), band_(cp932::fromUtf8("バンド"))
    {
        CopyLogContext(log, *ctx_);
    }

    // Reads the records of read k and counts them into their blocks of out.
    void Count(std::size_t k, std::vector<CountedBlock>& out)
    {
        const std::size_t per = std::size_t(blocks_.PerRead), b0 = k * per, b1 = std::min(out.size(), b0 + per);
        const int first = blocks_.First(b0), want = blocks_.Last(b1 - 1) - first + 1;
        int got = 0;
        if (dbf_read_column(&ctx_->QsoDbf, first, want, 0, places_.Stride, rows_, &got) != 0)
            got = 0;
        lookUpStations(first, got);
        for (std::size_t b = b0; b < b1; ++b) {
            CountedBlock& block = out[b];
            const int last = std::min(blocks_.Last(b), first + got - 1);
            for (int n = blocks_.First(b); n <= last; ++n)
                countRecord(n, n - first, block);
            block.Broken = last < blocks_.Last(b);
        }
    }

    StationParts Stations;

private:
    const char* recordOf(int i) const { return rows_ + std::size_t(i) * std::size_t(places_.Stride); }
    // The key stands for the whole callsign when the bytes past it are
    // blank or a NUL ends it inside the key.
    static bool wholeKey(const char* rawCall)
    {
        return std::memcmp(rawCall + 16, "    ", 4) == 0 || std::memchr(rawCall, 0, 16);
    }
    static std::string_view callText(const char* rawCall) { return std::string_view(rawCall, strnlen(rawCall, kCall)); }

    // Every record counts among the stations, whatever its mode; a whole
    // key's area is worked out the first time it comes.
    void lookUpStations(int first, int got)
    {
        const std::size_t n = std::size_t(std::max(got, 0));
        for (std::size_t i = 0; i < n; ++i) {
            keys_[i] = KeyOf(recordOf(int(i)) + 1);
            hashes_[i] = HashOf(keys_[i]);
        }
        const auto part = [this](std::size_t i) -> StationKeys& {
            return Stations[StationParts::PartOf(hashes_[i])];
        };
        for (std::size_t i = 0; i < std::min(n, kAhead); ++i)
            part(i).Prefetch(hashes_[i]);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAhead < n)
                part(i + kAhead).Prefetch(hashes_[i + kAhead]);
            std::uint8_t& known = part(i).Find(keys_[i], hashes_[i], blocks_.Of(first + int(i)));
            const char* rawCall = recordOf(int(i)) + 1;
            if (!wholeKey(rawCall)) {
                known_[i] = 0;
                continue;
            }
            if (known == 0)
                known = std::uint8_t(AreaColumn(0, callText(rawCall), area1_) + 1);
            known_[i] = known;
        }
    }

    void countRecord(int n, int i, CountedBlock& block)
    {
        const char* rec = recordOf(i);
        const char* rawCall = rec + 1;
        if (!range_.Modes.empty() && !modes_.Of(rec + places_.ModeAt))
            return;
        const auto flagWord = std::uint16_t(std::uint8_t(rec[42]) | std::uint8_t(rec[43]) << 8);
        int col = kAreaDxCol;
        if (!(flagWord & kFlagDx))
            col = known_[std::size_t(i)] ? known_[std::size_t(i)] - 1 : AreaColumn(0, callText(rawCall), area1_);
        // A record whose area or band is unknown is listed and counted nowhere.
        const char* rawFreq = rec + places_.FreqAt;
        const int row = bands_.Of(rawFreq);
        if (col && row) {
            ++block.Cell[std::size_t(row)][std::size_t(col)];
            return;
        }
        const std::string_view call = cp932::trimRight(callText(rawCall));
        if (col == 0) {
            // The date from the row's own stamp: no second read of the record.
            char date[9], time[7];
            QsoStampText(rec + 21, date, time);
            AddUnknown(block.Unknown, area_, n, call, std::string_view(date, strnlen(date, sizeof date)));
        }
        if (row == 0)
            AddUnknown(block.Unknown, band_, n, call,
                       cp932::trimRight(std::string_view(rawFreq, std::size_t(places_.FreqWidth))), "MHz");
    }

    static constexpr int kCall = 20;
    // How far ahead of its use a callsign's slot is fetched.
    static constexpr std::size_t kAhead = 16;
    using ModeTest = std::function<int(std::string_view)>;
    std::unique_ptr<LogBlock> ctx_;
    const AreaCountRange& range_;
    const AreaPrefixes& area1_;
    CountBlocks blocks_;
    CountPlaces places_;
    char* rows_;
    TextValues<int (*)(std::string_view)> bands_;
    TextValues<ModeTest> modes_;
    std::string area_, band_;
    std::vector<Key> keys_ = std::vector<Key>(std::size_t(blocks_.PerRead * kTickRecords));
    std::vector<std::uint64_t> hashes_ = std::vector<std::uint64_t>(keys_.size());
    std::vector<std::uint8_t> known_ = std::vector<std::uint8_t>(keys_.size());
};

} // namespace

AreaCounts CountByArea(const LogBlock& log, const AreaCountRange& range, const std::function<bool()>& tick,
                       WorkerThreads* pool)
{
    AreaCounts c;
    c.Unknown.push_back(cp932::fromUtf8("～ 識別できないデータの一覧 ～"));
    auto ctx = std::make_unique<LogBlock>();
    CopyLogContext(log, *ctx);
    QsoRawLayout layout;
    CountPlaces places;
    CountBlocks blocks;
    blocks.From = std::max(range.From, 1);
    blocks.To = GetQsoRawLayout(*ctx, layout) ? std::min(range.To, ctx->RecordCount()) : 0;
    places.FreqAt = layout.Offset[VFreq];
    places.FreqWidth = layout.Width[VFreq];
    places.ModeAt = layout.Offset[VMode];
    places.ModeWidth = layout.Width[VMode];
    // Reads of about 256 KiB, short enough to stay in the cache while they
    // are counted.
    blocks.PerRead = std::max(1, int((256u << 10) / std::max(1, layout.RecordLength) / kTickRecords));
    const std::size_t blockCount = blocks.Count(), reads = blocks.Reads();
    const int threads =
        pool ? std::clamp(pool->Count(), 1, int(std::min<std::size_t>(std::max<std::size_t>(reads, 1), 64))) : 1;
    // Threads read whole records: a long read of them is copied from the
    // file without holding the engine, so they read side by side. One
    // thread alone reads each record's start up to the last field wanted,
    // in place. Eight bytes past the last record: a frequency is read eight
    // bytes at a time.
    places.Stride = threads > 1 ? layout.RecordLength
                                : range.Modes.empty() ? places.FreqAt + places.FreqWidth
                                                      : places.ModeAt + places.ModeWidth;
    const std::size_t rowBytes =
        std::size_t(blocks.PerRead * kTickRecords) * std::size_t(std::max(places.Stride, 0)) + 8;
    const AreaPrefixes area1(range.Area1);
    // Each thread's table starts with room for its share of the records, up
    // to what a large log's stations seldom pass.
    const std::size_t records = blockCount ? std::size_t(blocks.To - blocks.From + 1) : 0;
    std::size_t slotCount = StationParts::kParts * StationKeys::kMinSlots;
    while (slotCount < 2 * records / std::size_t(threads) && slotCount < (std::size_t(1) << 17))
        slotCount *= 2;
    std::vector<char> ownRows;
    std::vector<char*> rows;
    for (int t = 0; t < threads; ++t) {
        if (pool) {
            rows.push_back(pool->Rows(std::size_t(t), rowBytes));
        } else {
            ownRows.resize(rowBytes);
            rows.push_back(ownRows.data());
        }
    }

    std::vector<CountedBlock> counted(blockCount);
    std::vector<std::unique_ptr<BlockCounter>> counters(static_cast<std::size_t>(threads));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable blockDone;
    std::exception_ptr failure;
    const auto fail = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
            failure = std::current_exception();
        stop = true;
        blockDone.notify_all();
    };
    // Counts the next free read; false when there is none or the walk stops.
    const auto countNext = [&](BlockCounter& counter) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        const std::size_t k = next.fetch_add(1);
        if (k >= reads)
            return false;
        counter.Count(k, counted);
        const std::size_t end = std::min(blockCount, (k + 1) * std::size_t(blocks.PerRead));
        bool broken = false;
        for (std::size_t b = k * std::size_t(blocks.PerRead); b < end; ++b) {
            broken = broken || counted[b].Broken;
            counted[b].Done.store(true, std::memory_order_release);
        }
        if (broken)
            stop = true;
        {
            // The joining thread may be about to wait for these blocks.
            const std::lock_guard<std::mutex> lock(mutex);
        }
        blockDone.notify_all();
        return true;
    };
    bool started = false;
    // Waits for the threads: none may outlive what they use here.
    const auto endPool = [&] {
        stop = true;
        if (started)
            pool->Wait();
        started = false;
    };
    const auto makeCounter = [&](std::size_t t) -> BlockCounter& {
        counters[t] = std::make_unique<BlockCounter>(*ctx, range, area1, blocks, places, rows[t], slotCount);
        return *counters[t];
    };
    std::size_t joined = 0;
    try {
        if (threads > 1) {
            pool->Start([&](std::size_t t) {
                if (t >= std::size_t(threads))
                    return;
                try {
                    BlockCounter& counter = makeCounter(t);
                    while (countNext(counter)) {
                    }
                } catch (...) {
                    fail();
                }
            });
            started = true;
        }
        BlockCounter& own = makeCounter(0);
        // The blocks joined in order on this thread, which counts reads
        // itself meanwhile.
        while (joined < blockCount) {
            if (joined > 0 && tick && !tick()) {
                c.Stopped = true;
                break;
            }
            CountedBlock& b = counted[joined];
            while (!b.Done.load(std::memory_order_acquire)) {
                if (countNext(own))
                    continue;
                std::unique_lock<std::mutex> lock(mutex);
                blockDone.wait(lock, [&] { return b.Done.load(std::memory_order_acquire) || failure; });
                if (failure)
                    break;
            }
            if (!b.Done.load(std::memory_order_acquire))
                break;
            for (std::size_t r = 1; r < kAreaTotalRow; ++r)
                for (std::size_t col = 1; col < kAreaTotalCol; ++col)
                    c.Cell[r][col] += b.Cell[r][col];
            c.Unknown.AddLines(b.Unknown.Text, b.Unknown.Ends.data(), b.Unknown.Ends.size());
            b.Unknown = {};
            ++joined;
            if (b.Broken)
                break;
        }
        endPool();
        if (failure)
            std::rethrow_exception(failure);

        // The stations of the blocks joined: each thread's table holds the
        // reads it counted, each key with the first block it came in; the
        // tables are merged part by part.
        const auto last = std::uint32_t(joined ? joined - 1 : 0);
        if (joined == 0) {
            c.Distinct = 0;
        } else if (threads == 1) {
            c.Distinct = static_cast<long long>(joined == blockCount ? counters[0]->Stations.Size()
                                                                     : counters[0]->Stations.CountUpTo(last));
        } else {
            std::atomic<std::size_t> nextPart{0};
            std::atomic<long long> distinct{0};
            const auto merge = [&](std::size_t t) {
                if (t >= std::size_t(threads))
                    return;
                try {
                    std::vector<StationKeys::Slot> room(StationKeys::kMinSlots);
                    for (std::size_t p = nextPart++; p < StationParts::kParts; p = nextPart++) {
                        std::fill(room.begin(), room.end(), StationKeys::Slot{});
                        StationKeys seen(room.data(), room.size(), StationParts::kPartBits);
                        for (const auto& counter : counters)
                            counter->Stations[p].ForEach(last, [&seen](const Key& k) { seen.Find(k, HashOf(k), 0); });
                        distinct += static_cast<long long>(seen.size());
                    }
                } catch (...) {
                    fail();
                }
            };
            pool->Start(merge);
            started = true;
            merge(0);
            endPool();
            if (failure)
                std::rethrow_exception(failure);
            c.Distinct = distinct;
        }
    } catch (...) {
        endPool();
        throw;
    }

    for (int r = 1; r < kAreaTotalRow; ++r)
        for (int col = 1; col < kAreaTotalCol; ++col) {
            c.Cell[std::size_t(r)][kAreaTotalCol] += c.Cell[std::size_t(r)][std::size_t(col)];
            c.Cell[kAreaTotalRow][std::size_t(col)] += c.Cell[std::size_t(r)][std::size_t(col)];
        }
    for (int col = 1; col < kAreaTotalCol; ++col)
        c.Cell[kAreaTotalRow][kAreaTotalCol] += c.Cell[kAreaTotalRow][std::size_t(col)];
    return c;
}

} // namespace nubrix

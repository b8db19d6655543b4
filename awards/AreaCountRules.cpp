// QSO counts by band and call area.
#include "awards/AreaCountRules.h"

#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace nubrix {

const std::array<const char*, kAreaRows> kAreaRowTitles = {"",     "1.9",  "3.5", "7",   "10",  "14",  "18",
                                                           "21",   "24",   "28",  "50",  "144", "430", "1200",
                                                           "2400", "5600", "SAT", "10G", "計"};
const std::array<const char*, kAreaCols> kAreaColTitles = {"",   "１", "２", "３", "４", "５", "６",
                                                           "７", "８", "９", "φ",  "DX", "計"};

int AreaColumn(std::uint16_t flags, std::string_view call, const std::string& area1)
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
        if (PrefixInList(call, area1))
            digit = 1;
        else if (call.size() >= 3 && call[2] >= '0' && call[2] <= '9' && !cp932::isTrailAt(call, 2))
            digit = call[2] - '0';
        else
            return 0;
    }
    return digit == 0 ? 10 : digit;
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

// The distinct 16-byte callsign keys (as the callsign index keys them: the
// first 16 bytes up to a NUL), each with its area column worked out once.
// A slot holds the key and its column in one cache line, so a probe costs
// one fetch; a key of all NULs, which would look like an empty slot, is kept
// apart.
class StationKeys {
public:
    struct Key {
        std::uint64_t a, b;
    };
    // expected: how many records will come (a table for as many keys, up
    // to a size that holds a large log's stations, grows no more).
    explicit StationKeys(std::size_t expected)
    {
        std::size_t count = std::size_t(1) << 12;
        while (count < 2 * expected && count < (std::size_t(1) << 18))
            count *= 2;
        allocate(count);
    }

    static Key KeyOf(const char* call)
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
    static std::uint64_t HashOf(const Key& k)
    {
        const std::uint64_t h = (k.a ^ (k.b * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 31);
    }
    void Prefetch(std::uint64_t hash) const
    {
        __builtin_prefetch(&slots_[hash & mask_]);
    }
    // Room for count more keys without growing, so that a block's prefetched
    // slots stay where they are.
    void Reserve(std::size_t count)
    {
        while (2 * (size_ + count) > mask_ + 1)
            grow();
    }
    // The area column kept for k plus one (0 until set); a new key is counted.
    std::uint8_t& Find(const Key& k, std::uint64_t hash)
    {
        if ((k.a | k.b) == 0) {
            size_ += !hasZero_;
            hasZero_ = true;
            return zeroColumn_;
        }
        Slot& s = slots_[slotOf(k, hash)];
        if ((s.key.a | s.key.b) == 0) {
            s.key = k;
            ++size_;
        }
        return s.column;
    }
    std::size_t size() const { return size_; }

private:
    void allocate(std::size_t slotCount)
    {
        memory_ = PagedBytes();
        slots_ = reinterpret_cast<Slot*>(memory_.Extend(slotCount * sizeof(Slot)));
        mask_ = slotCount - 1;
    }
    std::size_t slotOf(const Key& k, std::uint64_t hash) const
    {
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Key& s = slots_[at].key;
            if ((s.a == k.a && s.b == k.b) || (s.a | s.b) == 0)
                return at;
        }
    }
    void grow()
    {
        PagedBytes old = std::move(memory_);
        const Slot* const oldSlots = slots_;
        const std::size_t oldCount = mask_ + 1;
        allocate(oldCount * 2);
        for (std::size_t i = 0; i < oldCount; ++i)
            if ((oldSlots[i].key.a | oldSlots[i].key.b) != 0)
                slots_[slotOf(oldSlots[i].key, HashOf(oldSlots[i].key))] = oldSlots[i];
    }
    PagedBytes memory_;
    struct alignas(32) Slot {
        Key key;
        std::uint8_t column;
    };
    Slot* slots_ = nullptr;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    bool hasZero_ = false;
    std::uint8_t zeroColumn_ = 0;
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

int BandRowOf(std::string_view freq)
{
    char text[64];
    const std::size_t length = std::min(freq.size(), sizeof text - 1);
    std::memcpy(text, freq.data(), length);
    text[length] = 0;
    return BandRow(text);
}

// One line of the unknown list: what, "が不明 No", the record number, the
// callsign and the detail.
void AddUnknown(PagedLines& lines, const std::string& what, int n, std::string_view call, std::string_view detail,
                std::string_view unit = {})
{
    static const std::string unknown = cp932::fromUtf8("が不明 No");
    char number[16];
    const auto digits = std::to_chars(number, number + sizeof number, n);
    lines.Add({what, unknown, std::string_view(number, std::size_t(digits.ptr - number)), " ", call, " ", detail,
               unit});
}

// Raw offset of variable field k (the fixed fields take the first 44 bytes).
int rawOffset(const QsoRecord& q, int k)
{
    int at = 44;
    for (int i = 0; i < k; ++i)
        at += q.FieldWidth[i];
    return at;
}

} // namespace

AreaCounts CountByArea(const LogBlock& log, const AreaCountRange& range, const std::function<bool()>& tick)
{
    AreaCounts c;
    c.Unknown.push_back(cp932::fromUtf8("～ 識別できないデータの一覧 ～"));
    auto ctx = std::make_unique<LogBlock>();
    CopyLogContext(log, *ctx);
    const int from = std::max(range.From, 1), to = std::min(range.To, ctx->RecordCount());
    const std::string area = cp932::fromUtf8("エリア"), band = cp932::fromUtf8("バンド");
    // The start of each record up to the last field wanted, a block of
    // records at a time.
    constexpr int kBlock = 2048, kCall = 20;
    const int freqAt = rawOffset(ctx->Qso, VFreq), freqWidth = ctx->Qso.FieldWidth[VFreq];
    const int modeAt = rawOffset(ctx->Qso, VMode), modeWidth = ctx->Qso.FieldWidth[VMode];
    const int span = range.Modes.empty() ? freqAt + freqWidth : modeAt + modeWidth;
    // Eight bytes past the last record: a frequency is read eight bytes at a time.
    std::vector<char> rows(std::size_t(kBlock) * std::size_t(span) + 8);
    // Each callsign's column and each frequency text's row, worked out once.
    StationKeys calls(std::size_t(std::max(0, to - from + 1)));
    TextValues bands(freqWidth, BandRowOf);
    TextValues modes(modeWidth, [&range](std::string_view mode) {
        return int(std::find(range.Modes.begin(), range.Modes.end(), mode) != range.Modes.end());
    });
    std::vector<StationKeys::Key> blockKeys(kBlock);
    std::vector<std::uint64_t> blockHashes(kBlock);
    // How far ahead of its use a callsign's slot is fetched.
    constexpr int kAhead = 16;
    DbfHandle* table = &ctx->QsoDbf;
    for (int first = from; first <= to && !c.Stopped; first += kBlock) {
        const int want = std::min(kBlock, to - first + 1);
        int got = 0;
        if (dbf_read_column(table, first, want, 0, span, rows.data(), &got) != 0)
            break;
        calls.Reserve(std::size_t(got));
        for (int i = 0; i < got; ++i) {
            blockKeys[std::size_t(i)] = StationKeys::KeyOf(rows.data() + std::size_t(i) * std::size_t(span) + 1);
            blockHashes[std::size_t(i)] = StationKeys::HashOf(blockKeys[std::size_t(i)]);
        }
        for (int i = 0; i < std::min(got, kAhead); ++i)
            calls.Prefetch(blockHashes[std::size_t(i)]);
        for (int i = 0; i < got; ++i) {
            const int n = first + i;
            if ((n - from + 1) % 500 == 0 && tick && !tick()) {
                c.Stopped = true;
                break;
            }
            if (i + kAhead < got)
                calls.Prefetch(blockHashes[std::size_t(i + kAhead)]);
            const char* rec = rows.data() + std::size_t(i) * std::size_t(span);
            const char* rawCall = rec + 1;
            // Every record in the range counts among the stations, whatever its mode.
            std::uint8_t& known = calls.Find(blockKeys[std::size_t(i)], blockHashes[std::size_t(i)]);
            if (!range.Modes.empty() && !modes.Of(rec + modeAt))
                continue;
            const auto callText = [rawCall] { return std::string_view(rawCall, strnlen(rawCall, kCall)); };
            const auto flagWord = std::uint16_t(std::uint8_t(rec[42]) | std::uint8_t(rec[43]) << 8);
            int col = kAreaDxCol;
            if (!(flagWord & kFlagDx)) {
                // The key stands for the whole callsign when the bytes past it
                // are blank or a NUL ends it inside the key.
                if (std::memcmp(rawCall + 16, "    ", 4) == 0 || std::memchr(rawCall, 0, 16)) {
                    if (known == 0)
                        known = std::uint8_t(AreaColumn(0, callText(), range.Area1) + 1);
                    col = known - 1;
                } else {
                    col = AreaColumn(0, callText(), range.Area1);
                }
            }
            // A record whose area or band is unknown is listed and counted nowhere.
            const char* rawFreq = rec + freqAt;
            const int row = bands.Of(rawFreq);
            if (col && row) {
                ++c.Cell[std::size_t(row)][std::size_t(col)];
                continue;
            }
            const std::string_view call = cp932::trimRight(callText());
            if (col == 0) {
                // The date from the row's own stamp: no second read of the record.
                char date[9], time[7];
                QsoStampText(rec + 21, date, time);
                AddUnknown(c.Unknown, area, n, call, std::string_view(date, strnlen(date, sizeof date)));
            }
            if (row == 0)
                AddUnknown(c.Unknown, band, n, call, cp932::trimRight(std::string_view(rawFreq, std::size_t(freqWidth))),
                           "MHz");
        }
        if (got < want)
            break;
    }
    c.Distinct = static_cast<long long>(calls.size());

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

// QSO counts by band and call area.
#include "awards/AreaCountRules.h"

#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <cstdio>
#include <algorithm>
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

// Values remembered by raw bytes of one width (up to 32), open-addressed:
// the same callsign or frequency text is worked out once.
class RawMemo {
public:
    static constexpr std::size_t kMaxKey = 32;
    RawMemo() : slots_(1u << 10) { }
    // The value kept for the n bytes at p (n <= kMaxKey); a new one is -1.
    int& operator()(const char* p, std::size_t n)
    {
        Slot k;
        std::memcpy(k.w, p, n);
        if (2 * (size_ + 1) > slots_.size())
            grow();
        Slot& s = slots_[find(k)];
        if (!s.used) {
            s = k;
            s.used = true;
            ++size_;
        }
        return s.value;
    }
    // Calls each(key bytes) for every key kept.
    template <typename F> void ForEachKey(F each) const
    {
        for (const Slot& s : slots_)
            if (s.used)
                each(reinterpret_cast<const char*>(s.w));
    }

private:
    struct Slot {
        std::uint64_t w[kMaxKey / 8] = {};
        int value = -1;
        bool used = false;
    };
    std::size_t find(const Slot& k) const
    {
        const std::size_t mask = slots_.size() - 1;
        std::uint64_t h = 0;
        for (const std::uint64_t w : k.w)
            h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        for (std::size_t at = std::size_t(h >> 20) & mask;; at = (at + 1) & mask) {
            const Slot& s = slots_[at];
            if (!s.used || std::memcmp(s.w, k.w, sizeof k.w) == 0)
                return at;
        }
    }
    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.used)
                slots_[find(s)] = s;
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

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
    auto q = std::make_unique<QsoRecord>();
    const int from = std::max(range.From, 1), to = std::min(range.To, ctx->RecordCount());
    const std::string area = cp932::fromUtf8("エリア"), band = cp932::fromUtf8("バンド"),
                      unknown = cp932::fromUtf8("が不明 No");
    // The start of each record up to the last field wanted, a block of
    // records at a time.
    constexpr int kBlock = 2048, kCall = 20;
    const int freqAt = rawOffset(ctx->Qso, VFreq), freqWidth = ctx->Qso.FieldWidth[VFreq];
    const int modeAt = rawOffset(ctx->Qso, VMode), modeWidth = ctx->Qso.FieldWidth[VMode];
    const int span = range.Modes.empty() ? freqAt + freqWidth : modeAt + modeWidth;
    std::vector<char> rows(std::size_t(kBlock) * std::size_t(span));
    // Each callsign's column and each frequency text's row, worked out once.
    RawMemo callColumns, freqRows;
    const bool freqMemo = std::size_t(freqWidth) <= RawMemo::kMaxKey;
    DbfHandle* table = &ctx->QsoDbf;
    for (int first = from; first <= to && !c.Stopped; first += kBlock) {
        const int want = std::min(kBlock, to - first + 1);
        int got = 0;
        if (dbf_read_column(table, first, want, 0, span, rows.data(), &got) != 0)
            break;
        for (int i = 0; i < got; ++i) {
            const int n = first + i;
            if ((n - from + 1) % 500 == 0 && tick && !tick()) {
                c.Stopped = true;
                break;
            }
            const char* rec = rows.data() + std::size_t(i) * std::size_t(span);
            const char* rawCall = rec + 1;
            // Every record in the range counts among the stations, whatever its mode.
            int& known = callColumns(rawCall, kCall);
            if (!range.Modes.empty()) {
                const std::string_view mode = cp932::trimRight(
                    std::string_view(rec + modeAt, std::size_t(modeWidth)));
                bool listed = false;
                for (const auto& m : range.Modes)
                    listed = listed || m == mode;
                if (!listed)
                    continue;
            }
            const auto callText = [rawCall] { return std::string_view(rawCall, strnlen(rawCall, kCall)); };
            const auto flagWord = std::uint16_t(std::uint8_t(rec[42]) | std::uint8_t(rec[43]) << 8);
            int col = kAreaDxCol;
            if (!(flagWord & kFlagDx)) {
                if (known < 0)
                    known = AreaColumn(0, callText(), range.Area1);
                col = known;
            }
            // A record whose area or band is unknown is listed and counted nowhere.
            const char* rawFreq = rec + freqAt;
            const auto bandOf = [&] {
                const std::string_view freq = cp932::trimRight(std::string_view(rawFreq, std::size_t(freqWidth)));
                char freqText[64];
                const std::size_t freqLength = std::min(freq.size(), sizeof freqText - 1);
                std::memcpy(freqText, freq.data(), freqLength);
                freqText[freqLength] = 0;
                return BandRow(freqText);
            };
            int row;
            if (freqMemo) {
                int& kept = freqRows(rawFreq, std::size_t(freqWidth));
                if (kept < 0)
                    kept = bandOf();
                row = kept;
            } else {
                row = bandOf();
            }
            if (col && row) {
                ++c.Cell[std::size_t(row)][std::size_t(col)];
                continue;
            }
            const std::string call(cp932::trimRight(callText()));
            const std::string_view freq = cp932::trimRight(std::string_view(rawFreq, std::size_t(freqWidth)));
            if (col == 0) {
                const std::string date = ZVK_readv(ctx.get(), n, q.get()) == 0 ? ItemText(*q, ItDate) : std::string();
                c.Unknown.push_back(area + unknown + std::to_string(n) + " " + call + " " + date);
            }
            if (row == 0)
                c.Unknown.push_back(band + unknown + std::to_string(n) + " " + call + " " + std::string(freq) + "MHz");
        }
        if (got < want)
            break;
    }
    // Distinct stations: the callsigns' first 16 bytes up to a NUL, as the
    // callsign index keys them.
    RawMemo keys;
    long long distinct = 0;
    callColumns.ForEachKey([&](const char* raw) {
        char key[16] = {};
        std::memcpy(key, raw, strnlen(raw, 16));
        int& seen = keys(key, 16);
        distinct += seen < 0;
        seen = 1;
    });
    c.Distinct = distinct;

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

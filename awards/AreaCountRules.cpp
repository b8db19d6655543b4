// QSO counts by band and call area.
#include "awards/AreaCountRules.h"

#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace nubrix {

const std::array<const char*, kAreaRows> kAreaRowTitles = {"",     "1.9",  "3.5", "7",   "10",  "14",  "18",
                                                           "21",   "24",   "28",  "50",  "144", "430", "1200",
                                                           "2400", "5600", "SAT", "10G", "計"};
const std::array<const char*, kAreaCols> kAreaColTitles = {"",   "１", "２", "３", "４", "５", "６",
                                                           "７", "８", "９", "φ",  "DX", "計"};

int AreaColumn(const QsoRecord& q, const std::string& area1)
{
    if (q.Flags & kFlagDx)
        return kAreaDxCol;
    const std::string call(q.Call, strnlen(q.Call, sizeof q.Call));
    int digit = isPortable(call.c_str());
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

AreaCounts CountByArea(const LogBlock& log, const AreaCountRange& range, const std::function<bool()>& tick)
{
    AreaCounts c;
    c.Unknown.push_back(cp932::fromUtf8("～ 識別できないデータの一覧 ～"));
    auto ctx = std::make_unique<LogBlock>();
    CopyLogContext(log, *ctx);
    auto q = std::make_unique<QsoRecord>();
    const int from = std::max(range.From, 1);
    const std::string area = cp932::fromUtf8("エリア"), band = cp932::fromUtf8("バンド"),
                      unknown = cp932::fromUtf8("が不明 No");
    for (int n = from; n <= range.To && !c.Stopped; ++n) {
        if (ZVK_readv(ctx.get(), n, q.get()) != 0)
            break;
        if ((n - from + 1) % 500 == 0 && tick && !tick()) {
            c.Stopped = true;
            break;
        }
        if (!range.Modes.empty()) {
            const std::string mode(cp932::trimRight(ItemText(*q, ItMode)));
            bool listed = false;
            for (const auto& m : range.Modes)
                listed = listed || m == mode;
            if (!listed)
                continue;
        }
        const std::string call(cp932::trimRight(ItemText(*q, ItCall)));
        // A record whose area or band is unknown is listed and counted nowhere.
        const int col = AreaColumn(*q, range.Area1);
        if (col == 0)
            c.Unknown.push_back(area + unknown + std::to_string(n) + " " + call + " " + ItemText(*q, ItDate));
        const std::string freq(cp932::trimRight(ItemText(*q, ItFreq)));
        const int row = BandRow(freq.c_str());
        if (row == 0)
            c.Unknown.push_back(band + unknown + std::to_string(n) + " " + call + " " + freq + "MHz");
        if (col && row)
            ++c.Cell[std::size_t(row)][std::size_t(col)];
    }

    // Distinct stations: the callsign index keeps equal keys together.
    IndexSlot& slot = ctx->Slot(CallIdx);
    std::string last;
    bool any = false;
    long long walked = 0;
    for (int rec = idx_top(&slot); rec > 0 && !c.Stopped; rec = idx_next(&slot)) {
        if (++walked % 500 == 0 && tick && !tick()) {
            c.Stopped = true;
            break;
        }
        if (rec < from || rec > range.To)
            continue;
        char key[20] = {};
        if (Idx_KeyRead(key, ctx.get(), 16) != 0)
            continue;
        const std::string k(key, strnlen(key, 16));
        if (!any || k != last) {
            ++c.Distinct;
            last = k;
            any = true;
        }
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

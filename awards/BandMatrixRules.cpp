/*
 * Walks the QSOs filed under one area code and condenses them into a table of bands against modes,
 * each filled cell holding "W" or "C". BuildBandMatrix asks MatrixCompareLength how much of the
 * code counts, moves through the log on its own LogBlock and turns each record that passes the
 * filters into a Row. The rows are sorted by their text key so that a band's rows lie together,
 * and one pass over them then builds the table.
 */
#include "awards/BandMatrixRules.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nubrix {

namespace {

// City and ward codes belong together, and county and town/village codes.
int family(int cls)
{
    if (cls == 4 || cls == 6)
        return 1;
    if (cls == 5 || cls == 7)
        return 2;
    return 0;
}

std::string_view field(const char* p, std::size_t max) { return std::string_view(p, strnlen(p, max)); }

struct Row {
    std::string Key; // "%.3d,mode,band name,mark," as the rows sort
    int Band;
    std::string Mode, BandName;
    char Mark;
};

} // namespace

std::string MatrixBandName(int band, std::string_view freq)
{
    static const char* const fixed[] = {"28", "50", "144", "430", "1200", "2400", "5600", "SAT"};
    if (band >= 8 && band <= 15)
        return fixed[band - 8];
    if (band == 17)
        return "10G";
    freq = cp932::trimRight(freq);
    while (!freq.empty() && freq.front() == ' ')
        freq.remove_prefix(1);
    const std::size_t dot = freq.find('.');
    if (dot == std::string_view::npos)
        return std::string(freq);
    // Bands 0 and 1 keep the dot and one digit: "1.910" has its dot at 1, so three characters
    // stay, "1.9". For other bands "7.012" becomes "7". std::min covers a text that ends at the
    // dot.
    return std::string(freq.substr(0, band < 2 ? std::min(freq.size(), dot + 2) : dot));
}

// The result is a prefix length, so longer codes match too: with 4 characters of "1234", QSOs
// under "123456" are also taken.
int MatrixCompareLength(std::string_view code6)
{
    const std::string c = cp932::padRight(code6, 6);
    switch (ChosonCheck(c.c_str())) {
    case 1: return 2;
    case 3:
    case 4: return 4;
    case 5: return 5;
    case 6:
    case 7: return 6;
    default: return 0;
    }
}

BandMatrixMarks BuildBandMatrix(const LogBlock& block, const BandMatrixRequest& req,
                                const std::function<bool()>& keepGoing)
{
    BandMatrixMarks m;
    const std::string code6 = cp932::padRight(req.Code, 6);
    const int cmpLen = MatrixCompareLength(code6);
    if (cmpLen == 0)
        return m;
    const int keyFamily = family(ChosonCheck(code6.c_str()));
    auto walk = std::make_unique<LogBlock>();
    CopyLogContext(block, *walk);
    std::string key(cp932::trimRight(code6));
    std::string masterKey = code6;
    if (ZVK_seek(walk.get(), masterKey.data(), 34) == 0)
        m.Caption = std::string(cp932::trimRight(std::string_view(walk->Master.Code, 6))) + " " +
            std::string(cp932::trimRight(std::string_view(walk->Master.QTH, 34)));
    if (ZVK_seek(walk.get(), key.data(), 17) != 0)
        return m;
    const std::string_view noRoutes = cp932::trimRight(req.NoWkdRoutes);
    const std::string_view noRcv = cp932::trimRight(req.NoRcvMarks);
    std::vector<Row> rows;
    int seen = 0;
    do {
        const QsoRecord& q = walk->Qso;
        const std::string_view code = field(q.Code, sizeof q.Code);
        if (code.size() < std::size_t(cmpLen) ||
            code.compare(0, std::size_t(cmpLen), code6, 0, std::size_t(cmpLen)) != 0)
            break;
        // Asked once in 64 records read, counting those that the filters below leave out.
        if (keepGoing && (++seen & 63) == 0 && !keepGoing()) {
            m.Counted = -1;
            m.Cells.clear();
            return m;
        }
        // In a do-while, continue goes to the condition, so the skip to the next record still
        // happens.
        if (walk->QsoDbf.CurRecNo < req.StartNo)
            continue;
        const int qsoFamily = family(ChosonCheck(std::string(code).c_str()));
        // Codes can share the prefix and still be of another kind: under a class 4 code a class 6
        // QSO counts, a class 5 or 7 one does not. Family 0 on either side lets the QSO through.
        if (keyFamily != 0 && qsoFamily != 0 && keyFamily != qsoFamily)
            continue;
        const char route = q.QSL[0], rcv = q.QSL[2];
        if (!noRoutes.empty() && route != '\0' && noRoutes.find(route) != std::string_view::npos)
            continue;
        if (!noRcv.empty() && rcv != '\0' && noRcv.find(rcv) != std::string_view::npos)
            continue;
        const char mark = (rcv == ' ' || rcv == '\0' || rcv == req.NonRcv) ? 'W' : 'C';
        const std::string_view freq = field(q.Freq(), std::size_t(q.FieldWidth[VFreq]) + 1);
        const int band = FreqPCheck(std::string(freq).c_str());
        Row r;
        r.Band = band;
        r.Mode = std::string(cp932::trimRight(field(q.Mode(), std::size_t(q.FieldWidth[VMode]) + 1)));
        r.BandName = MatrixBandName(band, freq);
        r.Mark = mark;
        char num[8];
        std::snprintf(num, sizeof num, "%.3d", band);
        // The zero padding makes text order follow number order: "002" sorts before "010". The
        // band leads the key because the table pass starts a new row whenever the band changes.
        r.Key = std::string(num) + "," + r.Mode + "," + r.BandName + "," + mark + ",";
        rows.push_back(std::move(r));
    } while (ZVK_skip(walk.get(), 1, 17) == 0);
    if (rows.empty())
        return m;
    // Set before the table is built, so QSOs beyond the row or column limit are still in the
    // count.
    m.Counted = int(rows.size());
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.Key < b.Key; });
    std::vector<std::string> modes;
    std::vector<std::vector<std::string>>& cells = m.Cells;
    cells.push_back({""});
    int lastBand = -1;
    for (const Row& r : rows) {
        if (r.Band != lastBand) {
            if (int(cells.size()) >= kMatrixRows)
                break;
            // A new band row is as wide as the title row, and a new mode widens every row, so the
            // table stays rectangular.
            cells.push_back(std::vector<std::string>(cells[0].size()));
            cells.back()[0] = r.BandName;
            lastBand = r.Band;
        }
        auto it = std::find(modes.begin(), modes.end(), r.Mode);
        std::size_t col;
        if (it == modes.end()) {
            if (int(cells[0].size()) >= kMatrixColumns)
                break;
            modes.push_back(r.Mode);
            for (auto& row : cells)
                row.emplace_back();
            col = modes.size();
            cells[0][col] = r.Mode;
        } else {
            col = std::size_t(it - modes.begin()) + 1;
        }
        std::string& cell = cells.back()[col];
        // "C" is final: one confirmed QSO outweighs any number of worked ones.
        if (cell != "C")
            cell = std::string(1, r.Mark);
    }
    return m;
}

} // namespace nubrix

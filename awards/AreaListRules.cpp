// The Wkd/Cfm area lists: the QSO filter, the walk of the master data with
// each area's QSOs, and the text and CSV forms.
#include "awards/AreaListRules.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

namespace nubrix {

namespace {

// strnlen keeps the read inside n bytes when a field is full and has no terminator. Only trailing
// blanks go; leading ones stay and take part in later comparisons.
std::string field(const char* p, std::size_t n)
{
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool has(const std::string& set, char c) { return c != 0 && set.find(c) != std::string::npos; }

bool specialWard(const std::string& code)
{
    if (code.size() != 6 || code.compare(0, 4, "1001") != 0)
        return false;
    const long n = std::atol(code.c_str());
    return n >= 100101 && n <= 100123;
}

} // namespace

// Leaves at the first test that fails; confirmed is cleared up front, so a refused QSO does not
// report a confirmation. The NoWkd routes are refused even when withQslFilters is false.
bool PassesAreaFilter(const QsoRecord& qso, const AreaListFilter& f, bool withQslFilters, bool& confirmed)
{
    confirmed = false;
    if (has(f.NoWkd, qso.QSL[0]))
        return false;
    const std::string date = field(qso.Date, sizeof qso.Date);
    // "00/00/00" would compare as the year 2000: it means no lower bound.
    if (f.From != "00/00/00" && !f.From.empty() && DateComp(date.c_str(), f.From.c_str()) < 0)
        return false;
    if (!f.To.empty() && DateComp(date.c_str(), f.To.c_str()) > 0)
        return false;
    if (f.Bands) {
        // Indexes above 16 fall into box 16: a QSO with band index 3 needs bit 3 (value 8), one
        // with index 18 needs bit 16.
        const int band = std::min(FreqPCheck(field(qso.Freq(), 255).c_str()), 16);
        if (!(f.Bands & (1u << band)))
            return false;
    }
    if (!f.Modes.empty() && std::find(f.Modes.begin(), f.Modes.end(), field(qso.Mode(), 255)) == f.Modes.end())
        return false;
    if (withQslFilters)
        for (int k = 0; k < 3; ++k) {
            // An empty search set lets each mark through; a NUL mark fails a set that is not
            // empty. Exclusion comes second and wins, so a mark in both sets refuses the QSO.
            const char c = qso.QSL[k];
            if (!f.QslSearch[k].empty() && !has(f.QslSearch[k], c))
                return false;
            if (has(f.QslExclude[k], c))
                return false;
        }
    confirmed = qso.QSL[2] != ' ' && qso.QSL[2] != 0 && qso.QSL[2] != f.NonRcv;
    return true;
}

bool IsWardCity(std::string_view code)
{
    static const char* const cities[] = {"0101", "0601", "0801", "1001", "1101", "1103", "1110",
                                         "1201", "1344", "1801", "1802", "2001", "2201", "2501",
                                         "2502", "2701", "3101", "3501", "4001", "4021", "4301"};
    while (!code.empty() && code.back() == ' ')
        code.remove_suffix(1);
    return std::any_of(std::begin(cities), std::end(cities), [&](const char* c) { return code == c; });
}

namespace {

// The QSO cell: the callsign, "(" received mark ")" in the first blank after
// it when confirmed, the record number.
std::string qsoCell(const QsoRecord& q, int recNo, bool confirmed)
{
    const std::string call = field(q.Call, sizeof q.Call);
    char cell[64];
    // The call is padded to 24, and replacing one blank by three characters moves the record
    // number two to the right: JA1ABC, record 12, mark C gives "JA1ABC(C)", blanks, then "<12>" at
    // offset 26. AreaListLines therefore looks for the last '<', not for a fixed column.
    std::snprintf(cell, sizeof cell, "%-24s<%d>", call.c_str(), recNo);
    std::string c = cell;
    if (confirmed && call.size() < 24)
        c.replace(call.size(), 1, std::string("(") + q.QSL[2] + ")");
    return c;
}

// Counts each passing QSO but keeps cells for the first eight only; the lines later show Counted -
// 8 as the remainder. One confirmed QSO, even beyond the eighth, confirms the area.
void addQso(AreaRow& row, const QsoRecord& q, int recNo, bool confirmed)
{
    if (row.Counted == 0)
        row.FirstRecord = recNo;
    ++row.Counted;
    row.Confirmed |= confirmed;
    if (row.Cells.size() < 8)
        row.Cells.push_back(qsoCell(q, recNo, confirmed));
}

// The locator lists: groups of QSOs sharing the first 4 or 6 locator
// characters, along the work index.
std::vector<AreaRow> locatorList(const LogBlock& log, const AreaListRequest& o, int* engineResult)
{
    const std::size_t len = o.ClassButton == kAreaGl4 ? 4 : 6;
    std::vector<AreaRow> rows;
    auto walk = std::make_unique<LogBlock>();
    CopyLogContext(log, *walk);
    int rc = ZVK_top(walk.get(), 21);
    for (; rc == 0; rc = ZVK_skip(walk.get(), 1, 21)) {
        const QsoRecord& q = walk->Qso;
        // Padding to six gives the blank tests below something to compare in a short or empty
        // locator. The six-character list also leaves out locators that stop after four, such as
        // "PM95".
        const std::string gl = cp932::padRight(std::string(q.GL, strnlen(q.GL, sizeof q.GL)), 6);
        if (gl.compare(0, 4, "    ") == 0 || (len == 6 && gl.compare(4, 2, "  ") == 0))
            continue;
        const std::string key = gl.substr(0, len);
        bool cfm = false;
        if (!PassesAreaFilter(q, o.Filter, true, cfm))
            continue;
        // Only the last row is compared, so this relies on the index bringing equal locators
        // together. A row is opened after the filter, so a group whose QSOs are all refused leaves
        // none.
        if (rows.empty() || rows.back().Name != key) {
            rows.emplace_back();
            rows.back().Name = key;
        }
        addQso(rows.back(), q, walk->QsoDbf.CurRecNo, cfm);
    }
    if (engineResult)
        *engineResult = rc == kErrStale || rc > 1 ? rc : 0;
    return rows;
}

} // namespace

// Walks the master records with one block and seeks each wanted area's QSOs by code with a second,
// which keeps the two positions apart. addQso fills the row, and kind then decides whether it
// stays.
std::vector<AreaRow> BuildAreaList(const LogBlock& log, const AreaListRequest& o, int kind,
                                   const std::function<void(int)>& progress, int* engineResult)
{
    if (engineResult)
        *engineResult = 0;
    const int button = std::clamp(o.ClassButton, 0, int(kAreaDomestic));
    // The locator lists are built from QSOs alone, so a missing locator cannot be known and the
    // other kinds come back empty.
    if (button == kAreaGl4 || button == kAreaGl6)
        return kind == 0 ? locatorList(log, o, engineResult) : std::vector<AreaRow>{};
    const bool domestic = button == kAreaDomestic;
    // Both tables are indexed by buttons 0 to 6 only. Button 6 has no class character because it
    // accepts both '7' and '8' below.
    static const char classChar[7] = {'3', '4', '5', '6', '7', '8', 0};
    static const std::size_t keyLen[7] = {6, 4, 5, 6, 6, 6, 6};
    std::vector<AreaRow> rows;
    auto walk = std::make_unique<LogBlock>();
    CopyLogContext(log, *walk);
    auto qsos = std::make_unique<LogBlock>();
    CopyLogContext(log, *qsos);
    int walked = 0;
    for (int rc = ZVK_top(walk.get(), 41); rc == 0; rc = ZVK_skip(walk.get(), 1, 41)) {
        if (progress && ++walked % 100 == 0)
            progress(walked);
        const MasterRecord& m = walk->Master;
        const std::string code = field(m.Code, 6);
        const char cls = m.Flag[0];
        const bool ward = specialWard(code);
        std::size_t len = 0;
        int keyClass = 0; // the domestic list's class of the area
        if (domestic) {
            if (cls == '3')
                continue;
            // Apart from flag '3', dropped above, the domestic list takes the class from the code
            // itself and not from the master flag.
            keyClass = ChosonCheck(code.c_str());
            // The whole code of a town or village; a city's 4 and a ward's 6.
            if (keyClass == 4 && IsWardCity(code))
                continue;
            if (keyClass != 4 && keyClass != 6 && keyClass != 7)
                continue;
            len = keyClass == 4 ? 4 : 6;
        } else {
            len = keyLen[button];
            // A special ward is matched by its full six characters under the city button too,
            // where the class check below lets it in beside the '4' records: 100105 becomes a row
            // of its own instead of being cut to 1001.
            if (ward) {
                len = 6;
                if (button == 3 && o.NoSpecialWards)
                    continue;
            }
            if (button == 6 ? (cls != '7' && cls != '8') : (cls != classChar[button] && !(button == 1 && ward)))
                continue;
        }
        // A code beginning with two blanks matches nothing.
        std::string key(m.Code, std::min<std::size_t>(len, 6));
        AreaRow row;
        row.Key = key;
        row.Name = field(m.QTH, 34);
        row.Flag = std::string(m.Flag, 4);
        bool worked = false;
        // The key may be just the beginning of a QSO code: the seek finds the first match and the
        // loop runs on until the beginning differs. A continue inside goes to the while condition,
        // so the skip to the next QSO still happens.
        if (key.compare(0, 2, "  ") != 0 && ZVK_seek(qsos.get(), key.data(), 17) == 0) {
            do {
                const QsoRecord& q = qsos->Qso;
                const std::string qcode = field(q.Code, sizeof q.Code);
                // The key keeps the master code's trailing blanks, so the QSO code is padded to
                // six before the two are compared.
                if (cp932::padRight(qcode, 6).compare(0, key.size(), key) != 0)
                    break;
                // Equal beginnings do not mean the same kind of area: key "0101" also fits the
                // five-character code "01011". The class of the QSO's own code separates cities
                // and wards (4, 6) from counties, towns and villages (5, 7).
                const int qcls = ChosonCheck(qcode.c_str());
                if (domestic) {
                    const bool cityFamily = qcls == 4 || qcls == 6;
                    const bool countyFamily = qcls == 5 || qcls == 7;
                    if ((keyClass == 7 && cityFamily) || (keyClass != 7 && countyFamily))
                        continue;
                } else if ((len == 4 && (qcls == 5 || qcls == 7)) || (len == 5 && qcls == 6)) {
                    continue;
                }
                // Before the special wards counted on their own they count
                // only for the city.
                if (button == 1 && ward && DateComp(field(q.Date, 9).c_str(), "10/04/01") < 0)
                    continue;
                bool cfm = false;
                if (!PassesAreaFilter(q, o.Filter, kind != 1, cfm))
                    continue;
                worked = true;
                addQso(row, q, qsos->QsoDbf.CurRecNo, cfm);
            } while (ZVK_skip(qsos.get(), 1, 17) == 0);
        }
        // The search works on CP932 bytes; '*' lies below the range of second bytes, so half of a
        // double-byte character cannot match.
        const bool vanished = row.Name.find('*') != std::string::npos;
        if (kind == 0) {
            if (worked && !(o.NoVanished && vanished))
                rows.push_back(row);
            continue;
        }
        // Kind 2 keeps areas without any passing QSO as well as those worked but unconfirmed;
        // AreaListLines marks the latter with '*' by their Counted.
        if ((kind == 1 && worked) || (kind == 2 && row.Confirmed))
            continue;
        if (o.NoVanished && vanished)
            continue;
        const long number = std::atol(code.c_str());
        if (code.size() == 4 && code.compare(0, 2, "10") == 0 && number >= 1051 && number <= 1073)
            continue;
        // The cast makes bytes from 0x80 up compare as greater than 'A' where char is signed; an
        // 'A' itself stays. Like the number range above, this touches kinds 1 and 2 only.
        if (code.size() >= 4 && static_cast<unsigned char>(code[3]) > 'A')
            continue;
        rows.push_back(row);
    }
    return rows;
}

std::string CsvCell(std::string_view cell)
{
    // None of these characters can be the second byte of a CP932 character, so the cell can be
    // scanned byte by byte.
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(cell);
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::vector<std::string> AreaListLines(const std::vector<AreaRow>& rows, int kind, bool csv)
{
    std::vector<std::string> lines;
    auto trim = [](std::string s) {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        std::size_t b = 0;
        while (b < s.size() && s[b] == ' ')
            ++b;
        return s.substr(b);
    };
    if (csv) {
        std::string title = kind == 0 ? "No,QSL,Code," : kind == 2 ? "No,W,Code," : "No,Code,";
        title += cp932::fromUtf8("ＱＴＨ");
        if (kind == 0) {
            for (int i = 1; i <= 8; ++i)
                title += ",Call " + std::to_string(i);
            title += "," + cp932::fromUtf8("その他");
        } else {
            title += ",Flag";
        }
        lines.push_back(title);
    }
    std::size_t nameWidth = 0;
    auto shortName = [](const std::string& n) {
        std::string s = LeftStr(n, 28);
        s = s.substr(0, std::min(s.find('['), s.size()));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    };
    for (const auto& r : rows)
        nameWidth = std::max(nameWidth, shortName(r.Name).size());
    nameWidth += 2;
    int number = 0;
    for (const auto& r : rows) {
        ++number;
        std::vector<std::string> cells;
        if (csv) {
            cells.push_back(std::to_string(number));
            if (kind == 0)
                cells.push_back(r.Confirmed ? "Cfm" : "");
            if (kind == 2)
                cells.push_back(r.Counted ? "*" : "");
            cells.push_back(trim(r.Key));
            cells.push_back(LeftStr(r.Name, 34));
            if (kind == 0) {
                for (const auto& c : r.Cells)
                    cells.push_back(trim(c.substr(0, c.rfind('<'))));
                // Four leading cells, eight calls and the remainder make 13, so the last cell
                // stands under its title. With Counted 11 it reads 他3局.
                cells.resize(4 + 8 + 1);
                if (r.Counted > 8)
                    cells.back() = cp932::fromUtf8("他") + std::to_string(r.Counted - 8) + cp932::fromUtf8("局");
            } else {
                char flag[64];
                std::snprintf(flag, sizeof flag, "%-12s<%d>", r.Flag.c_str(), r.FirstRecord);
                cells.push_back(trim(flag));
            }
            // Empty cells at the end are dropped, so a line can have fewer fields than the title:
            // a worked area with two calls has six.
            while (!cells.empty() && trim(cells.back()).empty())
                cells.pop_back();
            std::string line;
            for (std::size_t i = 0; i < cells.size(); ++i)
                line += (i ? "," : "") + CsvCell(trim(cells[i]));
            lines.push_back(line);
            continue;
        }
        char head[32];
        std::snprintf(head, sizeof head, "%-4d", number);
        std::string codeCell = kind == 0 && r.Confirmed ? "Cfm " : "    ";
        std::string key = r.Key;
        key.resize(std::max<std::size_t>(key.size(), 7), ' ');
        if (kind == 2 && r.Counted && codeCell.size() > 2)
            codeCell[2] = '*';
        std::string line = head + codeCell + key + cp932::padRight(shortName(r.Name), nameWidth);
        std::vector<std::string> further = r.Cells;
        if (kind == 0 && r.Counted > 8)
            further.push_back(cp932::fromUtf8("他") + std::to_string(r.Counted - 8) + cp932::fromUtf8("局"));
        if (kind != 0) {
            char flag[64];
            std::snprintf(flag, sizeof flag, "%-12s<%d>", r.Flag.c_str(), r.FirstRecord);
            further = {flag};
        }
        // Columns are 11 wide, so the record numbers, which start at offset 12 or 24 at the
        // earliest, do not reach the text form.
        for (const auto& c : further)
            line += cp932::padRight(LeftStr(c, 11), 11);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace nubrix

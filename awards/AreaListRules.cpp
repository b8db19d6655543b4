// The Wkd/Cfm area lists: the QSO filter, the walk of the master data with
// each area's QSOs, and the text and CSV forms.
#include "awards/AreaListRules.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nubrix {

namespace {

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
        const int band = std::min(FreqPCheck(field(qso.Freq(), 255).c_str()), 16);
        if (!(f.Bands & (1u << band)))
            return false;
    }
    if (!f.Modes.empty() && std::find(f.Modes.begin(), f.Modes.end(), field(qso.Mode(), 255)) == f.Modes.end())
        return false;
    if (withQslFilters)
        for (int k = 0; k < 3; ++k) {
            const char c = qso.QSL[k];
            if (!f.QslSearch[k].empty() && !has(f.QslSearch[k], c))
                return false;
            if (has(f.QslExclude[k], c))
                return false;
        }
    confirmed = qso.QSL[2] != ' ' && qso.QSL[2] != 0 && qso.QSL[2] != f.NonRcv;
    return true;
}

std::vector<AreaRow> BuildAreaList(const LogBlock& log, const AreaListOptions& o, int kind)
{
    static const char classChar[7] = {'3', '4', '5', '6', '7', '8', 0};
    static const std::size_t keyLen[7] = {6, 4, 5, 6, 6, 6, 6};
    const int button = std::clamp(o.ClassButton, 0, 6);
    std::vector<AreaRow> rows;
    auto walk = std::make_unique<LogBlock>();
    CopyLogContext(log, *walk);
    auto qsos = std::make_unique<LogBlock>();
    CopyLogContext(log, *qsos);
    for (int rc = ZVK_top(walk.get(), 41); rc == 0; rc = ZVK_skip(walk.get(), 1, 41)) {
        const MasterRecord& m = walk->Master;
        const std::string code = field(m.Code, 6);
        const char cls = m.Flag[0];
        std::size_t len = keyLen[button];
        const bool ward = specialWard(code);
        if (ward) {
            len = 6;
            if (button == 3 && o.NoSpecialWards)
                continue;
        }
        if (button == 6 ? (cls != '7' && cls != '8') : (cls != classChar[button] && !(button == 1 && ward)))
            continue;
        // A code beginning with two blanks matches nothing.
        std::string key(m.Code, std::min<std::size_t>(len, 6));
        AreaRow row;
        row.Key = key;
        row.Name = field(m.QTH, 34);
        row.Flag = std::string(m.Flag, 4);
        bool worked = false;
        if (key.compare(0, 2, "  ") != 0 && ZVK_seek(qsos.get(), key.data(), 17) == 0) {
            do {
                const QsoRecord& q = qsos->Qso;
                const std::string qcode = field(q.Code, sizeof q.Code);
                if (cp932::padRight(qcode, 6).compare(0, key.size(), key) != 0)
                    break;
                const int qcls = ChosonCheck(qcode.c_str());
                if ((len == 4 && (qcls == 5 || qcls == 7)) || (len == 5 && qcls == 6))
                    continue;
                // Before the special wards counted on their own they count
                // only for the city.
                if (button == 1 && ward && DateComp(field(q.Date, 9).c_str(), "10/04/01") < 0)
                    continue;
                bool cfm = false;
                if (!PassesAreaFilter(q, o.Filter, kind != 1, cfm))
                    continue;
                worked = true;
                if (row.Counted == 0)
                    row.FirstRecord = qsos->QsoDbf.CurRecNo;
                ++row.Counted;
                row.Confirmed |= cfm;
                if (row.Cells.size() < 8) {
                    std::string call = field(q.Call, sizeof q.Call);
                    char cell[64];
                    std::snprintf(cell, sizeof cell, "%-24s<%d>", call.c_str(), qsos->QsoDbf.CurRecNo);
                    std::string c = cell;
                    if (cfm && call.size() < 24)
                        c.replace(call.size(), 1, std::string("(") + q.QSL[2] + ")");
                    row.Cells.push_back(c);
                }
            } while (ZVK_skip(qsos.get(), 1, 17) == 0);
        }
        const bool vanished = row.Name.find('*') != std::string::npos;
        if (kind == 0) {
            if (worked && !(o.NoVanished && vanished))
                rows.push_back(row);
            continue;
        }
        if ((kind == 1 && worked) || (kind == 2 && row.Confirmed))
            continue;
        if (o.NoVanished && vanished)
            continue;
        const long number = std::atol(code.c_str());
        if (code.size() == 4 && code.compare(0, 2, "10") == 0 && number >= 1051 && number <= 1073)
            continue;
        if (code.size() >= 4 && static_cast<unsigned char>(code[3]) > 'A')
            continue;
        rows.push_back(row);
    }
    return rows;
}

std::string CsvCell(std::string_view cell)
{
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
                cells.resize(4 + 8 + 1);
                if (r.Counted > 8)
                    cells.back() = cp932::fromUtf8("他") + std::to_string(r.Counted - 8) + cp932::fromUtf8("局");
            } else {
                char flag[64];
                std::snprintf(flag, sizeof flag, "%-12s<%d>", r.Flag.c_str(), r.FirstRecord);
                cells.push_back(trim(flag));
            }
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
        for (const auto& c : further)
            line += cp932::padRight(LeftStr(c, 11), 11);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace nubrix

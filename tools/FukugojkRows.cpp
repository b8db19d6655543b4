// Row rules of the search result list.
#include "tools/FukugojkRows.h"
#include "tools/Fukugo1Writers.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix {

namespace {
std::string trimmed(const char* p, std::size_t width = std::string::npos) { return std::string(TrimmedField(p, width)); }
} // namespace

// Returns one line without a line end, which the caller adds. Unlike the grid, it carries no
// record number.
std::string CopyLine(const QsoRecord& q, bool spreadsheet)
{
    const std::string fields[14] = {trimmed(q.Call, 20), trimmed(q.Date, 8), trimmed(q.Time, 6), trimmed(q.His()),
                                    trimmed(q.My()), trimmed(q.Freq()), trimmed(q.Mode()), trimmed(q.Code, 6),
                                    trimmed(q.GL, 6), trimmed(q.QSL, 3), trimmed(q.Name()), trimmed(q.QTH()),
                                    trimmed(q.Remarks1()), trimmed(q.Remarks2())};
    std::string s;
    for (int i = 0; i < 14; ++i) {
        if (i > 0)
            s += '\t';
        if (!spreadsheet) {
            s += fields[i];
            continue;
        }
        // As a spreadsheet field, a"b becomes ="a""b", while the call is only put in quotes. Going
        // byte by byte is sound for CP932, whose second bytes start at 0x40 and so never equal a
        // quote.
        s += i == 0 ? "\"" : "=\"";
        for (char c : fields[i]) {
            if (c == '"')
                s += '"';
            s += c;
        }
        s += '"';
    }
    s += '\t';
    s += std::to_string(q.Flags);
    return s;
}

// Closes the gaps in place: rows 10,11,12,13 with marks 0,1,0,1 become 10,12 with marks 0,0. k
// never passes i, so no unread row is overwritten. Missing marks count as unset.
void RemoveMarkedRows(std::vector<int>& rows, std::vector<char>& marks)
{
    marks.resize(rows.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!marks[i]) {
            rows[k] = rows[i];
            marks[k] = 0;
            ++k;
        }
    rows.resize(k);
    marks.resize(k);
}

// Only sets marks; those already set on entry stay set.
void MarkReceivedRows(LogBlock& log, const std::vector<int>& rows, std::vector<char>& marks, char nonRcv)
{
    marks.resize(rows.size(), 0);
    auto q = std::make_unique<QsoRecord>();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (ZVK_readv(&log, rows[i], q.get()) != 0)
            continue;
        const char mark = q->QSL[2];
        // Compared as unsigned, since bytes from 0x80 up would be negative in a signed char and
        // pass for blank.
        if (static_cast<unsigned char>(mark) > ' ' && mark != nonRcv)
            marks[i] = 1;
    }
}

// Sorts positions rather than rows, then applies that order to both vectors. Ascending, rows 7,3,5
// with marks 1,0,0 give the order 1,2,0, hence rows 3,5,7 with marks 0,0,1. Equal record numbers
// keep their order in both directions.
void SortRows(std::vector<int>& rows, std::vector<char>& marks, bool descending)
{
    marks.resize(rows.size(), 0);
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return descending ? rows[a] > rows[b] : rows[a] < rows[b];
    });
    std::vector<int> r(rows.size());
    std::vector<char> m(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        r[i] = rows[order[i]];
        m[i] = marks[order[i]];
    }
    rows.swap(r);
    marks.swap(m);
}

} // namespace nubrix

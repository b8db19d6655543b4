// Row rules of the search result list.
#include "search/ResultRows.h"
#include "search/ListWriters.h"

#include <QtCore/qnamespace.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "core/Helpers.h"
#include "core/SaveRules.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix {

namespace {
// Brings a field to a string of its own; without a width the default leaves the length to
// TrimmedField.
std::string trimmed(const char* p, std::size_t width = std::string::npos)
{
    return std::string(TrimmedField(p, width));
}
} // namespace

std::string CopyLine(const QsoRecord& q, bool spreadsheet)
{
    const std::string fields[14] = {trimmed(q.Call, 20),   trimmed(q.Date, 8),   trimmed(q.Time, 6), trimmed(q.His()),
                                    trimmed(q.My()),       trimmed(q.Freq()),    trimmed(q.Mode()),  trimmed(q.Code, 6),
                                    trimmed(q.GL, 6),      trimmed(q.QSL, 3),    trimmed(q.Name()),  trimmed(q.QTH()),
                                    trimmed(q.Remarks1()), trimmed(q.Remarks2())};
    std::string s;
    for (int i = 0; i < 14; ++i) {
        if (i > 0)
            s += '\t';
        if (!spreadsheet) {
            s += fields[i];
            continue;
        }
        // Call is quoted plainly and the other fields open with an equals sign. A Name of A"B is
        // written as ="A""B", which a spreadsheet reads back as the text A"B.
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

void RemoveMarkedRows(std::vector<int>& rows, std::vector<char>& marks)
{
    // Gives rows without a mark an unset one, so that marks[i] below is valid for every row.
    marks.resize(rows.size(), 0);
    std::size_t k = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!marks[i]) {
            // k is the write position and is never ahead of i, so the rows close up in place. Rows
            // 5, 7, 9 with 7 marked become 5, 9, and the rest of both vectors is cut off.
            rows[k] = rows[i];
            marks[k] = 0;
            ++k;
        }
    rows.resize(k);
    marks.resize(k);
}

void MarkReceivedRows(LogBlock& log, const std::vector<int>& rows, std::vector<char>& marks, char nonRcv)
{
    // Marks that are already set stay set; this function adds marks and clears none.
    marks.resize(rows.size(), 0);
    auto q = std::make_unique<QsoRecord>();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (ZVK_readv(&log, rows[i], q.get()) != 0)
            continue;
        // The received mark is the third character of the QSL field.
        if (QslMarkReceived(q->QSL[2], nonRcv))
            marks[i] = 1;
    }
}

void SortRows(std::vector<int>& rows, std::vector<char>& marks, bool descending)
{
    marks.resize(rows.size(), 0);
    // Sorts positions instead of the record numbers, so the same order can be applied to both
    // vectors. Rows 30, 10, 20 ascending give the order 1, 2, 0. Equal numbers keep their sequence
    // in both directions, because the sort is stable and both comparisons are strict.
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return descending ? rows[a] > rows[b] : rows[a] < rows[b]; });
    std::vector<int> r(rows.size());
    std::vector<char> m(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        r[i] = rows[order[i]];
        m[i] = marks[order[i]];
    }
    rows.swap(r);
    marks.swap(m);
}

void DropPackedRecords(std::vector<int>& rows, std::vector<char>& marks, std::vector<int> deleted)
{
    marks.resize(rows.size(), 0);
    // The list must be sorted and free of duplicates, because the position found below also serves
    // as the count of deleted records before a row. With 3, 3, 7 deleted, rows 2, 3, 5, 9 become
    // 2, 4, 7; a second 3 left in would move 5 and 9 one too far.
    std::sort(deleted.begin(), deleted.end());
    deleted.erase(std::unique(deleted.begin(), deleted.end()), deleted.end());
    std::size_t k = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto at = std::lower_bound(deleted.begin(), deleted.end(), rows[i]);
        if (at != deleted.end() && *at == rows[i])
            continue;
        rows[k] = rows[i] - int(at - deleted.begin());
        marks[k] = marks[i];
        ++k;
    }
    rows.resize(k);
    marks.resize(k);
}

int ResultMarkKey(const MarkKey& k, bool qslList)
{
    const int key = k.key;
    const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
    // Modifiers are tested in the order Alt, Ctrl, Shift, and each branch returns, so Alt combined
    // with Shift or Ctrl gives no mark instead of falling through to the Shift rules.
    if (k.alt) {
        if (qslList && !k.shift && !k.ctrl && key >= Qt::Key_1 && key <= Qt::Key_9)
            return '!' + (key - Qt::Key_1);
        return kMarkNone;
    }
    if (k.ctrl)
        return k.shift && letter ? 'a' + (key - Qt::Key_A) : kMarkNone;
    if (!k.shift)
        return qslList && key == Qt::Key_Insert ? kMarkMapped : kMarkNone;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        // The symbols above the digits of a Japanese keyboard; 0 has none.
        static const char above[] = " !\"#$%&'()";
        return key == Qt::Key_0 ? kMarkNone : above[key - Qt::Key_0];
    }
    if (letter)
        return key;
    // The typed text decides if it is one byte; otherwise a key code in the printable ASCII range
    // stands in for it. The unsigned cast keeps high bytes positive, and the range test at the end
    // refuses them.
    int c = k.text.size() == 1 ? static_cast<unsigned char>(k.text[0]) : (key > ' ' && key < 0x7F ? key : 0);
    if (c == '`')
        c = '@';
    else if (c == '|')
        c = '\\';
    return c >= '!' && c <= 'z' ? c : kMarkNone;
}

std::string ListKeyOf(std::string_view callsign, bool suffix)
{
    // Short callsigns are filled with blanks so that both halves are three characters long. In
    // suffix mode JA1ABC becomes ABCJA1, and JA1A becomes A, two blanks, JA1.
    std::string key(callsign.substr(0, 6));
    key.resize(6, ' ');
    return suffix ? key.substr(3) + key.substr(0, 3) : key;
}

int FindKeyPrefix(const std::vector<ListKey>& keys, std::string_view prefix)
{
    // Compares as many characters as the prefix has, which makes the keys with that prefix one
    // block and finds its first row. The keys must be in ascending order. An empty prefix gives
    // row 0 of a filled table.
    const auto at = std::lower_bound(keys.begin(), keys.end(), prefix, [](const ListKey& k, std::string_view p) {
        return std::string_view(k.key).substr(0, p.size()) < p;
    });
    if (at == keys.end() || std::string_view(at->key).substr(0, prefix.size()) != prefix)
        return -1;
    return int(at - keys.begin());
}

namespace {

bool validTime(const SystemTime& t)
{
    // February stands with 29 days and is cut to 28 outside leap years: 2000 has the 29th, 1900
    // does not.
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59)
        return false;
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return t.day <= (t.month == 2 && !leap ? 28 : days[t.month - 1]);
}

// Minutes since 1 March of year 0 (days of the proleptic calendar).
long long minutesOf(const SystemTime& t)
{
    // January and February count as the end of the year before, which puts the leap day last. 1
    // March is day 0 of such a year and 1 January day 306. Differences therefore hold across
    // midnight and New Year: 23:55 and 00:05 on the next day are 10 minutes apart.
    const int y = t.year - (t.month <= 2);
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const long long days = era * 146097LL + yoe * 365LL + yoe / 4 - yoe / 100 + doy;
    return (days * 24 + t.hour) * 60 + t.minute;
}

bool digits(std::string_view s, std::size_t n)
{
    // Checks the first n characters and accepts longer text; the size test comes first so that
    // nothing is read past the end.
    return s.size() >= n && std::all_of(s.begin(), s.begin() + long(n), [](char c) { return c >= '0' && c <= '9'; });
}

// Does no checking of its own, so digits() must have accepted the range first.
int number(std::string_view s, std::size_t at, std::size_t n)
{
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

std::string_view qrBody(std::string_view text)
{
    text = text.substr(0, 126);
    return !text.empty() && text[0] == '!' ? text.substr(1) : text;
}

} // namespace

QrCheck FindQrRecord(LogBlock& log, std::string_view text)
{
    QrCheck r;
    const std::string_view body = qrBody(text);
    std::vector<std::string_view> parts;
    // Even an empty text yields one part, so parts[0] below exists. A trailing underscore yields
    // an empty last part.
    for (std::size_t at = 0;;) {
        const std::size_t us = body.find('_', at);
        parts.push_back(body.substr(at, us == std::string_view::npos ? std::string_view::npos : us - at));
        if (us == std::string_view::npos)
            break;
        at = us + 1;
    }
    // The blanks bring a callsign of three to five characters up to the six compared below, so
    // JA1AB does not match the entries of JA1ABC.
    std::string key(parts[0].substr(0, 20));
    key += "   ";
    IndexSlot& slot = log.Slot(CallIdx);
    for (int n = idxLsearch(&slot, key.c_str()); n > 0; n = idx_back(&slot)) {
        if (ZVK_read(&log, n, 16) != 0 || std::memcmp(log.KeyText, key.data(), 6) != 0)
            break;
        // Without its date, time and frequency a text matches nothing.
        if (parts.size() < 4)
            break;
        SystemTime qr;
        // The card's date is checked once a record of the callsign is at hand; without such a
        // record the answer stays NotFound even for a malformed date.
        if (!digits(parts[1], 6) || !digits(parts[2], 4)) {
            r.kind = QrCheck::BadQrDate;
            return r;
        }
        qr.year = 2000 + number(parts[1], 0, 2);
        qr.month = number(parts[1], 2, 2);
        qr.day = number(parts[1], 4, 2);
        qr.hour = number(parts[2], 0, 2);
        qr.minute = number(parts[2], 2, 2);
        if (!validTime(qr)) {
            r.kind = QrCheck::BadQrDate;
            return r;
        }
        // The part is a view into the whole text without a terminator of its own, so its length
        // has to bound the reading.
        const std::string_view freq = TrimmedField(parts[3].data(), std::min<std::size_t>(parts[3].size(), 12));
        if (freq.empty())
            break;
        const auto* stamp = reinterpret_cast<const unsigned char*>(log.KeyText + 20);
        SystemTime t = StampTime(stamp);
        // Cards carry Japanese time.
        if (!validTime(t) || (StampIsUtc(stamp) && !ConvertLocalUtc(t, false))) {
            // A record with an unusable time ends the search; earlier records of the callsign are
            // not tried. Its date and time texts go back to the caller.
            r.kind = QrCheck::BadRecord;
            r.recno = n;
            r.date = std::string(TrimmedField(log.Qso.Date, 8));
            r.time = std::string(TrimmedField(log.Qso.Time, 6));
            return r;
        }
        const long long apart = minutesOf(qr) - minutesOf(t);
        const std::string f(freq);
        if (apart >= -15 && apart <= 15 &&
            FreqPCheck(f.c_str()) == FreqPCheck(std::string(TrimmedField(log.Qso.Freq())).c_str())) {
            r.kind = QrCheck::Found;
            r.recno = n;
            return r;
        }
    }
    return r;
}

std::string QrCallPart(std::string_view text, bool suffix)
{
    std::string_view call = qrBody(text);
    // Without an underscore find() gives the largest value, and the limit of 20 takes over. In
    // suffix mode JA1ABC_240305 gives ABC, and a call of fewer than three characters gives an
    // empty text.
    call = call.substr(0, std::min(call.find('_'), std::size_t(20)));
    if (suffix)
        call = call.substr(std::min<std::size_t>(3, call.size()));
    return std::string(call);
}

ResultLayout ParseResultLayout(std::string_view text, int columns)
{
    std::vector<int> v;
    std::size_t at = 0;
    // The bound includes the end of the text, so a final comma yields one more empty part.
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string_view::npos)
            comma = text.size();
        const std::string part(text.substr(at, comma - at));
        // A blank part becomes -1, which below means keep the default: "8,,800" gives left 8, top
        // 9, width 800, height 360.
        v.push_back(part.find_first_not_of(' ') == std::string::npos ? -1 : int(StrToLong(part.c_str())));
        at = comma + 1;
    }
    ResultLayout l;
    int* head[4] = {&l.left, &l.top, &l.width, &l.height};
    for (std::size_t i = 0; i < 4 && i < v.size(); ++i)
        if (v[i] >= 0)
            *head[i] = v[i];
    for (int c = 1; c < columns; ++c) {
        // Column 0 has no stored width, so column 1 is found at position 4, right after the four
        // window numbers.
        const std::size_t i = std::size_t(c) + 3;
        l.widths.push_back(i < v.size() && v[i] >= 2 ? v[i] : 64);
    }
    return l;
}

// Writes the order that ParseResultLayout() reads, so window numbers from 0 and widths from 2 come
// back unchanged.
std::string FormatResultLayout(const ResultLayout& l)
{
    std::string s = std::to_string(l.left) + "," + std::to_string(l.top) + "," + std::to_string(l.width) + "," +
        std::to_string(l.height);
    for (int w : l.widths)
        s += "," + std::to_string(w);
    return s;
}

} // namespace nubrix

// The import's rules without widgets.
#include "maintenance/ImportRules.h"

#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace nubrix {

namespace {

// Turns CSV lines, fixed-column lines, old-data records and master lines into records, and builds
// the texts by which QSOs are compared. The three QSO readers all yield an ImportedQso with its 14
// items in the same order, and FillQso then cuts these to the widths of the target record. DoubtOf
// and the key functions work on such a filled record. Nothing is kept between calls, so the
// functions may be called in any order.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of a fixed column of line (blank-padded when the line is short).
std::string column(std::string_view line, std::size_t at, std::size_t width)
{
    // substr throws when the start lies past the end, so a short line gives an empty text here,
    // which the resize fills with blanks.
    std::string s = at < line.size() ? std::string(line.substr(at, width)) : std::string();
    s.resize(width, ' ');
    return s;
}

std::string trimmedCopy(std::string_view s) { return std::string(cp932::trimBlanks(s)); }

// The number at text[*at] (digits only), *at moved past it; -1 when none.
long numberAt(std::string_view text, std::size_t* at)
{
    std::size_t i = *at;
    long v = 0;
    bool any = false;
    // The limit stops the loop after nine significant digits, at most 999999999, so a 32-bit long
    // cannot overflow; further digits stay unread at *at.
    while (i < text.size() && isDigit(text[i]) && v < 100000000) {
        v = v * 10 + (text[i] - '0');
        ++i;
        any = true;
    }
    *at = i;
    return any ? v : -1;
}

// The next number of text from *at, non-digits skipped; 0 when none.
long nextNumber(std::string_view text, std::size_t* at)
{
    while (*at < text.size() && !isDigit(text[*at]))
        ++*at;
    const long v = numberAt(text, at);
    return v < 0 ? 0 : v;
}

// The time with its zone letter as the engine reads it back ('Z' and 'U' are both UTC).
std::string timeKey(const QsoRecord& record)
{
    std::string t(record.Time, strnlen(record.Time, sizeof record.Time));
    if (t.size() > 5 && t[5] == 'Z')
        t[5] = 'U';
    return t;
}

std::string fieldText(const char* p, std::size_t room) { return std::string(p, strnlen(p, room)); }

// v (0..99) as two digits at p.
void putTwoDigits(char* p, long v)
{
    p[0] = char('0' + v / 10);
    p[1] = char('0' + v % 10);
}

} // namespace

std::vector<std::string> SplitCsvLine(std::string_view line)
{
    std::vector<std::string> fields;
    fields.reserve(16);
    std::size_t i = 0;
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || control(static_cast<unsigned char>(line[i]))))
            ++i;
        std::string f;
        if (i < line.size() && line[i] == '"') {
            ++i;
            // Commas inside the quotes belong to the field, and a quote that is never closed takes
            // the rest of the line. For example, "a ""b"", c",d splits into a "b", c and d.
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        f += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                f += line[i++];
            }
        } else {
            const std::size_t from = i;
            while (i < line.size() && line[i] != ',' && !control(static_cast<unsigned char>(line[i])))
                ++i;
            f.assign(line.substr(from, i - from));
        }
        fields.push_back(std::move(f));
        // Whatever stands between the field's end and the next comma is not part of it.
        while (i < line.size() && line[i] != ',')
            ++i;
        // A comma at the very end leads to one more round with an empty field, so "a," gives two
        // fields, and an empty line gives one.
        if (i >= line.size())
            break;
        ++i;
    }
    return fields;
}

bool CsvHasNumberColumn(std::string_view firstLine)
{
    // A line without a comma or with an empty first field counts as having no number column, and
    // so does a quoted number, since the quote is not a digit.
    const std::size_t comma = firstLine.find(',');
    if (comma == std::string_view::npos || comma == 0)
        return false;
    for (std::size_t i = 0; i < comma; ++i)
        if (!isDigit(firstLine[i]))
            return false;
    return true;
}

std::string CsvDate(std::string_view field)
{
    std::size_t at = 0;
    // The three calls run from left to right and share at, so each continues where the one before
    // stopped. A missing number becomes 0: "24/05" gives "24/05/00", which ValidDateTime later
    // refuses.
    const long y = nextNumber(field, &at), m = nextNumber(field, &at), d = nextNumber(field, &at);
    std::string out = "00/00/00";
    putTwoDigits(&out[0], y % 100);
    putTwoDigits(&out[3], m % 100);
    putTwoDigits(&out[6], d % 100);
    return out;
}

std::string CsvTime(std::string_view field)
{
    const std::string_view t = cp932::trimBlanks(field);
    std::size_t at = 0;
    long h = numberAt(t, &at);
    // Counted before h is split, because the number of digits decides how a time without a colon
    // is read; "12" stays hour 12, minute 0.
    const std::size_t digits = at;
    if (h < 0)
        h = 0;
    long m = 0;
    const std::size_t colon = t.find(':');
    if (colon != std::string_view::npos) {
        std::size_t c = colon + 1;
        // numberAt gives -1 when no digit follows the colon, and max turns that into minute 0.
        m = std::max(0L, numberAt(t, &c));
    } else if (digits == 3 || digits == 4) {
        // "905" and "0905" are hmm and hhmm.
        m = h % 100;
        h /= 100;
    }
    const char last = t.empty() ? 0 : t.back();
    // A missing or different last letter counts as 'J'.
    const char zone = last == 'J' || last == 'U' || last == 'Z' ? last : 'J';
    std::string out = "00:00J";
    // The modulo only keeps the value to two digits; an impossible time such as 25:70 goes through
    // here and is caught by ValidDateTime.
    putTwoDigits(&out[0], h % 100);
    putTwoDigits(&out[3], m % 100);
    out[5] = zone;
    return out;
}

ImportedQso CsvRecord(std::vector<std::string> fields, bool numberColumn)
{
    // An empty number is put in front so that items sit at 1 to 14 and the flags at 15 in either
    // form of line.
    if (!numberColumn)
        fields.insert(fields.begin(), std::string());
    // Sixteen is the number, the 14 items and the flags; fields missing at the end of a short line
    // become empty texts, and the flags then read as 0.
    if (fields.size() < 16)
        fields.resize(16);
    ImportedQso q;
    for (int i = 0; i < 14; ++i)
        q.Items[std::size_t(i)] = std::move(fields[std::size_t(i + 1)]);
    q.Items[ItDate - 1] = CsvDate(q.Items[ItDate - 1]);
    q.Items[ItTime - 1] = CsvTime(q.Items[ItTime - 1]);
    q.Flags = std::uint16_t(std::strtol(fields[15].c_str(), nullptr, 10));
    q.Number = numberColumn ? int(std::strtol(fields[0].c_str(), nullptr, 10)) : 0;
    return q;
}

bool TxtLineDoubtful(std::string_view line)
{
    // Ten digits, yymmddhhmm, are expected here. A line too short to reach them is padded with
    // blanks and so counts as doubtful.
    const std::string stamp = column(line, 47, 10);
    for (char c : stamp)
        if (!isDigit(c))
            return true;
    const char zone = column(line, 57, 1)[0];
    return zone != 'J' && zone != 'U' && zone != 'Z';
}

ImportedQso TxtRecord(std::string_view line)
{
    ImportedQso q;
    const char zone = column(line, 57, 1)[0];
    const std::string code = column(line, 10, 6);
    // A blank code sorts below '4', so with zone 'J' it is not taken as DX.
    const bool dx = zone != 'J' || code[0] > '4';
    const std::string call = trimmedCopy(column(line, 0, 7)), suffix = trimmedCopy(column(line, 7, 3));
    const std::string remarks1 = column(line, 92, 54);
    if (suffix.empty())
        q.Items[ItCall - 1] = call;
    else if (dx && remarks1.find("$DX") != std::string::npos)
        q.Items[ItCall - 1] = suffix + "/" + call;
    else
        q.Items[ItCall - 1] = call + "/" + suffix;
    const std::string d = column(line, 47, 6), t = column(line, 53, 5);
    q.Items[ItDate - 1] = d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4, 2);
    // The zone letter travels with the minutes: "0905J" becomes "09:05J".
    q.Items[ItTime - 1] = t.substr(0, 2) + ":" + t.substr(2, 3);
    q.Items[ItHis - 1] = column(line, 58, 3);
    q.Items[ItMy - 1] = column(line, 61, 3);
    q.Items[ItFreq - 1] = column(line, 22, 7);
    q.Items[ItMode - 1] = column(line, 29, 3);
    q.Items[ItCode - 1] = code;
    q.Items[ItGL - 1] = column(line, 16, 6);
    q.Items[ItQSL - 1] = column(line, 44, 3);
    q.Items[ItName - 1] = column(line, 32, 12);
    q.Items[ItQTH - 1] = column(line, 64, 28);
    q.Items[ItRemarks1 - 1] = remarks1;
    q.Items[ItRemarks2 - 1] = column(line, 146, 54);
    q.Flags = dx ? kFlagDx : 0;
    return q;
}

ImportedQso OldDataRecord(const DbsHandle& old, int logVersion)
{
    ImportedQso q;
    const std::string call = trimmedCopy(fieldText(old.Call, sizeof old.Call));
    const std::string suffix = trimmedCopy(fieldText(old.Suffix, sizeof old.Suffix));
    const std::string r1 = fieldText(old.Remarks1, sizeof old.Remarks1),
                      r2 = fieldText(old.Remarks2, sizeof old.Remarks2);
    // Unlike in TxtRecord, the marker may stand in either remarks field, and the zone and code
    // play no part in the choice.
    const bool prefixForm =
        !suffix.empty() && (r1.find("$DX") != std::string::npos || r2.find("$DX") != std::string::npos);
    if (suffix.empty())
        q.Items[ItCall - 1] = fieldText(old.Call, sizeof old.Call);
    else if (!prefixForm)
        q.Items[ItCall - 1] = call + "/" + suffix;
    else
        q.Items[ItCall - 1] = suffix + "/" + call;
    // The flags depend on the table the record is going into: version 3 distinguishes the prefix
    // form (10) from other DX records (9), while other versions get the same DX flag for both.
    if (old.Time[5] == 'J' && old.Code[0] <= '4')
        q.Flags = 0;
    else if (logVersion == 3)
        q.Flags = prefixForm ? 10 : 9;
    else
        q.Flags = kFlagDx;
    q.Items[ItDate - 1] = fieldText(old.Date, sizeof old.Date);
    q.Items[ItTime - 1] = fieldText(old.Time, sizeof old.Time);
    q.Items[ItHis - 1] = fieldText(old.His, sizeof old.His);
    q.Items[ItMy - 1] = fieldText(old.My, sizeof old.My);
    q.Items[ItFreq - 1] = fieldText(old.Freq, sizeof old.Freq);
    q.Items[ItMode - 1] = fieldText(old.Mode, sizeof old.Mode);
    q.Items[ItCode - 1] = fieldText(old.Code, sizeof old.Code);
    q.Items[ItGL - 1] = fieldText(old.GL, sizeof old.GL);
    q.Items[ItQSL - 1] = fieldText(old.QSL, sizeof old.QSL);
    q.Items[ItName - 1] = fieldText(old.Name, sizeof old.Name);
    q.Items[ItQTH - 1] = fieldText(old.QTH, sizeof old.QTH);
    q.Items[ItRemarks1 - 1] = r1;
    q.Items[ItRemarks2 - 1] = r2;
    return q;
}

void FillQso(QsoRecord& record, const ImportedQso& qso)
{
    // The widths come from the record itself, so it must already carry the layout of its table
    // before this is called. Only trailing blanks are dropped, so a leading blank in an item
    // survives.
    for (int item = 1; item <= 14; ++item) {
        char* field = ItemField(record, item);
        const int width = FieldWidth(record, item);
        cp932::copyTo(field, std::size_t(width) + 1, cp932::trimRight(qso.Items[std::size_t(item - 1)]));
    }
    record.Flags = qso.Flags;
}

bool ValidDateTime(std::string_view date, std::string_view time)
{
    // Only the first eight and five characters are checked, so a zone letter after the minutes
    // does no harm. The length test comes first because the characters are then read by index.
    if (date.size() < 8 || time.size() < 5 || date[2] != '/' || date[5] != '/' || time[2] != ':')
        return false;
    for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (!isDigit(date[i]))
            return false;
    for (std::size_t i : {0u, 1u, 3u, 4u})
        if (!isDigit(time[i]))
            return false;
    const auto two = [](std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
    const int yy = two(date, 0), m = two(date, 3), d = two(date, 6);
    // 52 is read as 1952 and 51 as 2051.
    const int y = yy > 51 ? 1900 + yy : 2000 + yy;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The day is compared with the month's length only after m is known to be 1 to 12, as it
    // indexes the table. 00/02/29 passes because 2000 is a leap year.
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0))
        return false;
    return two(time, 0) < 24 && two(time, 3) < 60;
}

std::string DoubtOf(const QsoRecord& record)
{
    const std::string call(cp932::trimRight(record.Call));
    // Trailing padding is already gone, so a blank found here stands before or within the
    // callsign. The checks run in order, and the first one that fails supplies the detail.
    if (call.find(' ') != std::string::npos)
        return call;
    const std::string date(record.Date, strnlen(record.Date, sizeof record.Date));
    const std::string time(record.Time, strnlen(record.Time, sizeof record.Time));
    if (!ValidDateTime(date, time))
        return date + cp932::fromUtf8(" 不正な日付／時刻") + time;
    if (FreqPCheck(record.Freq()) == 16)
        return std::string(cp932::trimRight(record.Freq()));
    return {};
}

std::string SameQsoKey(const QsoRecord& record)
{
    std::string key;
    for (int item : {ItCall, ItDate, ItTime, ItCode, ItGL, ItHis, ItMy, ItFreq, ItMode}) {
        key += item == ItTime ? timeKey(record) : std::string(cp932::trimRight(ItemField(record, item)));
        // The separator keeps neighbouring items apart: without it, His "5" with My "99" would
        // give the same text as "59" with "9".
        key += '\x01';
    }
    return key;
}

std::string CsvDuplicateKey(const QsoRecord& record)
{
    // The callsign part must stay first and end at the first separator, because QsoImportTarget
    // cuts the key there to put another callsign text in its place.
    std::string key = BaseCallsign(cp932::trimRight(record.Call));
    for (int item : {ItDate, ItTime, ItFreq, ItMode}) {
        key += '\x01';
        key += item == ItTime ? timeKey(record) : std::string(cp932::trimRight(ItemField(record, item)));
    }
    return key;
}

std::string NewerKey(const QsoRecord& record)
{
    // The date and time take their fixed places first, so a byte-wise comparison looks at the
    // callsign only when both are equal.
    return std::string(record.Date, strnlen(record.Date, 8)) + std::string(record.Time, strnlen(record.Time, 6)) +
        std::string(cp932::trimRight(record.Call));
}

MasterLine ParseMasterLine(std::string_view line)
{
    MasterLine m;
    const std::string image = column(line, 0, 56);
    // The line's first 56 columns are laid over the record as they stand. WkdCfm and Position then
    // hold text bytes until they are set below.
    std::memcpy(&m.Record, image.data(), 56);
    m.Code = image.substr(0, 6);
    std::memset(m.Record.WkdCfm, 0, sizeof m.Record.WkdCfm);
    m.Record.WkdCfm[0] = m.Code[3] > 'A' ? 1 : 0;
    m.AlwaysAdd = m.Code[3] == '_';
    const std::string code = trimmedCopy(m.Code);
    const char cls = image[40];
    m.Valid = ChosonCheck(code.c_str()) >= 1 && cls >= '0' && cls <= '8';
    // The position text starts at column 45; a shorter line has none.
    const std::string_view pos = line.size() > 45 ? cp932::trimRight(line.substr(45)) : std::string_view();
    // The 0xFF bytes stay when no position beginning with 'N' or 'S' follows.
    std::memset(m.Record.Position, 0xFF, sizeof m.Record.Position);
    if (!pos.empty() && (pos[0] == 'N' || pos[0] == 'S')) {
        long v[6] = {};
        std::size_t at = 1;
        for (int k = 0; k < 6; ++k) {
            // Skips blanks and the east or west letter to the next number. "N35 41 22 E139 45 10"
            // yields 35, 41, 22, 139, 45 and 10.
            if (k > 0)
                while (at < pos.size() && !isDigit(pos[at]) && pos[at] != '-')
                    ++at;
            const std::string rest(pos.substr(std::min(at, pos.size())));
            char* end = nullptr;
            v[k] = std::strtol(rest.c_str(), &end, 10);
            at += std::size_t(end - rest.c_str());
            // When strtol reads nothing, as at a lone '-', one character is passed over so that
            // the next round does not meet the same one again.
            if (end == rest.c_str() && at < pos.size())
                ++at;
        }
        // Bytes 2 and 5 keep only seven bits of their number, as the top bit marks south and west:
        // 22 with 'S' is stored as 0x96.
        for (int k = 0; k < 6; ++k)
            m.Record.Position[k] = std::uint8_t(k == 2 || k == 5 ? v[k] & 0x7F : v[k]);
        if (pos[0] == 'S')
            m.Record.Position[2] |= 0x80;
        if (pos.find('W', 1) != std::string_view::npos)
            m.Record.Position[5] |= 0x80;
    }
    return m;
}

} // namespace nubrix

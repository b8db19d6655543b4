/*
 * Turns the text templates of a QSL definition into the bytes to print, in two passes.
 * ExpandQslFormat picks one Rig/Ant row for the whole text, fills in what the context supplies and
 * copies each "!" it does not know, so that the second pass, PrintQslFmt, still finds the QSO
 * items. AdifFixLengths is a separate step for a line whose values are already in place, because
 * it measures them. BuildQsoQrText works straight from a record. No state is kept between calls:
 * the context only points at its record, table and variables, which must outlive the call.
 */
#include "qsl/QslExpand.h"

#include "engine/LogRecords.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"
#include "qsl/RigAntTableRules.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>

namespace nubrix {

namespace {

// A field that fills its array has no terminating zero, so the search for one stops at max.
std::string_view field(const char* p, std::size_t max) { return std::string_view(p, strnlen(p, max)); }

std::string trimmed(std::string_view s)
{
    return std::string(cp932::trimRight(s.substr(0, std::min(s.find('\0'), s.size()))));
}

// Fills up to 512 bytes, one above the limit: with 510 bytes in out, a value of 5 adds 2. That
// extra byte ends the loop in ExpandQslFormat, and a character split here is dealt with by the
// CutText at its end.
void append(std::string& out, std::string_view value)
{
    if (out.size() < kQslTextMax + 1)
        out.append(value.substr(0, kQslTextMax + 1 - out.size()));
}

// "Rig#n" or "Rig=name" in a remark; 0 when absent or no usable row.
int rigRowFromRemark(const RigAntRows& rig, std::string_view remark, bool byNumber)
{
    const auto at = remark.find(byNumber ? "Rig#" : "Rig=");
    if (at == std::string_view::npos)
        return 0;
    // Both keys are four bytes long. A name search receives all the rest of the remark.
    const std::string_view rest = remark.substr(at + 4);
    if (!byNumber)
        return rig.FindRigRowByName(rest);
    // The bound is tested before each step, so n stays at or below 999999 and cannot overflow.
    // "Rig#12 x" gives 12; no digit gives 0.
    int n = 0;
    for (std::size_t i = 0; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && n < 100000; ++i)
        n = n * 10 + (rest[i] - '0');
    return n;
}

} // namespace

std::string CutText(std::string_view text, std::size_t max) { return cp932::cut(text, max); }

std::string ForwardingCallsign(const QsoRecord& q)
{
    char out[24];
    return QslForwardingCall(&q, out) > 0 ? std::string(out) : std::string();
}

// The sources are tried in order: the operator's choice when printing, the forced row, a remark,
// the band, and last the table's current row.
int ChooseRigAntRow(const QslExpandContext& ctx)
{
    if (!ctx.Rig)
        return 0;
    const RigAntRows& rig = *ctx.Rig;
    const int current = rig.CurrentRow;
    if (ctx.ConfirmRig && ctx.Print)
        return current;
    auto usable = [&](int r) { return r > 0 && r <= rig.RowCount; };
    if (usable(ctx.ForcedRigRow))
        return ctx.ForcedRigRow;
    if (ctx.Qso) {
        // The outer loop is the key, so "Rig#" in the second remark wins over "Rig=" in the first.
        // A result of 0 lets the search go on.
        for (bool byNumber : {true, false})
            for (const char* r : {ctx.Qso->Remarks1(), ctx.Qso->Remarks2()})
                if (const int row = rigRowFromRemark(rig, field(r, 255), byNumber); row != 0) {
                    if (usable(row))
                        return row;
                    goto band; // the first "Rig#"/"Rig=" found decides, a bad row falls back
                }
    }
band:
    if (!ctx.IgnoreRigFreq && ctx.Qso) {
        // No band (16) matches nothing, not the rows with an empty Freq.
        const int band = FreqPCheck(trimmed(ctx.Qso->Freq()).c_str());
        // The first row from the top with the same band wins, so the order of the table matters.
        if (band != 16)
            for (int r = 1; r <= rig.RowCount; ++r)
                if (FreqPCheck(trimmed(rig.Cell(r, RigFreq)).c_str()) == band)
                    return r;
    }
    return current;
}

std::string ExpandQslFormat(const QslExpandContext& ctx, std::string_view text)
{
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    const int row = ChooseRigAntRow(ctx);
    std::string out;
    for (std::size_t i = 0; i < text.size() && out.size() <= kQslTextMax;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Both bytes are copied together, because the second byte of a CP932 character can itself
        // look like a lead byte and would put the scan out of step.
        if (cp932::isLeadByte(c) && i + 1 < text.size()) {
            append(out, text.substr(i, 2));
            i += 2;
            continue;
        }
        // An item needs two bytes after the "!"; a shorter rest is plain text.
        if (c != '!' || i + 2 >= text.size()) {
            out.push_back(char(c));
            ++i;
            continue;
        }
        const std::string_view item = text.substr(i + 1, 2);
        // "!$$C" takes four bytes and reads element 2. Without variables it is removed all the
        // same; a letter outside A to T leaves the "!" as text.
        if (item == "$$" && i + 3 < text.size()) {
            const char v = text[i + 3];
            if (v >= 'A' && v <= 'T') {
                if (ctx.StrVars)
                    append(out, (*ctx.StrVars)[std::size_t(v - 'A')]);
                i += 4;
                continue;
            }
        }
        // Tells a known item with an empty value, which disappears from the text, from an unknown
        // one, whose "!" is copied.
        std::optional<std::string> value;
        auto rigCell = [&](int col) { return ctx.Rig ? trimmed(ctx.Rig->Cell(row, col)) : std::string(); };
        if (item == "RG")
            value = rigCell(RigRig);
        else if (item == "Pw")
            value = rigCell(RigPower);
        else if (item == "AN")
            value = rigCell(RigAnt);
        else if (item == "Hi")
            value = rigCell(RigHigh);
        else if (item == "Rm")
            value = rigCell(RigRmks);
        else if (item == "Lc")
            value = rigCell(RigLocation);
        else if (item == "Et")
            value = rigCell(RigEtc);
        else if (item == "Co")
            value = ctx.Comment;
        else if (item == "Vr")
            value = ctx.Version;
        else if (item == "Ca")
            value = ctx.OwnCallsign;
        else if (item == "Bt" || item == "Br") {
            const auto bands =
                ctx.Qso ? FreqToBandNames(trimmed(ctx.Qso->Freq()).c_str()) : std::pair<std::string, std::string>();
            value = item == "Bt" ? bands.first : bands.second;
        }
        if (value) {
            // The value is not scanned again here, but it becomes part of the format that
            // PrintQslFmt reads.
            append(out, *value);
            i += 3;
            continue;
        }
        // Only the "!" is passed over, so in "!!RG" the second one still starts the item.
        out.push_back('!');
        ++i;
    }
    out = CutText(out);
    return ctx.Qso ? PrintQslFmt(*ctx.Qso, ctx.RecNo, out, ctx.Now) : out;
}

std::string PrintQslFmt(const QsoRecord& qso, int recNo, std::string_view format, const std::optional<SystemTime>& now)
{
    if (!now)
        return ExpandQsoItems(qso, recNo, format);
    // struct tm counts years from 1900 and months from 0: March 2024 is 124 and 2.
    std::tm t{};
    t.tm_year = now->year - 1900, t.tm_mon = now->month - 1, t.tm_mday = now->day;
    t.tm_hour = now->hour, t.tm_min = now->minute, t.tm_sec = now->second;
    return ExpandQsoItems(qso, recNo, format, &t);
}

// "<NAME:!Af> <CALL:!Af>JA1ABC  <MODE:!Af>CW" becomes "<CALL:6>JA1ABC<MODE:2>CW". Lengths count
// bytes, so a double-byte character counts as 2.
void AdifFixLengths(std::string& text)
{
    text = std::string(cp932::trimRight(text));
    // A value ends at the next "<" that starts a tag: a letter, then
    // letters, digits or "_", then ":" or ">". "<3 73" stays in the value.
    auto tagAt = [&](std::size_t p) {
        if (p + 1 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[p + 1])))
            return false;
        std::size_t k = p + 2;
        while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_'))
            ++k;
        return k < text.size() && (text[k] == ':' || text[k] == '>');
    };
    auto nextTag = [&](std::size_t from) {
        for (std::size_t p = text.find('<', from); p != std::string::npos; p = text.find('<', p + 1))
            if (tagAt(p))
                return p;
        return std::string::npos;
    };
    for (std::size_t at = text.find("!Af>"); at != std::string::npos; at = text.find("!Af>", at)) {
        const std::size_t start = at + 4;
        std::size_t end = nextTag(start);
        if (end == std::string::npos)
            end = text.size();
        std::size_t valueEnd = end;
        while (valueEnd > start && text[valueEnd - 1] == ' ')
            --valueEnd;
        // The blanks are erased before the length is written: the replacement may change the size
        // of the text and would shift these positions.
        text.erase(valueEnd, end - valueEnd);
        const std::string len = std::to_string(valueEnd - start);
        // Replaces "!Af" and keeps the ">"; the search then goes on at the start of the value.
        text.replace(at, 3, len);
        at += len.size() + 1;
    }
    // Fields of length 0 go, tag and all.
    for (std::size_t p = nextTag(0); p != std::string::npos;) {
        const std::size_t close = text.find('>', p);
        if (close == std::string::npos)
            break;
        // The colon is part of the test, so ":10>" is kept. Tags without a length, such as <EOR>,
        // stay as well.
        if (close >= 2 && text.compare(close - 2, 3, ":0>") == 0) {
            const std::size_t next = nextTag(close + 1);
            text.erase(p, (next == std::string::npos ? text.size() : next) - p);
            // The next tag has moved up to p, so the search must start there and not behind it.
            p = nextTag(p);
            continue;
        }
        p = nextTag(close + 1);
    }
}

std::string BuildQsoQrText(const QsoRecord& qso, std::string_view callsign)
{
    std::string out = "!!";
    for (char c : callsign.substr(0, std::min(callsign.find('\0'), callsign.size())))
        out.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    // The time zone is converted in a copy, so the caller's record stays as it is. Date and time
    // must be read after this.
    QsoRecord copy;
    CopyQsoRecord(qso, copy);
    if (copy.Time[5] != 'J')
        ConvertQsoTimeZone(copy, 2);
    std::string date(field(copy.Date, sizeof copy.Date)), time(field(copy.Time, sizeof copy.Time));
    auto strip = [](std::string s, char sep, std::size_t n) {
        // Cutting first drops what follows the time: "12:34J" becomes "12:34", then "1234". n
        // therefore counts the separators too.
        s = s.substr(0, n);
        s.erase(std::remove(s.begin(), s.end(), sep), s.end());
        return s;
    };
    // An empty field leaves its underscores, so the later fields keep their places.
    out += "_" + strip(date, '/', 8) + "_" + strip(time, ':', 5) + "_" + trimmed(copy.Freq()) + "_" +
        trimmed(copy.Mode()) + "_";
    // The partner without the portable part: JD1/JA1ABC/P is JA1ABC.
    out += trimmed(BaseCallsign(field(copy.Call, sizeof copy.Call)));
    return CutText(out);
}

} // namespace nubrix

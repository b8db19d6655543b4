// The QSO items of printed texts: one table for the QSL cards and the log
// lists, expanded from a record image or from a log's current record.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/Engine.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix {

namespace {

// Expands print formats for a QSO: ExpandQsoItems copies plain text and replaces each "!" and two
// characters that name an item by the value qsoItem returns. PrintDataFmt does this for a log's
// current record and writes into the caller's buffer. The forwarding items ask QslForwardingCall,
// so a card shows the callsign the print order is built on. fixedClock, when set through
// SetPrintClock, stands in for the system time in PrintClock, which supplies today's date unless
// the caller passes its own.
std::optional<std::tm> fixedClock;

// The view points into the record and must not outlive it; max bounds the scan when there is no
// NUL.
std::string_view field(const char* p, std::size_t max) { return std::string_view(p, strnlen(p, max)); }

std::string trimmed(std::string_view s)
{
    return std::string(cp932::trimRight(s.substr(0, std::min(s.find('\0'), s.size()))));
}

// At least two digits: 7 gives "07", while 100 keeps its three and negative values their sign.
std::string two(int v)
{
    if (v >= 0 && v < 100)
        return {char('0' + v / 10), char('0' + v % 10)};
    char b[16];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// Character n (1-based) of text; a blank past its end.
std::string charAt(std::string_view text, int n)
{
    std::size_t i = 0;
    for (int k = 1; i < text.size(); ++k) {
        // A double-byte character counts as one and is returned whole; a lead byte as the very
        // last byte counts as a single one, so the step never runs past the end.
        const std::size_t len = cp932::isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (k == n)
            return std::string(text.substr(i, len));
        i += len;
    }
    return " ";
}

// A failure and an empty callsign both give an empty string, so the item prints nothing.
std::string forwarding(const QsoRecord& q)
{
    char out[24];
    return QslForwardingCall(&q, out) > 0 ? std::string(out) : std::string();
}

// The value of a QSO item, or nullopt when the two characters name none.
std::optional<std::string> qsoItem(const QsoRecord& q, int recNo, char a, char b, const std::tm* now)
{
    // Views, not copies: a list line asks for several items of every record;
    // the callsign is trimmed only for the items that show it.
    const bool callItem = a == 'c' || a == 'C' || a == 'P';
    // Left empty for the other items, so an item that shows the callsign under a new first letter
    // must be added to callItem.
    const std::string_view call = callItem ? cp932::trimRight(field(q.Call, sizeof q.Call)) : std::string_view();
    const std::string_view date = field(q.Date, sizeof q.Date); // yy/mm/dd
    const std::string_view time = field(q.Time, sizeof q.Time); // hh:mm + zone
    auto num = [](std::string_view s, std::size_t at) {
        // A text too short for the two digits gives 0 and is not read past its end: "24/05/09"
        // gives 24, 5 and 9 at 0, 3 and 6.
        return s.size() >= at + 2 ? (s[at] - '0') * 10 + (s[at + 1] - '0') : 0;
    };
    const int yy = num(date, 0), mm = num(date, 3), dd = num(date, 6);
    const int hh = num(time, 0), mi = num(time, 3);
    // Only the items that use them look at the variable fields.
    auto his = [&q] { return cp932::trimRight(field(q.His(), 256)); };
    auto freqText = [&q] { return cp932::trimRight(field(q.Freq(), 256)); };
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    switch (a) {
    case 'c':
        if (b == 'p')
            return std::string(call);
        if (b >= '0' && b <= '9') {
            // "c0" is the whole forwarding callsign, "c1" to "c9" its single characters, with a
            // blank for those past its end, so boxes on a card stay aligned.
            const std::string fwd = forwarding(q);
            return b == '0' ? fwd : charAt(fwd, b - '0');
        }
        break;
    case 'C':
        // The copy gives Han2ZenStr a NUL-terminated string, which the view does not promise.
        if (b == 'P')
            return trimmed(Han2ZenStr(std::string(call).c_str()));
        if (b >= '1' && b <= '7')
            return charAt(forwarding(q), b - '0');
        break;
    case 'P':
        if (b == 'T') {
            // What is left of the callsign besides its base, with its slashes.
            const std::string base(engine::BaseCallOf(call));
            const auto at = call.find(base);
            // A callsign that is all base has nothing left over. This also makes sure that when
            // nothing follows the base, something stands before it, as the substr below needs.
            if (base.empty() || at == std::string::npos || base.size() == call.size())
                return std::string();
            // "JA1ABC/1" gives "/1"; "DL/JA1ABC" has nothing after the base, so "DL/" loses its
            // slash and becomes "/DL". With parts on both sides the one after the base is
            // returned.
            const std::string before(call.substr(0, at)), after(call.substr(at + base.size()));
            return after.empty() ? "/" + before.substr(0, before.size() - 1) : after;
        }
        break;
    case 'D':
        if (date.empty() && b != 'T')
            return std::string();
        switch (b) {
        // The century turns where encodeStamp has it: 52 is 1952, 51 is 2051.
        case 'Y': return std::to_string(yy > 51 ? 1900 + yy : 2000 + yy);
        case 'y': return two(yy);
        // Upper case pads and lower case does not: May is "05" for M and "5" for m. The day, hour
        // and minute items follow the same pattern.
        case 'M': return two(mm);
        case 'm': return std::to_string(mm);
        // The range check guards the index into kMonths; a month such as 0 or 13 prints nothing.
        case 'J': return mm >= 1 && mm <= 12 ? std::string(kMonths[mm - 1]) : std::string();
        case 'D': return two(dd);
        case 'd': return std::to_string(dd);
        case 'T': return std::string(date.substr(0, 8));
        }
        break;
    case 'T':
        if (time.empty() && (b == 'H' || b == 'h' || b == 'M' || b == 'm'))
            return std::string();
        if (b == 'H')
            return two(hh);
        if (b == 'h')
            return std::to_string(hh);
        if (b == 'M')
            return two(mi);
        if (b == 'm')
            return std::to_string(mi);
        break;
    case 'H':
        if (b == 'R')
            return std::string(his());
        break;
    case 'h':
        if (b == 'R' || b == 'S' || b == 'T') {
            // One character of the report for each letter: "599" gives 5, 9 and 9, while "59"
            // leaves T empty.
            const std::size_t k = b == 'R' ? 0 : b == 'S' ? 1 : 2;
            const std::string_view h = his();
            return k < h.size() ? std::string(1, h[k]) : std::string();
        }
        break;
    case 'F': {
        const std::string_view freq = freqText();
        if (b == 'R')
            return std::string(freq.substr(0, freq.find('.')));
        // The digit in the item less 3 is the number of decimals, cut and not rounded: for "7.059"
        // F3 gives "7", F5 "7.05" and F7 "7.0590".
        if (b >= '3' && b <= '7') {
            // n - 3 decimals, cut and filled with zeros.
            const std::size_t dot = freq.find('.');
            const std::string whole(freq.substr(0, dot));
            std::string frac = dot == std::string_view::npos ? std::string() : std::string(freq.substr(dot + 1));
            const std::size_t decimals = std::size_t(b - '3');
            frac.resize(decimals, '0');
            return decimals == 0 ? whole : whole + "." + frac;
        }
        break;
    }
    case 'M':
        if (b == 'D')
            return trimmed(q.Mode());
        break;
    case 'J':
        if (b == 'C')
            return trimmed(field(q.Code, sizeof q.Code));
        if (b == 'c') {
            // Prefecture digits apart from the rest: "1001" -> "10-01".
            const std::string code = trimmed(field(q.Code, sizeof q.Code));
            // Codes of two characters or fewer stay as they are, without a hanging dash.
            return code.size() > 2 ? code.substr(0, 2) + "-" + code.substr(2) : code;
        }
        break;
    case 'Q':
        if (b == 'T')
            return trimmed(q.QTH());
        break;
    case 'N':
        if (b == 'A')
            return trimmed(q.Name());
        // A record number of 0 or less prints as nothing.
        if (b == 'O')
            return recNo > 0 ? std::to_string(recNo) : std::string();
        if (b == 'w') {
            // The caller's time comes first, then the fixed clock, then the system's.
            const std::tm t = now ? *now : PrintClock();
            return two((t.tm_year + 1900) % 100) + "/" + two(t.tm_mon + 1) + "/" + two(t.tm_mday);
        }
        break;
    case 'G':
        if (b == 'L')
            return trimmed(field(q.GL, sizeof q.GL));
        break;
    case 'R':
        if (b == '1')
            return trimmed(q.Remarks1());
        if (b == '2')
            return trimmed(q.Remarks2());
        break;
    }
    // No such item, which differs from an empty value: the caller prints the "!" as it stands
    // instead of dropping the item.
    return std::nullopt;
}

} // namespace

// The time is copied, so fixed need not live on after the call; null goes back to the system
// clock.
void SetPrintClock(const std::tm* fixed)
{
    if (fixed)
        fixedClock = *fixed;
    else
        fixedClock.reset();
}

std::tm PrintClock()
{
    if (fixedClock)
        return *fixedClock;
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string ExpandQsoItems(const QsoRecord& qso, int recNo, std::string_view format, const std::tm* now)
{
    format = format.substr(0, std::min(format.find('\0'), format.size()));
    std::string out;
    // Lets in one byte more than kPrintTextMax and no further, so the subtraction cannot wrap and
    // a long value cannot swell the text; the final cut takes the surplus off.
    auto append = [&out](std::string_view value) {
        if (out.size() < kPrintTextMax + 1)
            out.append(value.substr(0, kPrintTextMax + 1 - out.size()));
    };
    for (std::size_t i = 0; i < format.size() && out.size() <= kPrintTextMax;) {
        // A run that moves forward is copied in one go; without progress the code below takes at
        // least one byte, so the loop ends.
        if (const std::size_t plain = cp932::plainRun(format, i, "!"); plain > i) {
            append(format.substr(i, plain - i));
            i = plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(format[i]);
        // Both item characters must be there, so a "!" in the last two places is plain text.
        if (c == '!' && i + 2 < format.size()) {
            if (auto v = qsoItem(qso, recNo, format[i + 1], format[i + 2], now)) {
                append(*v);
                i += 3;
                continue;
            }
        }
        // Just this byte is taken and the scan goes on at the next: for record 12, "!!NO" becomes
        // "!12".
        out.push_back(char(c));
        ++i;
    }
    return cp932::cut(out, kPrintTextMax);
}

// Returns 1 when the text was written and 0 when an argument is null, with out left alone. out
// needs room for kPrintTextMax bytes and the NUL.
int PrintDataFmt(LogBlock* log, char* out, const char* text)
{
    if (!log || !out || !text)
        return 0;
    const std::string s = ExpandQsoItems(log->Qso, log->CurRecNo(), text);
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return 1;
}

} // namespace nubrix

// FT8 link rules: ALL.TXT rows, callsigns, Before entries, wsjtx.log lines,
// clock correction.
#include "ft8/Ft8Rules.h"

#include "engine/Nubrix50.h"

#include <algorithm>
#include <cstdlib>

namespace nubrix {

namespace {

// Characters first..last of a line, as far as the line goes.
std::string_view mid(std::string_view s, std::size_t first, std::size_t last)
{
    // last is inclusive and may lie past the end: characters 3 to 9 of "ABCDE" are "DE". A line
    // too short for the column gives an empty view instead of the exception substr would throw.
    if (first >= s.size())
        return {};
    return s.substr(first, std::min(last, s.size() - 1) - first + 1);
}

std::string_view from(std::string_view s, std::size_t first)
{
    return first < s.size() ? s.substr(first) : std::string_view{};
}

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return upper(c) || digit(c) || (c >= 'a' && c <= 'z'); }

// Runs of blanks count as one gap, so no word is empty. The views point into s and must not
// outlive it.
std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ')
            ++i;
        if (i > start)
            out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Frequency text in front of " MHz" at pos: its digits and points.
std::string freqBefore(std::string_view s, std::size_t pos)
{
    // Walks back from the blank before MHz: "x 14.074 MHz" gives "14.074". With no digit or point
    // there the result is empty.
    std::size_t b = pos;
    while (b > 0 && (digit(s[b - 1]) || s[b - 1] == '.'))
        --b;
    return std::string(s.substr(b, pos - b));
}

// Builds stamp,"report","message", with the last comma left open for a further item. accept()
// finds the report again by these quotes and commas, so the two must change together.
std::string rowText(std::string_view stamp, std::string_view report, std::string_view message)
{
    std::string t(stamp);
    t += ",\"";
    t += report;
    t += "\",\"";
    t += message;
    t += "\",";
    return t;
}

std::string_view chomp(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

} // namespace

AllTxtLayout DetectAllTxtLayout(std::string_view firstLine)
{
    // An eight-digit date puts the underscore at index 8, a six-digit one at index 6.
    return firstLine.size() > 8 && firstLine[8] == '_' ? AllTxtLayout::EightDigit : AllTxtLayout::SixDigit;
}

bool ParseCallFromMessage(std::string_view message, std::string& call)
{
    auto w = words(message);
    // Makes w[1] and w[2] exist for short messages; the missing words are empty and end in a false
    // return.
    w.resize(std::max<std::size_t>(w.size(), 3));
    std::string_view word = w[1];
    bool allUpper = !word.empty() && std::all_of(word.begin(), word.end(), upper);
    bool allDigits = !word.empty() && std::all_of(word.begin(), word.end(), digit);
    // The second word is normally the sender. If it is short, all letters or all digits it is
    // taken for part of the CQ, and the third word is used: "CQ JA1ABC PM95" and "CQ DX JA1ABC
    // PM95" both give JA1ABC.
    if (word.size() <= 2 || allUpper || allDigits)
        word = w[2];
    // Takes a callsign out of its angle brackets, with at most 24 characters if the closing one is
    // far off or absent. "<...>" leaves "...", which the next test refuses.
    if (auto lt = word.find('<'); lt != std::string_view::npos) {
        word = word.substr(lt + 1);
        word = word.substr(0, std::min(word.find('>'), std::size_t{24}));
    }
    if (word.empty() || !(digit(word[0]) || upper(word[0])))
        return false;
    call.assign(word);
    return true;
}

std::string BaseCall(std::string_view call)
{
    auto slash = call.find('/');
    if (slash == std::string_view::npos)
        return std::string(call);
    // Splits at the first slash only. The longer side wins, the front one on a tie: "JA1ABC/1" and
    // "VK9/JA1ABC" both give "JA1ABC".
    std::string_view before = call.substr(0, slash), after = call.substr(slash + 1);
    return std::string(after.size() > before.size() ? after : before);
}

std::string CallKey(std::string_view call)
{
    std::size_t end = 0;
    // The first two characters are taken unchecked; from the third on the key ends at the first
    // character that is no letter or digit. "JA1ABC/P" gives "JA1ABC" and six blanks, always 12
    // bytes in all.
    while (end < call.size() && (end < 2 || alnum(call[end])))
        ++end;
    std::string key(call.substr(0, std::min<std::size_t>(end, 12)));
    key.resize(12, ' ');
    return key;
}

int AudioFrequency(std::string_view reportField)
{
    auto w = words(reportField);
    // The frequency is the last word of the report, 1200 in " -9  0.3 1200". -1 means there is
    // none, which accept() treats as outside a frequency filter.
    if (w.empty() || !std::all_of(w.back().begin(), w.back().end(), digit))
        return -1;
    int v = 0;
    // Seven digits at most, so the sum can't overflow an int.
    for (char c : w.back().substr(0, 7))
        v = v * 10 + (c - '0');
    return v;
}

void AllTxtRowMaker::separator(const std::string& freqText, std::vector<AllTxtRow>& out)
{
    // "≪" and "≫" in CP932.
    const std::string hashes(48, '#');
    // Message and call stay empty; the separator flag tells this row from a decode.
    AllTxtRow r;
    r.separator = true;
    r.text = "\x81\xE1," + hashes + ",--- " + freqText + " ----," + hashes + ",\x81\xE2";
    out.push_back(std::move(r));
}

// Adds at most one decode row, with a separator row when the band changes. band_ carries over from
// call to call, so lines must come in file order.
void AllTxtRowMaker::Take(std::string_view line, std::vector<AllTxtRow>& out)
{
    line = chomp(line);
    AllTxtRow row;
    std::string_view callMessage;
    if (layout_ == AllTxtLayout::EightDigit) {
        if (filter_.cqOnly && mid(line, 31, 34) != " CQ ")
            return;
        if (auto mhz = line.find(" MHz"); mhz != std::string_view::npos) {
            std::string f = freqBefore(line, mhz);
            int band = FreqPCheck(f.c_str());
            // A result of 16 neither makes a separator nor replaces the band remembered, so the
            // next line is still compared with the last one accepted here.
            if (band != band_ && band != 16) {
                band_ = band;
                separator(f + " MHz", out);
            }
            return;
        }
        if (line.find("partial") != std::string_view::npos || line.find("logged:") != std::string_view::npos)
            return;
        row.message = std::string(from(line, 32));
        // Leaves out the first two digits of the year, so both layouts yield a stamp of 13
        // characters and a report of 13.
        row.text = rowText(mid(line, 2, 14), mid(line, 16, 28), row.message);
        callMessage = row.message;
    } else {
        if (mid(line, 23, 26) == " Tx ")
            return;
        if (filter_.cqOnly && mid(line, 47, 50) != " CQ ")
            return;
        std::string_view f = mid(line, 13, 22);
        // Drops the blanks, and other characters below '0', that pad the frequency column. The
        // cast keeps bytes from 0x80 up from comparing as negative.
        while (!f.empty() && static_cast<unsigned char>(f.front()) < '0')
            f.remove_prefix(1);
        std::string freq(f.substr(0, f.find(' ')));
        int band = FreqPCheck(freq.c_str());
        if (band != band_ && band != 16) {
            band_ = band;
            separator(freq + " MHz", out);
        }
        row.message = std::string(from(line, 48));
        row.text = rowText(mid(line, 0, 12), mid(line, 34, 46), row.message);
        // A message may carry two parts, and the caller is then in the second: "K1ABC RR73; W9XYZ
        // <KH1/KH7Z> -08" is parsed from W9XYZ on and gives KH1/KH7Z. The row still shows the
        // whole message.
        auto semi = line.find("; ", 47);
        callMessage = semi != std::string_view::npos ? from(line, semi + 2) : std::string_view(row.message);
    }
    // callMessage may point into row.message, so accept() has to be done with it before the row is
    // moved. A refused row leaves a separator already added in place.
    if (accept(row, callMessage))
        out.push_back(std::move(row));
}

// Besides filtering, stores the callsign in the row; the portable test below depends on that.
bool AllTxtRowMaker::accept(AllTxtRow& row, std::string_view callMessage) const
{
    if (filter_.frequencyHz > 0) {
        auto q = row.text.find(",\"");
        auto e = row.text.find("\",", q + 2);
        int af = AudioFrequency(std::string_view(row.text).substr(q + 2, e - q - 2));
        // Keeps rows within 5 Hz either way: a filter of 1200 lets 1195 to 1205 through.
        if (af < 0 || std::abs(af - filter_.frequencyHz) > 5)
            return false;
    }
    std::string call;
    if (ParseCallFromMessage(callMessage, call))
        row.call = call;
    if (filter_.portableOnly) {
        auto s = row.call.find('/');
        // Passes "JA1ABC/1" and "JA1ABC/P", but not "VK9/JA1ABC", where a J follows the slash. A
        // row without a callsign has no slash and is refused too.
        if (s == std::string::npos || s + 1 >= row.call.size() || !(digit(row.call[s + 1]) || row.call[s + 1] == 'P'))
            return false;
    }
    return true;
}

std::string CurrentBandText(std::string_view text, AllTxtLayout layout)
{
    if (layout == AllTxtLayout::EightDigit) {
        // The eight-digit layout names the frequency only on lines of its own, so the last of them
        // in the text counts; there may be none, which gives an empty string.
        auto mhz = text.rfind(" MHz");
        return mhz == std::string_view::npos ? std::string() : freqBefore(text, mhz);
    }
    // Without this the final line feed would be found below, and the last line would seem empty.
    text = chomp(text);
    auto nl = text.rfind('\n');
    std::string_view last = nl == std::string_view::npos ? text : text.substr(nl + 1);
    std::string_view f = from(last, 13);
    while (!f.empty() && f.front() == ' ')
        f.remove_prefix(1);
    return std::string(f.substr(0, f.find(' ')));
}

std::string BeforeBandLabel(std::string_view freq)
{
    // Bands at 1 and 3 MHz keep the first decimal, which tells 3.5 from 3.8: "1.840" gives "1.8",
    // while "14.074" gives "14".
    if (freq.size() >= 2 && (freq.substr(0, 2) == "1." || freq.substr(0, 2) == "3."))
        return std::string(freq.substr(0, 3));
    return std::string(freq.substr(0, freq.find('.')));
}

BeforeBuilder::BeforeBuilder(int bandState, int band, bool noDuplicates, int maximum, std::string_view modeFilter)
    : state_(bandState), band_(band), maximum_(maximum), noDup_(noDuplicates), modes_(modeFilter)
{
}

// The result says whether the caller should offer more QSOs. One that is filtered out returns true
// and doesn't use up the maximum.
bool BeforeBuilder::Add(std::string_view freq, std::string_view mode, char qslReceived, std::string_view date)
{
    // The mode only has to occur somewhere in the filter text; a filter shorter than two
    // characters lets every mode pass.
    if (modes_.size() >= 2 && modes_.find(mode) == std::string::npos)
        return true;
    std::string f(freq);
    if (state_ != 0 && FreqPCheck(f.c_str()) != band_)
        return true;
    std::string entry = BeforeBandLabel(freq) + std::string(mode);
    if (noDup_) {
        // Band label and mode together make a duplicate, so the first one offered stays and later
        // ones vanish, whatever their date or QSL mark.
        if (std::find(seen_.begin(), seen_.end(), entry) != seen_.end())
            return true;
        seen_.push_back(entry);
    }
    text_ += entry;
    // Above a blank means a QSL mark is set. State 1 then adds the mark in brackets and state 2
    // the date in brackets; in state 2 an entry without a mark gets an apostrophe and the date
    // with hyphens. State 0 adds neither.
    if (static_cast<unsigned char>(qslReceived) > ' ') {
        if (state_ == 1)
            text_ += std::string("(") + qslReceived + ")";
        else if (state_ == 2)
            text_ += "(" + std::string(date) + ")";
    } else if (state_ == 2) {
        std::string d(date);
        std::replace(d.begin(), d.end(), '/', '-');
        text_ += "'" + d;
    }
    text_ += ' ';
    ++count_;
    // The limit is tested after adding: with a maximum of 3 the third entry is still written and
    // returns false. State 2, with its longer entries, ends at five at the latest.
    return count_ < maximum_ && !(state_ == 2 && count_ >= 5);
}

WsjtxLogQso ParseWsjtxLogLine(std::string_view line, bool timeOff, FreqTransfer freq)
{
    line = chomp(line);
    std::vector<std::string> col;
    std::size_t start = 0;
    while (true) {
        auto comma = line.find(',', start);
        col.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // A short line gets empty columns, so the fixed indexes below stay in range and the missing
    // fields come out empty.
    col.resize(std::max<std::size_t>(col.size(), 11));
    WsjtxLogQso q;
    const std::string& d = col[timeOff ? 2 : 0];
    // Turns yyyy-mm-dd into yy/mm/dd by position; a shorter text leaves the date empty.
    if (d.size() >= 10)
        q.date = d.substr(2, 2) + "/" + d.substr(5, 2) + "/" + d.substr(8, 2);
    const std::string& t = col[timeOff ? 3 : 1];
    // Keeps hours and minutes and marks them as UTC: "12:34:56" gives "12:34U".
    if (t.size() >= 5)
        q.time = t.substr(0, 5) + "U";
    q.call = col[4];
    q.grid = col[5];
    if (freq != FreqTransfer::None) {
        q.freq = col[6];
        auto dot = q.freq.find('.');
        // Keeps three decimals by cutting, not rounding: "14.074500" gives "14.074".
        if (freq == FreqTransfer::CutBelowKhz && dot != std::string::npos)
            q.freq = q.freq.substr(0, dot + 4);
    }
    q.mode = col[7];
    q.sent = col[8];
    q.received = col[9];
    return q;
}

std::optional<std::pair<std::string, std::size_t>> FirstCompleteLine(std::string_view text)
{
    auto nl = text.find('\n');
    if (nl == std::string_view::npos)
        return std::nullopt;
    // The second value is the offset just past the line feed, where the next read goes on. A line
    // still without its line feed is left for later.
    return std::make_pair(std::string(chomp(text.substr(0, nl))), nl + 1);
}

// Counts back from the newest complete line, which is 0. Blank lines don't count, and text after
// the last line feed is ignored as unfinished.
std::optional<std::string> CompleteLineFromEnd(std::string_view text, int n)
{
    auto nl = text.rfind('\n');
    if (nl == std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // While start is not past the last line feed, find() must succeed, so e is never npos.
    while (start <= nl) {
        auto e = text.find('\n', start);
        std::string_view l = chomp(text.substr(start, e - start));
        if (!l.empty())
            lines.push_back(l);
        start = e + 1;
    }
    if (lines.empty())
        return std::nullopt;
    // Past the lines there are: the newest.
    if (n < 0 || n >= static_cast<int>(lines.size()))
        n = 0;
    return std::string(lines[lines.size() - 1 - static_cast<std::size_t>(n)]);
}

namespace {

// Both decoders write the report field in fixed columns: snr in three
// characters, DT in five (one decimal), audio frequency in five. A DT of
// ten seconds or more fills its columns, so " -9-12.3 1200" has no blank
// between snr and DT.
std::string_view dtColumns(std::string_view reportField)
{
    if (reportField.size() < 8)
        return {};
    // Cut by column because words() would fail here: " -9-12.3 1200" gives "-12.3" from columns 3
    // to 7.
    std::string_view dt = reportField.substr(3, 5);
    while (!dt.empty() && dt.front() == ' ')
        dt.remove_prefix(1);
    while (!dt.empty() && dt.back() == ' ')
        dt.remove_suffix(1);
    return dt;
}

} // namespace

std::string DtText(std::string_view reportField) { return std::string(dtColumns(reportField)); }

std::optional<int> DtMillis(std::string_view reportField)
{
    std::string_view s = dtColumns(reportField);
    const bool negative = !s.empty() && s.front() == '-';
    if (negative)
        s.remove_prefix(1);
    int ms = 0;
    std::size_t i = 0;
    for (; i < s.size() && digit(s[i]); ++i)
        ms = ms * 10 + (s[i] - '0');
    // Insists on digits, a point and exactly one decimal, so damaged text gives no value rather
    // than a wrong one. "-12.3" passes with 12 in ms and becomes -12300.
    if (i == 0 || i + 2 != s.size() || s[i] != '.' || !digit(s[i + 1]))
        return std::nullopt;
    ms = ms * 1000 + (s[i + 1] - '0') * 100;
    return negative ? -ms : ms;
}

QDateTime CorrectedClock(const QDateTime& local, int dtMillis)
{
    // The offset is subtracted: a DT of 300 ms sets the clock 300 ms back, a negative one sets it
    // forward.
    return local.addMSecs(-static_cast<qint64>(dtMillis));
}

} // namespace nubrix

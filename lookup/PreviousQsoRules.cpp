// Rules of the previous-QSO list (texts in CP932).
#include "lookup/PreviousQsoRules.h"

#include "core/SaveRules.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace nubrix {

namespace {
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }
} // namespace

void RecordRing::Clear()
{
    ring_.clear();
    start_ = 0;
    total_ = 0;
}

// While the ring grows start_ stays 0, and once it is full the oldest number is overwritten, so
// start_ marks the oldest entry in both phases.
void RecordRing::Push(int recno)
{
    ++total_;
    if (ring_.size() < std::size_t(kPrevQsoMax)) {
        ring_.push_back(recno);
        return;
    }
    // With 20000 numbers held, the next one goes to slot 0 and start_ moves to 1, which is then
    // the oldest.
    ring_[start_] = recno;
    start_ = (start_ + 1) % ring_.size();
}

std::vector<int> RecordRing::Ordered(bool reverse) const
{
    std::vector<int> out;
    out.reserve(ring_.size());
    // The part from start_ to the end is older than the part before it, so the two are joined in
    // that order.
    out.insert(out.end(), ring_.begin() + std::ptrdiff_t(start_), ring_.end());
    out.insert(out.end(), ring_.begin(), ring_.begin() + std::ptrdiff_t(start_));
    if (reverse)
        std::reverse(out.begin(), out.end());
    return out;
}

std::string QsoNumberStatus(int number, int received)
{
    std::string digits = std::to_string(number);
    if (number >= 1000) {
        std::string grouped;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            // A comma goes in where the digits left are a multiple of three. For 12345 that is i =
            // 2, as 5 - 2 = 3, giving 12,345. Testing i first keeps 123456 from starting with a
            // comma.
            if (i && (digits.size() - i) % 3 == 0)
                grouped += ',';
            grouped += digits[i];
        }
        digits = grouped;
    }
    std::string text = "@" + std::string(Han2ZenStr(digits.c_str())) + sj("回目のＱＳＯです");
    if (received <= 0)
        return text + sj("（QSL未受領)");
    char buf[64];
    std::snprintf(buf, sizeof buf, sj("（QSL:%s枚受領)").c_str(), std::to_string(received).c_str());
    return text + buf;
}

std::string TitleWithPast(const std::string& title, int previous, const std::string& memo)
{
    const std::string word = sj("交信");
    // Find the word on a character boundary.
    for (std::size_t i = 0; i + word.size() <= title.size();) {
        if (title.compare(i, word.size(), word) == 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, sj("（過去%d回）").c_str(), previous);
            return title.substr(0, i + word.size()) + buf + memo + title.substr(i + word.size());
        }
        // Stepping over whole characters matters because a trail byte can equal a lead byte, and a
        // bytewise search could then match across two characters.
        i += cp932::isLeadByte(static_cast<unsigned char>(title[i])) ? 2 : 1;
    }
    return title;
}

std::string MemoPiece(std::string_view remarks)
{
    // '!' is 0x21, below the range of CP932 trail bytes, so a byte search cannot hit the middle of
    // a character. "a!bc!d" gives "bc" and the dots.
    const auto a = remarks.find('!');
    if (a == std::string_view::npos)
        return {};
    const auto b = remarks.find('!', a + 1);
    if (b == std::string_view::npos)
        return {};
    return std::string(remarks.substr(a + 1, b - a - 1)) + sj("・・・");
}

bool CountsAsReceived(char mark, char notReceived) { return mark != ' ' && mark != '\0' && mark != notReceived; }

std::string ApplyNoQsl(std::string qsl, std::string_view noQsl, std::string_view callsign, bool oneWay)
{
    qsl = cp932::padRight(qsl, 3);
    // A rule that does not start with a letter or digit is taken as switched off, and the padded
    // text goes back as it came.
    if (noQsl.empty() || !std::isalnum(static_cast<unsigned char>(noQsl[0])))
        return qsl;
    // The last '=' divides the prefixes from the mark; with nothing after it there is no mark to
    // set.
    const auto eq = noQsl.rfind('=');
    if (eq == std::string_view::npos || eq + 1 >= noQsl.size())
        return qsl;
    const char mark = noQsl[eq + 1];
    std::string_view list = noQsl.substr(0, eq);
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view prefix = list.substr(0, comma);
        // An empty item, as in "8J,,8K", would match any callsign as a prefix and is passed over.
        // With "8J,8K,1WAY=N", 8K1ABC fails on 8J, matches 8K and gets N as its second character.
        if (!prefix.empty() && ((oneWay && prefix == "1WAY") || callsign.substr(0, prefix.size()) == prefix)) {
            qsl[1] = mark;
            break;
        }
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return qsl;
}

DupWinLayout ParseDupWin(std::string_view text)
{
    DupWinLayout l;
    std::vector<std::string_view> parts;
    for (std::string_view s = text;;) {
        const auto c = s.find(',');
        parts.push_back(s.substr(0, c));
        if (c == std::string_view::npos)
            break;
        s.remove_prefix(c + 1);
    }
    // A field that is absent, empty or starts with no number gives the fallback. from_chars stops
    // at the first other character, so "64x" still reads as 64.
    const auto num = [&](std::size_t i, int fallback) {
        if (i >= parts.size())
            return fallback;
        int v = 0;
        const auto p = parts[i];
        const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
        return r.ec == std::errc() ? v : fallback;
    };
    l.Left = num(0, 8);
    l.Top = num(1, 9);
    l.Width = std::max(100, num(2, 800));
    l.Height = std::max(60, num(3, 360));
    // Column c is stored in field 3 + c, so columns 1 to 15 fill fields 4 to 18. Widths[0] is not
    // stored.
    for (std::size_t c = 1; c <= 15; ++c) {
        const int w = num(3 + c, 64);
        l.Widths[c] = w > 0 && w < 2000 ? w : 64;
    }
    // FormatDupWin() writes field 19 just for a reversed list, so its absence means oldest first.
    l.Reverse = parts.size() > 19 && parts[19] == "2";
    return l;
}

std::string FileSafeCallsign(std::string callsign)
{
    // '/' is never a trail byte in CP932: a byte replace is safe.
    std::replace(callsign.begin(), callsign.end(), '/', '-');
    return callsign;
}

int FindWatchLine(const std::vector<std::string>& lines, const std::string& key, bool byBase)
{
    // The key is brought to exactly 20 bytes, so a candidate has to have that length too to be
    // equal.
    const std::string want = cp932::padRight(key, 20).substr(0, 20);
    // The lines run from old to new, so searching backwards makes the newest match win.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const std::string& line = lines[std::size_t(i)];
        // Only the callsign is read until one matches.
        std::string call = line.substr(0, line.find(','));
        // A quoted callsign field may hold commas itself, so the plain cut at the first comma is
        // replaced by a full split.
        if (!call.empty() && call.front() == '"')
            call = SplitCommaText(line).front();
        // The cut falls on a character boundary and may leave 19 bytes; the padding below brings
        // that back to 20.
        call.resize(cp932::safeLength(call, 20));
        if ((byBase ? BaseCallsign(call) : cp932::padRight(call, 20)) == want)
            return i;
    }
    return -1;
}

void WatchLineToRecord(std::string_view line, QsoRecord& record)
{
    const std::vector<std::string> fields = SplitCommaText(line);
    QsoItems items;
    for (std::size_t i = 0; i < items.size() && i < fields.size(); ++i)
        items[i] = fields[i];
    FillQsoItems(record, items);
    long flags = fields.size() > 14 ? TextToInt(fields[14]) : 0;
    // A value outside 16 bits becomes 0 instead of wrapping: 65537 would otherwise set bit 0.
    record.Flags = std::uint16_t(flags >= 0 && flags <= 0xFFFF ? flags : 0);
}

std::string FormatDupWin(const DupWinLayout& l)
{
    std::string s = std::to_string(l.Left) + "," + std::to_string(l.Top) + "," + std::to_string(l.Width) + "," +
        std::to_string(l.Height);
    for (std::size_t c = 1; c <= 15; ++c)
        s += "," + std::to_string(l.Widths[c]);
    if (l.Reverse)
        s += ",2";
    return s;
}

} // namespace nubrix

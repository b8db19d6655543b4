/*
 * Turns log records, view rows, user-list entries and typed text into the strings and record
 * numbers a grid needs. Both column functions send the flag column through FlagLetters and, on
 * request, the date through withCentury. ParseJumpText makes a dateNumber in the form
 * FindRecordOnOrBefore takes, so a date jump runs through the two in turn. The user-list functions
 * first call seekUser, which leaves the found entry in the list's shared Rec; they must read it
 * before another seek replaces it.
 */
#include "core/MainWindowCells.h"

#include "core/Helpers.h"
#include "engine/Nubrix50.h"

#include <algorithm>
#include <cstring>

namespace nubrix {

namespace {

// A date starting "52" gets "19" in front and one starting "51" gets "20". Jump text uses another
// split, so the two must not be merged blindly.
std::string withCentury(std::string date)
{
    const long yy = TextToInt(date.substr(0, 2));
    return (yy > 51 ? "19" : "20") + date;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Makes the list's entry for callsign current; false when it holds none.
bool seekUser(UserListHandle& list, std::string_view callsign)
{
    if (list.Count < 0 || callsign.empty())
        return false;
    char key[13];
    PadCopy(key, callsign, 12);
    return User_Seek(&list, key) > 0;
}

bool isListSeparator(char c) { return c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

std::string FlagLetters(std::uint16_t flags)
{
    std::string s = "    ";
    const char letters[4] = {'D', 'C', '1', '2'};
    // The letters keep fixed places: flags 0x28 give "D 1 ", with blanks where 0x10 and 0x40 are
    // clear.
    for (int i = 0; i < 4; ++i)
        if (flags & (0x08u << i))
            s[static_cast<std::size_t>(i)] = letters[i];
    return s;
}

std::string QsoColumnText(const QsoRecord& record, int column, bool fourDigitYears)
{
    if (column == kFlagColumn)
        return FlagLetters(record.Flags);
    if (column < ItCall || column > ItRemarks2)
        return {};
    std::string text = ItemText(record, column);
    return column == ItDate && fourDigitYears ? withCentury(std::move(text)) : text;
}

std::string ViewRowColumnText(const ViewRow& row, int column, bool fourDigitYears)
{
    if (column == kFlagColumn)
        return FlagLetters(row.Flags);
    if (column < ItCall || column > ItRemarks2)
        return {};
    // Columns count from 1 and Items from 0; the range check above keeps the index valid.
    const std::string& text = row.Items[static_cast<std::size_t>(column - 1)];
    return column == ItDate && fourDigitYears ? withCentury(text) : text;
}

std::string RowCallsign(const QsoRecord& record)
{
    // The length is capped at 20 because a full field may have no terminator. Without a blank,
    // find gives npos and min falls back to n.
    const std::size_t n = strnlen(record.Call, 20);
    const std::string_view call(record.Call, n);
    return std::string(call.substr(0, std::min(call.find(' '), n)));
}

bool SelCallMatches(std::string_view selCall, std::string_view call)
{
    // An empty call must leave here, since trailing separators in the list produce a zero-length
    // piece that would match it.
    if (call.empty())
        return false;
    std::size_t i = 0;
    while (i < selCall.size()) {
        while (i < selCall.size() && isListSeparator(selCall[i]))
            ++i;
        std::size_t j = i;
        while (j < selCall.size() && !isListSeparator(selCall[j]))
            ++j;
        // Comparing lengths first stops a callsign from matching a longer one it begins, and keeps
        // std::equal inside the list.
        if (j - i == call.size() &&
            std::equal(call.begin(), call.end(), selCall.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char a, char b) { return upper(a) == upper(b); }))
            return true;
        i = j;
    }
    return false;
}

JumpTarget ParseJumpText(std::string_view text, int records)
{
    JumpTarget t;
    if (records < 1 || IsBlank(text))
        return t;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        t.kind = JumpTarget::Record;
        // With 500 records, "0" goes to record 1 and "900" to record 500.
        t.record = static_cast<int>(std::clamp<long>(TextToInt(text), 1, records));
        return t;
    }
    // Two-digit years split at 50 here, as the operator types them.
    const long yy = TextToInt(text.substr(0, slash));
    const long year = yy >= 50 ? 1900 + yy : 2000 + yy;
    const std::string_view rest = text.substr(slash + 1);
    const long month = TextToInt(rest);
    const std::size_t second = rest.find('/');
    t.kind = JumpTarget::Date;
    // "24/05" becomes 202405, and "24/05/17" goes on to 20240517.
    t.dateNumber = year * 100 + month;
    if (second != std::string_view::npos)
        t.dateNumber = t.dateNumber * 100 + TextToInt(rest.substr(second + 1));
    return t;
}

int FindRecordOnOrBefore(LogBlock& block, long dateNumber)
{
    // Reads just the six date bytes of each record. The records need not be in date order: the
    // highest-numbered match wins, and a failed read ends the search with 1.
    for (int n = block.RecordCount(); n >= 1; --n) {
        unsigned char stamp[6];
        if (dbf_read2(&block.QsoDbf, n, stamp, 21, 6) != 0)
            break;
        if (CompareDateStamp(stamp, dateNumber))
            return n;
    }
    return 1;
}

std::string UserColumnText(UserListHandle& list, std::string_view callsign)
{
    if (!seekUser(list, callsign))
        return {};
    return static_cast<unsigned char>(list.Rec.Col5[0]) == 127 ? "nQSL" : "user";
}

std::string OwnUserEntryText(UserListHandle& list, std::string_view ownCallsign)
{
    const std::string_view call = ownCallsign.substr(0, std::min(ownCallsign.find(' '), ownCallsign.size()));
    if (!seekUser(list, call))
        return {};
    const UserListRecord& r = list.Rec;
    std::string name(r.Col2, strnlen(r.Col2, sizeof r.Col2));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // Special-event stations (8J .. 8N) are listed under their event name.
    const bool special = r.Col1[0] == '8' && r.Col1[1] >= 'J' && r.Col1[1] <= 'N';
    // The event name stays only when it is longer than six bytes; otherwise Col1 replaces it.
    if (!(special && name.size() > 6)) {
        std::string col1(r.Col1, strnlen(r.Col1, sizeof r.Col1));
        while (!col1.empty() && col1.back() == ' ')
            col1.pop_back();
        name = Han2ZenStr(col1.c_str());
    }
    return "User " + name;
}

} // namespace nubrix

// User lists: text files read whole at open, kept in three orders.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <time.h>

#include "engine/Engine.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace {

// One opened file. The rows stay in file order and the two position vectors sort them without
// moving them, so a position + 1 is also the record's input number. User_open fills all of it
// before the list enters the map; the other functions here only read it.
struct UserList {
    std::vector<nubrix::UserListRecord> rows;
    std::vector<std::uint32_t> byCall;   // positions into rows
    std::vector<std::uint32_t> byCode;
    std::string date; // the file's modification date, "yyyy/mm/dd"
    int flags = 0;    // HIDE=<n> of the title line
};

std::map<std::int32_t, std::unique_ptr<UserList>>& lists()
{
    static std::map<std::int32_t, std::unique_ptr<UserList>> m;
    return m;
}
// Ids start at 1 and only grow, so the zero that User_close leaves in a handle finds no list.
std::int32_t g_nextList = 1;

std::int32_t listId(const nubrix::UserListHandle& h)
{
    std::int32_t id;
    // The id sits in plain engine bytes, so it is copied out instead of read through a cast
    // pointer, which would raise alignment and aliasing questions.
    std::memcpy(&id, h.Engine1, 4);
    return id;
}

UserList* listOf(const nubrix::UserListHandle* h)
{
    if (!h)
        return nullptr;
    auto it = lists().find(listId(*h));
    return it == lists().end() ? nullptr : it->second.get();
}

// Fills exactly width bytes with no terminating NUL; the padded text must hold at least that many,
// since memcpy doesn't check.
void putColumn(char* dst, std::size_t width, const std::string& s)
{
    const std::string p = nubrix::cp932::padRight(s, width);
    std::memcpy(dst, p.data(), width);
}

std::string trimBlank(std::string s)
{
    // Trailing carriage returns go as well as blanks, but at the front only blanks do. Tabs stay
    // at both ends, so a line of tabs alone doesn't count as empty.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

std::vector<std::string> splitColumns(const std::string& line)
{
    // One tab anywhere makes the whole line tab-separated, and its commas are then plain text. A
    // separator at the end yields a last empty column: "a,b," gives "a", "b" and "".
    const char sep = line.find('\t') != std::string::npos ? '\t' : ',';
    std::vector<std::string> cols;
    std::size_t start = 0;
    for (;;) {
        // A comma inside a double-byte character is no separator.
        std::size_t end = start;
        while (end < line.size() && line[end] != sep) {
            end += nubrix::cp932::isLeadByte(static_cast<unsigned char>(line[end])) && end + 1 < line.size() ? 2 : 1;
        }
        cols.push_back(line.substr(start, std::min(end, line.size()) - start));
        if (end >= line.size())
            break;
        start = end + 1;
    }
    return cols;
}

// The part of a callsign that the short-callsign column holds.
std::string callKey(const char* key)
{
    // strnlen stops at a NUL within the 12 characters and never reads past them, so the key needs
    // no terminator.
    std::string s(key, strnlen(key, 12));   // callers pass 12 characters
    s = s.substr(0, s.find(' '));
    // The longest part between slashes wins, and the first of equally long ones: "JA1ABC/P" and
    // "VK9/JA1ABC" both give "JA1ABC". The result is then cut to the 7 bytes of Col1.
    if (s.find('/') != std::string::npos) {
        std::string best;
        std::stringstream ss(s);
        for (std::string part; std::getline(ss, part, '/');)
            if (part.size() > best.size())
                best = part;
        s = best;
    }
    return s.substr(0, 7);
}

// The handle's mark (offset 140, the panel colour of a hit) follows the
// record's byte 54: a digit, else a blank.
void setMark(nubrix::UserListHandle* h)
{
    const char c = reinterpret_cast<const char*>(&h->Rec)[54];
    h->Engine2[4] = static_cast<std::uint8_t>(c >= '0' && c <= '9' ? c : ' ');
}

// The input number of the record last read through a handle sits in its
// engine bytes after the list id.
void setInputNo(nubrix::UserListHandle* h, std::uint32_t n)
{
    std::memcpy(h->Engine1 + 4, &n, 4);
}

// "text<TAB>HIDE=<n>": the title and its display flags; a line without a
// tab is all title.
void splitTitle(std::string& title, int& flags)
{
    // Cleared first, so a title without a tab or without HIDE= leaves 0. "Club<TAB>HIDE=3" becomes
    // the title "Club" with flags 3.
    flags = 0;
    const std::size_t tab = title.find('\t');
    if (tab == std::string::npos)
        return;
    std::string rest = trimBlank(title.substr(tab + 1));
    title.resize(tab);
    if (rest.compare(0, 5, "HIDE=") == 0) {
        int v = 0;
        // The test on v ends the loop after the fourth significant digit, so v stays at 9999 or
        // less and can't overflow: "HIDE=12345" gives 1234.
        for (std::size_t i = 5; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && v < 1000; ++i)
            v = v * 10 + (rest[i] - '0');
        flags = v;
    }
}

// Gives the date in local time, or an empty string when stat fails. The remainders keep each
// number within its field, so the text fits the buffer.
std::string modificationDate(const char* path)
{
    struct stat st {};
    if (::stat(path, &st) != 0)
        return {};
    struct tm t {};
    localtime_r(&st.st_mtime, &t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", (t.tm_year + 1900) % 10000, (t.tm_mon + 1) % 100, t.tm_mday % 100);
    return buf;
}

} // namespace

namespace nubrix {

// setMark writes Engine2[4]; this stops the build if a change to the handle's layout moves that
// byte away from offset 140.
static_assert(offsetof(UserListHandle, Engine2) + 4 == 140);

extern "C" {

int User_open(NubrixNote, int, UserListHandle* h, const char* path)
{
    std::lock_guard<engine::EngineLock> g(engine::engineMutex());
    if (!h || !path)
        return kErrArgument;
    // Drops the list the handle may still hold. Its id is read from the handle, so the caller must
    // pass a zeroed or earlier used handle, not an uninitialised one. If the file then can't be
    // opened, the handle stays closed with Count -1. The engine lock is taken a second time
    // inside, so it has to be recursive.
    User_close(h);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return kErrOpen;
    auto list = std::make_unique<UserList>();
    std::string line, title;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first line is the title even when it is blank; blank lines are skipped only after
        // it.
        if (first) {
            title = line;
            first = false;
            continue;
        }
        if (trimBlank(line).empty())
            continue;
        const auto c = splitColumns(line);
        UserListRecord r;
        // Columns the line doesn't have stay blank rather than zero, so they sort and compare like
        // padded text.
        std::memset(&r, ' ', sizeof r);
        static const std::size_t widths[] = {7, 13, 7, 29, 55};
        char* cols[] = {r.Col1, r.Col2, r.Col3, r.Col4, r.Col5};
        // Columns past the fifth are ignored. The fifth keeps its leading blanks, the others are
        // trimmed.
        for (std::size_t k = 0; k < 5 && k < c.size(); ++k)
            putColumn(cols[k], widths[k], k == 4 ? c[k] : trimBlank(c[k]));
        list->rows.push_back(r);
    }
    const std::size_t n = list->rows.size();
    for (std::size_t i = 0; i < n; ++i) {
        list->byCall.push_back(std::uint32_t(i));
        list->byCode.push_back(std::uint32_t(i));
    }
    auto& rows = list->rows;
    // Stable, so rows with the same callsign keep file order and User_Seek lands on the one that
    // comes first in the file.
    std::stable_sort(list->byCall.begin(), list->byCall.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return std::memcmp(rows[a].Col1, rows[b].Col1, 7) < 0; });
    std::stable_sort(list->byCode.begin(), list->byCode.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return std::memcmp(rows[a].Col3, rows[b].Col3, 7) < 0; });
    splitTitle(title, list->flags);
    list->date = modificationDate(path);
    // The handle is filled only once the file has been read. Clearing it first also leaves the
    // input number 0 for a list without rows.
    std::memset(h, 0, sizeof *h);
    const std::int32_t id = g_nextList++;
    std::memcpy(h->Engine1, &id, 4);
    h->Count = std::int32_t(n);
    cp932::copyTo(h->Title, sizeof h->Title, title);
    cp932::copyTo(h->Path, sizeof h->Path, path);
    if (n) {
        h->Rec = rows[0];
        setInputNo(h, 1);
    }
    lists()[id] = std::move(list);
    return 0;
}

int User_close(UserListHandle* h)
{
    std::lock_guard<engine::EngineLock> g(engine::engineMutex());
    if (!h)
        return kErrArgument;
    // Frees the list, and with it the text that User_DateText returned. An id without a list
    // erases nothing.
    lists().erase(listId(*h));
    std::memset(h->Engine1, 0, sizeof h->Engine1);
    h->Count = -1;
    return 0;
}

int User_Seek(UserListHandle* h, const char* key)
{
    std::lock_guard<engine::EngineLock> g(engine::engineMutex());
    UserList* l = listOf(h);
    if (!l || !key)
        return 0;
    const std::string k = cp932::padRight(callKey(key), 7);
    // A blank key would otherwise match the rows whose first column is blank.
    if (k.find_first_not_of(' ') == std::string::npos)
        return 0;
    // Must compare the same 7 bytes as the sort in User_open, or the binary search misses rows.
    auto it = std::lower_bound(l->byCall.begin(), l->byCall.end(), k, [&](std::uint32_t r, const std::string& v) {
        return std::memcmp(l->rows[r].Col1, v.data(), 7) < 0;
    });
    if (it == l->byCall.end() || std::memcmp(l->rows[*it].Col1, k.data(), 7) != 0)
        return 0;
    h->Rec = l->rows[*it];
    setMark(h);
    setInputNo(h, *it + 1);
    // The 1-based position in callsign order, which User_Read takes with order 'C' to step on from
    // the hit. The input number in the handle is the place in the file instead. 0 means no hit,
    // and the handle's record is then unchanged.
    return int(it - l->byCall.begin()) + 1;
}

int User_Read(int order, int n, UserListHandle* h)
{
    std::lock_guard<engine::EngineLock> g(engine::engineMutex());
    UserList* l = listOf(h);
    if (!l)
        return kErrNotOpen;
    // n is 1-based in whichever order is asked for. The test for n < 1 comes first because a
    // negative n would turn into a huge unsigned number.
    if (n < 1 || std::size_t(n) > l->rows.size())
        return kErrNoRecord;
    const std::size_t i = std::size_t(n - 1);
    std::uint32_t row = std::uint32_t(i);
    switch (order) {
    case 'C':
    case 'c': row = l->byCall[i]; break;
    case 'J':
    case 'j': row = l->byCode[i]; break;
    // Other order values read in file order.
    default: break;
    }
    h->Rec = l->rows[row];
    setMark(h);
    setInputNo(h, row + 1);
    return 0;
}

const char* User_DateText(const UserListHandle* h)
{
    std::lock_guard<engine::EngineLock> g(engine::engineMutex());
    UserList* l = listOf(h);
    // The pointer leads into the list itself, so it holds only until the handle is closed or
    // opened again.
    return l ? l->date.c_str() : "";
}

int User_Flags(const UserListHandle* h)
{
    std::lock_guard<engine::EngineLock> g(engine::engineMutex());
    UserList* l = listOf(h);
    return l ? l->flags : 0;
}

int User_InputNo(const UserListHandle* h)
{
    // Reads only the handle, so it needs neither the list nor the lock; Count is -1 once the
    // handle is closed.
    if (!h || h->Count < 0)
        return 0;
    std::uint32_t n;
    std::memcpy(&n, h->Engine1 + 4, 4);
    return int(n);
}

} // extern "C"

} // namespace nubrix

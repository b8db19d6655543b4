// The user-list viewer's rules: callsigns, worked tests, narrowings, links.
#include "lookup/UserListViewerRules.h"

#include "core/CallKeys.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <QUrl>

#include <algorithm>

#include <cstring>

namespace nubrix {

// Turns user-list records and the log's callsign keys into the texts, row numbers and links that a
// list viewer shows, without any widgets. Record columns are fixed-width and need not end in a
// NUL, so they pass through one bounded reader that also cuts trailing blanks. The worked tests
// reduce log keys to base callsigns, and the narrowing walks a list by position until a read
// fails.
std::string ListColumn(const char* text, std::size_t n)
{
    return std::string(cp932::trimRight(std::string_view(text, strnlen(text, n))));
}

namespace {

std::string remarks(const UserListRecord& r)
{
    // A first byte of 127 is a marker and not text: it is skipped, and the width shrinks by one so
    // that the read still ends at the column's edge.
    const bool nqsl = static_cast<unsigned char>(r.Col5[0]) == 127;
    return ListColumn(r.Col5 + (nqsl ? 1 : 0), sizeof r.Col5 - (nqsl ? 1 : 0));
}

} // namespace

char NextListOrder(char order)
{
    // The orders run C, J, Z and back to C; an unknown order also lands on C.
    switch (order) {
    case kCallOrder: return kCodeOrder;
    case kCodeOrder: return kInputOrder;
    default: return kCallOrder;
    }
}

std::string ListOrderText(char order)
{
    switch (order) {
    case kCallOrder: return cp932::fromUtf8("[ｺｰﾙｻｲﾝ順]");
    case kCodeOrder: return cp932::fromUtf8("[JCC/G 順]");
    default: return cp932::fromUtf8("[入 力 順]");
    }
}

bool IsSpecialStation(const UserListRecord& r)
{
    return r.Col1[0] == '8' && r.Col1[1] >= 'J' && r.Col1[1] <= 'N' && std::memcmp(r.Col1, r.Col2, 4) == 0;
}

std::string ViewerCallsign(const UserListRecord& r, int list)
{
    if (list == 0 && IsSpecialStation(r))
        return ListColumn(r.Col2, sizeof r.Col2);
    return ListColumn(r.Col1, sizeof r.Col1);
}

std::string JoinedColumns(const UserListRecord& r)
{
    // An empty column still leaves its separating blank, so the five parts keep their order.
    return ListColumn(r.Col1, sizeof r.Col1) + " " + ListColumn(r.Col2, sizeof r.Col2) + " " + ListColumn(r.Col3, sizeof r.Col3) +
        " " + ListColumn(r.Col4, sizeof r.Col4) + " " + remarks(r);
}

bool HasWebAddress(const UserListRecord& r)
{
    const std::string t = remarks(r);
    return t.find("http:") != std::string::npos || t.find("https:") != std::string::npos;
}

namespace {

std::string baseOfKey(std::string_view key)
{
    return key.find('/') == std::string_view::npos ? std::string(key)
                                                   : std::string(cp932::trimRight(BaseCallsign(key)));
}

} // namespace

std::vector<int> QsosOfBaseCallsign(LogBlock& log, std::string_view callsign)
{
    std::vector<int> found;
    const std::string call(cp932::trimBlanks(callsign));
    if (call.empty())
        return found;
    // JA1AB/1 counts for JA1AB, JA1ABC does not.
    ForEachCallKeyHolding(log, call, [&](std::string_view key, int recno) {
        // Both tests must hold: the key contains the callsign, and its base equals it.
        if (key.find(call) != std::string_view::npos && baseOfKey(key) == call)
            found.push_back(recno);
    });
    return found;
}

std::unordered_set<std::string> WorkedCallsigns(LogBlock& log, const std::function<void(int)>& between)
{
    const std::vector<std::string> keys = DistinctCallKeys(log, between);
    // Keys with the same base fall together, so the set can end smaller than this bucket count.
    std::unordered_set<std::string> calls(keys.size());
    for (const std::string& key : keys)
        calls.insert(baseOfKey(key));
    return calls;
}

std::vector<int> NarrowList(UserListHandle& list, char order, const std::function<bool(const UserListRecord&)>& keep,
                            const std::function<void(int)>& progress)
{
    std::vector<int> rows;
    // The first non-zero answer ends the walk. The positions belong to this order only, and
    // list.Rec is left overwritten.
    for (int n = 1; User_Read(order, n, &list) == 0; ++n) {
        if (keep(list.Rec))
            rows.push_back(n);
        if (progress && n % 100 == 0)
            progress(n);
    }
    return rows;
}

std::string WebLinkOf(std::string_view remarksText)
{
    const std::string link = FindLinkInText(remarksText);
    // Strict parsing rejects a malformed address instead of repairing it. A mailto link has no
    // host, so only the web schemes must have one.
    const QUrl url(QString::fromLatin1(link.c_str()), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return {};
    if (scheme != QLatin1String("mailto") && url.host().isEmpty())
        return {};
    return link;
}

std::string ViewerCaption(std::string_view title, std::string_view date, std::string_view ownEntry)
{
    std::string t(title);
    // The width counts bytes: a 20-byte title gets 6 blanks, and one over 26 is not cut.
    if (t.size() < 26)
        t.append(26 - t.size(), ' ');
    std::string s = cp932::fromUtf8("　") + t + std::string(date);
    if (!ownEntry.empty())
        s += cp932::fromUtf8("（") + std::string(ownEntry) + cp932::fromUtf8("）");
    return s;
}

} // namespace nubrix

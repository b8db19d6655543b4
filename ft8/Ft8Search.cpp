// Message search of the FT8 link window.
#include "ft8/Ft8Search.h"

#include "platform/text/Wildcard.h"

namespace nubrix {

// Finds the next decode row whose quoted message item holds a search text, stepping through the
// list from the previous hit without wrapping round; the message is cut out of the row first, so
// times, reports and Before texts cannot match.
std::string_view Ft8RowMessage(std::string_view row)
{
    auto b = row.find("\",\"");
    if (b == std::string_view::npos)
        return {};
    b += 3;
    auto e = row.find("\",", b);
    return row.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
}

int FindFt8Message(const std::vector<std::string>& rows, const std::string& text, bool older, int lastHit)
{
    if (text.empty() || rows.empty())
        return -1;
    std::string pattern = text;
    const bool wild = wildcard::Normalise(pattern);
    const int n = static_cast<int>(rows.size());
    // With 200 rows a first older search starts at index 199; after a hit at 150 it goes on from
    // 149.
    int i = lastHit < 0 || lastHit >= n ? (older ? n - 1 : 0) : (older ? lastHit - 1 : lastHit + 1);
    for (; i >= 0 && i < n; i += older ? -1 : 1) {
        const std::string_view msg = Ft8RowMessage(rows[static_cast<std::size_t>(i)]);
        if (wild ? wildcard::Match(msg, pattern) : msg.find(text) != std::string_view::npos)
            return i;
    }
    return -1;
}

} // namespace nubrix

// The call memo's rules: kHz onto a frequency, taken rows, its layout.
#include "search/CallMemoRules.h"

#include "core/TextHelpers.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace nubrix {

// Merges typed kHz digits into a frequency, keeps the memo's row list at a fixed length, and
// converts the window layout to and from its comma-separated setting. The functions share no
// state. In MemoFrequency, "14.000" with "025" gives "14.025", and "7" with "012" gives "7.012",
// because the first blank or the end marks where the '.' goes.
std::string MemoFrequency(std::string_view freq, std::string_view khz, int width)
{
    khz = khz.substr(0, std::min<std::size_t>(khz.size(), 6));
    if (khz.empty() || !std::isdigit(static_cast<unsigned char>(khz[0])))
        return std::string(freq);
    if (cp932::trimBlanks(freq).empty())
        return std::string(freq);
    std::string f = cp932::padRight(freq, 16);
    if (const auto dot = f.find('.'); dot != std::string::npos) {
        f.resize(dot + 1);
    } else {
        f.resize(std::min(f.find(' '), f.size()));
        f += '.';
    }
    f += khz;
    return cp932::cut(f, std::size_t(std::max(0, width)));
}

void RemoveMemoRow(std::vector<MemoRow>& rows, std::size_t taken)
{
    if (taken >= rows.size())
        return;
    rows.erase(rows.begin() + std::ptrdiff_t(taken));
    rows.push_back({});
}

MemoLayout ParseMemoLayout(std::string_view text)
{
    const std::vector<std::string> f = SplitCommaText(text);
    MemoLayout l;
    // A missing or empty field takes the default, while text that is no number reads as 0 through
    // atoi.
    auto at = [&](std::size_t i, int def) { return i < f.size() && !f[i].empty() ? std::atoi(f[i].c_str()) : def; };
    l.left = at(0, l.left);
    l.top = at(1, l.top);
    l.width = at(2, l.width);
    l.height = at(3, l.height);
    for (std::size_t c = 0; c < 3; ++c) {
        const int w = at(4 + c, 0);
        // A missing width arrives here as 0, so the column defaults of MemoLayout never survive
        // parsing.
        l.columns[c] = w < 8 ? 64 : w;
    }
    return l;
}

std::string FormatMemoLayout(const MemoLayout& l)
{
    std::string s = std::to_string(l.left) + "," + std::to_string(l.top) + "," + std::to_string(l.width) + "," +
        std::to_string(l.height);
    for (int w : l.columns)
        s += "," + std::to_string(w);
    return s;
}

} // namespace nubrix

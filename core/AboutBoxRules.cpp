/*
 * Finds the release date and the download link in a fetched page by searching for fixed marks,
 * without parsing HTML. The button handler first passes the page to UpdatePageDate and its result
 * to UpdateResultText, and on the next click takes UpdateLink's result to UpdateFileName. A mark
 * that is not found gives nullopt, which the caller must test.
 */
#include "core/AboutBoxRules.h"

#include "online/HttpText.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"

namespace nubrix {

namespace {

// Every line end becomes CR LF, so the search offset in UpdatePageDate counts two bytes for each,
// whatever the page uses.
std::string normalised(std::string_view page)
{
    std::string out;
    out.reserve(page.size());
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\r') {
            out += "\r\n";
            if (i + 1 < page.size() && page[i + 1] == '\n')
                ++i;
        } else if (page[i] == '\n') {
            out += "\r\n";
        } else {
            out += page[i];
        }
    }
    return out;
}

} // namespace

std::optional<std::string> UpdatePageDate(std::string_view raw)
{
    const std::string page = normalised(raw);
    for (const std::string& mark : {cp932::fromUtf8("（20"), std::string("(20")}) {
        const std::size_t at = FindSjis(page, mark, 100);
        // Stepping back 2 from the end of the mark lands on "20", whether the bracket takes one
        // byte or two.
        if (at != std::string::npos)
            return cp932::cut(std::string_view(page).substr(at + mark.size() - 2), 10);
    }
    return std::nullopt;
}

std::string UpdateResultText(std::string_view build, std::string_view page)
{
    const std::string title = kProductTitle;
    // Comparing as text works because year, month and day come in that order with leading zeros:
    // "2026/01/16" is less than "2026/02/01".
    if (build < page)
        return title + cp932::fromUtf8("最新バージョンが見つかりました！\r　Build：") + std::string(page) +
            cp932::fromUtf8(" を発見！");
    return title + cp932::fromUtf8("最新版は見つかりませんでした。\r　Build：") + std::string(page) +
        cp932::fromUtf8(" がありました。");
}

std::optional<std::string> UpdateLink(std::string_view page)
{
    const std::size_t at = page.find("\"soft/");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string link = cp932::cut(page.substr(at + 1), 30);
    if (const std::size_t end = link.find("\">"); end != std::string::npos)
        link.resize(end);
    return link;
}

std::optional<std::string> UpdateFileName(std::string_view link)
{
    const std::size_t slash = link.find_last_of("/\\");
    std::string name = cp932::cut(slash == std::string_view::npos ? link : link.substr(slash + 1), 16);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return name;
}

} // namespace nubrix

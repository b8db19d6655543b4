#pragma once
// The update check's rules without a window: the release date and the
// download link in the web site's page, and the result line. Texts are
// CP932 bytes.
#include <optional>
#include <string>
#include <string_view>

namespace nubrix {

inline constexpr const char* kBuildDate = "2026/01/16";

// The 10 characters from "20" after the first "（20" at byte 100 or later,
// else after the first "(20" there; none without either.
std::optional<std::string> UpdatePageDate(std::string_view page);
// "%s最新バージョンが見つかりました！..." or "%s最新版は見つかりませんでした。..."
std::string UpdateResultText(std::string_view buildDate, std::string_view pageDate);
// The link after the first quote followed by "soft/": 30 characters, cut
// before the next quote followed by ">".
std::optional<std::string> UpdateLink(std::string_view page);
// The file name for a link: its last path part, at most 16 characters;
// none when that is empty, "." or "..".
std::optional<std::string> UpdateFileName(std::string_view link);

} // namespace nubrix

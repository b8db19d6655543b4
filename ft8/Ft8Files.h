#pragma once
// Files the FT8 link follows: names found whatever their case (WSJT-X on
// Linux writes ALL.TXT), and the tail of the decode file.
#include <QString>

#include <optional>
#include <string>

namespace nubrix {

// The path of the entry in path's folder whose name equals path's name
// ignoring case; path itself when there is none.
QString ResolveIgnoringCase(const QString& path);

// The decode file's last bytes: at most kDecodeTail from the end, starting
// after the first line feed when the file is longer. Nothing when the file
// cannot be read or the tail holds no line feed.
constexpr qint64 kDecodeTail = 66590;
std::optional<std::string> ReadDecodeTail(const QString& path, qint64 size);

} // namespace nubrix

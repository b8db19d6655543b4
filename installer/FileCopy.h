#pragma once
// File operations of the installer: a copy that never leaves a half-written
// destination, and the coarse modification times it compares.
#include <QString>
#include <cstdint>

namespace nubrix {

// Copies source over destination: the bytes go to a temporary file beside
// the destination, which takes the source's permissions and modification
// time and is then renamed over it. On failure the old destination is
// untouched and the temporary file is gone. A destination that is a
// symbolic link is replaced by the file, the link's target left alone.
bool CopyFileReplacing(const QString& source, const QString& destination);

// The modification time in units of two seconds (the resolution the
// installer compares at); 0 for a missing file or a folder.
std::int64_t CoarseFileTime(const QString& path);

// True when a file or link of that name exists (a dangling link included).
bool PathExists(const QString& path);

} // namespace nubrix

#pragma once
// Whole-file replacement that never leaves a half-written file behind.
#include <QString>
#include <string_view>

namespace nubrix {

// Replaces the file at path with data. The bytes go to a temporary file in
// the same folder which is flushed and renamed over the old one, so a crash
// or a full disk leaves either the old file or the new one. A replaced file
// keeps its permissions. On failure the old file is untouched, the temporary
// file is removed and error (when given) says why. A file that cannot be
// written (no write permission, or no write bit at all) is a failure even
// where its folder would allow the rename. A symbolic link is followed: the
// file it names is replaced and the link stays.
// durable = false skips the flushes to disk (the rename still keeps readers
// from ever seeing a torn file); for data that is cheap to lose.
bool writeFileAtomic(const QString& path, std::string_view data, QString* error = nullptr,
                     bool durable = true);

} // namespace nubrix

#pragma once
// The mirror database without widgets: a second copy of the QSO data file in
// another folder, opened as its own engine table and kept level with the
// data. Every copy goes to a temporary file beside the mirror and is renamed
// over it, so a crash leaves the old mirror whole.
#include "core/SaveRules.h"
#include "engine/LogRecords.h"

#include <functional>
#include <string>

namespace nubrix {

// The folder (CP932 as set) followed by the QSO data file's name; empty when
// no folder is set.
std::string MirrorPathFor(const std::string& folder, const std::string& qsoPath);
// The same file: the same device and inode, or (where either is missing)
// the same path once "." and ".." are resolved.
bool SameFile(const std::string& a, const std::string& b);

// Copies the QSO data file (made durable first) over the mirror and opens
// the result into mirror. progress, when given, gets the per cent done.
// False on any failed read or write: the old mirror is left as it was and
// mirror stays closed.
bool CopyQsoFileToMirror(LogBlock& log, DbfHandle& mirror, const std::string& mirrorPath,
                         const std::function<void(int)>& progress = {});

struct MirrorPlace {
    LogBlock* Log = nullptr;
    DbfHandle* Mirror = nullptr;
    bool* On = nullptr; // the mirror setting
    std::string Path; // MirrorPathFor
    SaveNotify Notify; // messages; a question's answer is its button code
    std::function<void(int)> Progress; // per cent, -1 hides the bar
};

// Opens or creates the mirror and brings it level with the data. At start-up
// (fromSettings false) nothing happens while the setting is off; from the
// settings dialog the data is copied over it unasked. Returns the setting
// afterwards.
bool OpenMirror(MirrorPlace& place, bool fromSettings);

} // namespace nubrix

#pragma once
// Special folders and the per-user settings path.
#include "platform/HostFolders.h"

#include <QString>

namespace nubrix {

// The program's path with its extension replaced by ext (appended when the
// name has none): ".../nubrixw" -> ".../nubrixw.ini".
QString ProgramPathWithExt(const QString& ext);

// The per-user application-data folder (~/.config when none is set) +
// "Nubrix/" (created when missing) + the program's file name with the
// extension ".ini". Never empty, even when the folder cannot be made.
QString GetUserIniPath();

} // namespace nubrix

#pragma once
// Wires the backup tools into the main window's commands and its exit.

namespace nubrix {

void RegisterBackupTools();

} // namespace nubrix

#pragma once
// Whether the main program runs: it holds the lock of each data folder it
// has open (platform/Locks.h), a file in the lock folder whose name starts
// with the program's path, and answers on the command socket of its data
// folder (platform/CopyData.h).
#include <QString>

namespace nubrix {

// The main program at programPath holds a data lock now.
bool MainProgramRunning(const QString& programPath);
// Some main program of that file name, in any folder, holds one.
bool AnyMainProgramRunning(const QString& programFileName);

} // namespace nubrix

#pragma once
// The program block: the main window first, then the windows that start
// with it, the message loop, and the end in reverse order.
#include "core/Loging.h"

#include <functional>
#include <memory>

namespace nubrix {

// Windows of the start list that live above core or are not built yet.
// Their modules set these at start-up (app/); an empty hook does nothing.
// Each releaser runs before the main window goes, while its stores live.
inline std::function<void()> CreateFormQTH, ReleaseFormQTH;    // QSOs of an area code
inline std::function<void()> CreateForm2, ReleaseForm2;        // ten rows along an index
inline std::function<void()> CreatePrt_Box, ReleasePrt_Box;    // print progress box
inline std::function<void()> CreateForm5, ReleaseForm5;        // callsign memo pad
inline std::function<void()> CreateForm11, ReleaseForm11;      // the Rig/Ant table
inline std::function<void()> CreateWildx1, ReleaseWildx1;      // suffix search

// The main window and the windows of the start list that this build has,
// or null when the start failed (the main window is then gone again).
std::unique_ptr<TZvkin> StartNubrixw(StartOptions options);
// Releases the start list's windows, then the main window.
void EndNubrixw(std::unique_ptr<TZvkin> main);
// The whole run; returns the exit code.
int Nubrixw(StartOptions options);

} // namespace nubrix

#pragma once
// The program block: the main window first, then the windows that start
// with it, the message loop, and the end in reverse order.
#include "core/Loging.h"

#include <memory>

namespace nubrix {

// The main window and the windows of the start list that this build has,
// or null when the start failed (the main window is then gone again).
std::unique_ptr<TZvkin> StartNubrixw(StartOptions options);
// Releases the start list's windows, then the main window.
void EndNubrixw(std::unique_ptr<TZvkin> main);
// The whole run; returns the exit code.
int Nubrixw(StartOptions options);

} // namespace nubrix

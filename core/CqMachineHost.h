#pragma once
// The CQ machine joined to the program: the main window's menu shows it, the
// rig window keys PTT for it, and the main window ends its call before the
// rig ports close.
namespace nubrix {

class CqMachine;

// Fills MainWindow::ShowCqMachine; the window is made on first use.
void RegisterCqMachine();
// The window when it has been made, else null.
CqMachine* TheCqMachine();
// Ends a call under way, PTT off (the main window closing).
void AbortCqMachine();
// Frees the window (the main window's end).
void ReleaseCqMachine();

} // namespace nubrix

#pragma once
// The program block: the main window first, then the windows that start
// with it, the message loop, and the end in reverse order.
#include "core/MainWindow.h"
#include "core/PrintProgressBox.h"

#include <functional>
#include <memory>

class QTranslator;

namespace nubrix {

// Windows of the start list that live above core. Their modules set these
// at start-up (app/); an empty hook does nothing. The print box is core's own.
// Each releaser runs before the main window goes, while its stores live.
inline std::function<void()> CreateAreaQsoList, ReleaseAreaQsoList; // QSOs of an area code
inline std::function<void()> CreateIndexList, ReleaseIndexList; // ten rows along an index
inline std::function<void()> CreatePrintProgressBox = [] { CreateThePrintProgressBox(TheMainWindow); },
                             ReleasePrintProgressBox = [] { ReleaseThePrintProgressBox(); }; // print progress box
inline std::function<void()> CreateCallMemo, ReleaseCallMemo; // callsign memo pad
inline std::function<void()> CreateRigAntTable, ReleaseRigAntTable; // the Rig/Ant table
inline std::function<void()> CreateSuffixSearch, ReleaseSuffixSearch; // suffix search

// The main window and the windows of the start list that this build has,
// or null when the start failed (the main window is then gone again).
std::unique_ptr<MainWindow> StartProgram(StartOptions options);
// Releases the start list's windows, then the main window.
void EndProgram(std::unique_ptr<MainWindow> main);
// Qt's own texts (standard buttons, file dialogs) in Japanese, from the
// translations Qt installs, owned by the application; null when they are
// not there.
QTranslator* LoadQtTranslations();
// The whole run; returns the exit code.
int RunProgram(StartOptions options);

} // namespace nubrix

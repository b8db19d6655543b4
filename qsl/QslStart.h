#pragma once
// The QSL windows that the program block makes at start-up: today the
// Rig/Ant table, made once and kept for the whole run.
namespace nubrix {

class TForm11;

// The Rig/Ant table window while it exists.
extern TForm11* Form11;

// Sets the program block's hooks for the QSL windows.
void RegisterQslWindows();

} // namespace nubrix

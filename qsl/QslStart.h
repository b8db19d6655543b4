#pragma once
// The QSL windows that the program block makes at start-up: today the
// Rig/Ant table, made once and kept for the whole run.
namespace nubrix {

class RigAntTable;

// The Rig/Ant table window while it exists.
extern RigAntTable* TheRigAntTable;

// Sets the program block's hooks for the QSL windows.
void RegisterQslWindows();

} // namespace nubrix

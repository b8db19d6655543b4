#pragma once
// Hooks the two settings dialogs into the main window's and the input
// windows' commands.
namespace nubrix {

void RegisterSettingsDialogs();

} // namespace nubrix

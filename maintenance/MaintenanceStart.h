#pragma once
// Hooks the log maintenance windows into the main window's commands.
namespace nubrix {

void RegisterMaintenanceTools();

} // namespace nubrix

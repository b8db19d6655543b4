#pragma once
// The installer program's run: the mode from the command line, then the
// install wizard, the two uninstall stages or the copy for another
// callsign. The result is the program's exit status.
#include <QString>
#include <QStringList>

namespace nubrix {

class Installer;
class InstallerUi;

// ownPath: the running installer's file.
int RunInstaller(const QStringList& arguments, const QString& ownPath);

// Uninstall stage 1: asks, copies the installer into a private temporary
// folder and starts the copy on stage 2. True when stage 2 was started.
bool StartUninstallStage2(Installer& installer, InstallerUi& ui);

// The prefix of the private temporary folders of stage 2.
inline constexpr const char* kStage2FolderPrefix = "nubrix-uninstall-";

} // namespace nubrix

#pragma once
// The installer's state for one run and its work without windows: the
// setup state, installing entry by entry, shortcuts and the uninstall entry,
// the uninstall walk and the copy for another callsign. Every question goes
// through InstallerUi.
#include "installer/SetupInf.h"

#include <QString>
#include <cstdint>
#include <functional>

namespace nubrix {

class InstallerUi;

inline constexpr const char* kShortName = "Vemox NUBRIX";
inline constexpr const char* kFolderName = "Nubrix";
inline constexpr int kShortcutMenu = 2;
inline constexpr int kShortcutDesktop = 4;

enum class ShortcutKind { Programs, Desktop, Startup };

// Exit statuses of the copy for another callsign.
inline constexpr int kCopyDone = 0;
inline constexpr int kCopyIncomplete = 1; // a file or the shortcut was not made
inline constexpr int kCopyBadArgument = 2;
inline constexpr int kCopyRefused = 3; // the folder holds another installation or QSO data

class Installer {
public:
    // setupPath: the installer's own file; its folder holds the files to
    // install and the list of them (the same name plus ".inf").
    Installer(InstallerUi& ui, const QString& setupPath);

    QString SetupPath, SetupFolder, SetupName, SetupInfPath;
    QString InstallFolder; // always ends with '/'
    int ShortcutFlags = kShortcutMenu | kShortcutDesktop;
    bool ErrorFlag = false;
    bool DeleteAll = false; // no more file questions in the uninstall walk
    SetupInf Inf;

    // Seams: free bytes at a path, whether the main program at a path runs,
    // whether any main program of a file name runs.
    std::function<std::uint64_t(const QString&)> FreeBytes;
    std::function<bool(const QString&)> ProgramRunning;
    std::function<bool(const QString&)> AnyProgramRunning;

    // The default folder ($HOME/Nubrix/), else the previous installation's
    // folder and shortcut flags from the uninstall entry; reads the list.
    void LoadSetupState();
    int FileCount() const { return static_cast<int>(Inf.Install.size()); }
    int GroupCount() const { return static_cast<int>(Inf.Group.size()); }

    // The folder page's Next: checks and tries the folder text, asks about
    // low space; true takes it as InstallFolder.
    bool AcceptFolder(const QString& text);

    // The copy page's steps 0 .. FileCount() + 3 (StepCount() of them).
    int StepCount() const { return FileCount() + 4; }
    void RunStep(int step);

    // Entry -1 is the installer, 0 its list, 1.. the [Install] entries.
    InstallEntry Entry(int n) const;
    bool InstallEntryNumber(int n);
    bool InstallOneFile(const InstallEntry& e);

    // Creates or removes the shortcuts of one kind; name and target as the
    // copy mode sets them (empty: the product's and [Group] entry 1's).
    bool UpdateShortcuts(ShortcutKind kind, bool remove, const QString& name = {}, const QString& target = {});
    bool WriteUninstallKey();
    bool RemoveUninstallKey();

    // The uninstall of InstallFolder; true when everything went.
    bool UninstallAll();
    bool DeleteFolderTree(const QString& folder);
    bool DeleteOneFile(const QString& path);

    // The copy for another callsign; one of the kCopy* statuses.
    int CopyForCallsign(const QString& argument);

    // The main program's path in a folder ([Install] entry 1's destination).
    QString MainProgramIn(const QString& folder) const;

private:
    bool deleteTree(const QString& folder, bool& cancelled);
    InstallerUi& ui_;
};

// The uninstall entry's text: the installer's path in double quotes, " /r "
// and the shortcut flags.
QString UninstallString(const QString& installFolder, const QString& setupName, int flags);
// Reads it back: the folder (ending in '/') and the flags (below 2: both
// shortcuts); false when it holds no path.
bool ParseUninstallString(const QString& text, QString& folder, int& flags);

// The registry key of the uninstall entry and the main program's settings tree.
inline constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nubrix";
inline constexpr const char* kSettingsKey = "Software\\NUBRIX";

} // namespace nubrix

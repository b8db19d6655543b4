#pragma once
// The desktop's side of shortcuts: freedesktop desktop entries, the
// "Vemox NUBRIX" menu (a .directory file and a merged .menu file) and the
// folders they live in.
#include <QString>
#include <QStringList>

namespace nubrix {

// $XDG_DATA_HOME/applications/ ; the folder `xdg-user-dir DESKTOP` names
// (its user-dirs.dirs read here); $XDG_CONFIG_HOME/autostart/. Each ends
// with '/'.
QString ApplicationsFolder();
QString DesktopFolder();
QString AutostartFolder();
// The menu's own files.
QString MenuDirectoryFile(); // $XDG_DATA_HOME/desktop-directories/vemox-nubrix.directory
QString MenuMergeFile(); // $XDG_CONFIG_HOME/menus/applications-merged/vemox-nubrix.menu
// The sub-folder of the applications folder that holds the menu's entries.
QString MenuEntriesFolder(); // ApplicationsFolder() + "vemox-nubrix/"
// The uninstall entry's desktop file.
QString UninstallEntryFile(); // ApplicationsFolder() + "vemox-nubrix-uninstall.desktop"

inline constexpr const char* kMenuCategory = "X-Vemox-NUBRIX";

// One argument of an Exec line, quoted where the freedesktop rules for Exec
// want it, then escaped as a string value.
QString ExecArgument(const QString& arg);

struct DesktopEntry {
    QString Name;
    QString Program; // absolute path; an executable gets Exec, anything else a link
    QStringList Arguments;
    QString WorkingFolder;
    bool InMenu = false; // in the "Vemox NUBRIX" menu
};
QString DesktopEntryText(const DesktopEntry& e);

// Writes text to path (the folders created); true when it is there.
bool WriteTextFile(const QString& path, const QString& text, bool executable = false);

// The menu's .directory and .menu files.
bool WriteMenuFiles();
bool RemoveMenuFiles();

// A file name for a shortcut name: characters a file name cannot hold
// ('/', NUL) become '_'.
QString ShortcutFileName(const QString& name);

} // namespace nubrix

// The installer's shortcuts: menu entries, the desktop and autostart.
#include "installer/Installer.h"

#include "installer/DesktopEntries.h"
#include "installer/FolderRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nubrix {

namespace {

// Creates and removes the launcher files of each shortcut kind. The program menu gets one numbered
// file per [Group] entry; the desktop, autostart and any shortcut with its own target get a single
// file named after the shortcut. Both ways read InstallFolder and the loaded list, so these must
// be set first. A launcher is written only if its program exists, so the files have to be
// installed before.
QString folderOf(ShortcutKind kind)
{
    switch (kind) {
    case ShortcutKind::Programs: return ApplicationsFolder();
    case ShortcutKind::Desktop: return DesktopFolder();
    case ShortcutKind::Startup: return AutostartFolder();
    }
    return {};
}

bool removeFile(const QString& path) { return !QFileInfo::exists(path) || QFile::remove(path); }

} // namespace

bool Installer::UpdateShortcuts(ShortcutKind kind, bool remove, const QString& name, const QString& target)
{
    // A given target belongs to a single shortcut, so it bypasses the [Group] list even for the
    // program menu.
    if (kind == ShortcutKind::Programs && GroupCount() > 0 && target.isEmpty()) {
        const QString folder = MenuEntriesFolder();
        if (remove) {
            bool ok = true;
            // Removes whatever files lie in the folder instead of counting entries, so launchers
            // left from a longer earlier list go too. The rmdir below works only once the folder
            // is empty.
            for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                ok = QFile::remove(folder + f) && ok;
            ok = (!QFileInfo::exists(folder) || QDir().rmdir(folder)) && ok;
            return RemoveMenuFiles() && ok;
        }
        bool ok = WriteMenuFiles();
        for (int i = 0; i < GroupCount(); ++i) {
            const GroupEntry g = ParseGroupEntry(Inf.Group[static_cast<std::size_t>(i)]);
            const auto rel = PathInsideFolder(g.Target);
            DesktopEntry e;
            e.Name = g.Name;
            e.Program = rel ? InstallFolder + *rel : QString();
            if (!g.Arguments.isEmpty())
                e.Arguments = g.Arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            e.WorkingFolder = InstallFolder;
            e.InMenu = true;
            // A bad entry fails the result but not the rest. Files keep their entry's number: if
            // entry 2 is missing, 1.desktop and 3.desktop are written.
            if (!rel || !QFileInfo::exists(e.Program)) {
                ok = false;
                continue;
            }
            ok = WriteTextFile(folder + QString::number(i + 1) + QStringLiteral(".desktop"), DesktopEntryText(e)) && ok;
        }
        return ok;
    }

    const QString folder = folderOf(kind);
    if (folder.isEmpty())
        return false;
    const QString file =
        folder + ShortcutFileName(name.isEmpty() ? QString::fromLatin1(kShortName) : name) + QStringLiteral(".desktop");
    // Removal comes before the target is looked at, because UninstallAll calls this after the
    // program has been deleted.
    if (remove)
        return removeFile(file);

    DesktopEntry e;
    e.Name = name.isEmpty() ? QString::fromLatin1(kShortName) : name;
    if (!target.isEmpty()) {
        e.Program = target;
    } else if (GroupCount() > 0) {
        const GroupEntry g = ParseGroupEntry(Inf.Group.front());
        if (const auto rel = PathInsideFolder(g.Target))
            e.Program = InstallFolder + *rel;
        // Arguments are split at blanks alone; quotes do not hold words together.
        if (!g.Arguments.isEmpty())
            e.Arguments = g.Arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    e.WorkingFolder = target.isEmpty() ? InstallFolder : QFileInfo(target).absolutePath() + QLatin1Char('/');
    // A shortcut is made only to a file that is there.
    if (e.Program.isEmpty() || !QFileInfo::exists(e.Program))
        return false;
    // Desktops start only launchers marked executable.
    return WriteTextFile(file, DesktopEntryText(e), kind == ShortcutKind::Desktop);
}

} // namespace nubrix

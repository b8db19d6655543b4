// The copy for another callsign: a second installation in a new folder
// with a desktop shortcut named after the callsign.
#include "installer/Installer.h"

#include "installer/CommandLine.h"
#include "installer/FileCopy.h"
#include "installer/FolderRules.h"
#include "installer/InstallerUi.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFileInfo>

namespace nubrix {

namespace {

// Builds a second installation from the files of an existing one. The argument is split and
// checked first, then the target folder is refused if it is already in use, and only after that is
// anything created. The entries of the install list are copied one by one, and a failed one lowers
// the result without stopping the rest. The desktop shortcut comes last.
inline constexpr int kCopiedEntries = 199;

// Another operator's installation or log is never written over.
bool holdsAnotherInstallation(const QString& folder, const QString& program)
{
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    if (PathExists(folder + program))
        return true;
    for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Matches the last suffix in either case, so LOG.QDB counts. Only files directly in the
        // folder are looked at, not those in sub-folders.
        if (QFileInfo(f).suffix().compare(QLatin1String("qdb"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

int Installer::CopyForCallsign(const QString& argument)
{
    const CopyTarget t = SplitCopyArgument(argument);
    if (!t.Complete)
        return kCopyBadArgument;
    const QString folder = FolderWithSlash(t.Folder);
    const auto program = PathInsideFolder(t.Program);
    if (!IsValidInstallFolder(folder) || !program)
        return kCopyBadArgument;
    if (holdsAnotherInstallation(folder, *program))
        return kCopyRefused;
    // Makes just the last level, so the parent folder must already exist.
    if (const auto problem = CreateFolderLevel(folder)) {
        ui_.Message(FolderProblemText(*problem), QString::fromLatin1(kProductTitle), MB_ICONERROR);
        return kCopyIncomplete;
    }
    bool ok = true;
    for (int n = 1; n <= std::min(FileCount(), kCopiedEntries); ++n) {
        const InstallEntry e = Entry(n);
        if (e.Source.isEmpty())
            continue; // a deletion: nothing to copy
        const auto rel = PathInsideFolder(e.Destination);
        if (!rel) {
            ok = false;
            continue;
        }
        bool made = true;
        // Creates the sub-folders from the outside in: for a/b/c.txt first a/, then a/b/. The
        // first failure ends the loop and the file is not copied.
        for (qsizetype i = rel->indexOf(QLatin1Char('/')); made && i >= 0; i = rel->indexOf(QLatin1Char('/'), i + 1))
            made = !CreateFolderLevel(folder + rel->left(i + 1));
        // The source is read under its destination name, because SetupFolder is here expected to
        // have the installed layout. With ok at the end, the copy is still tried after an earlier
        // failure.
        ok = made && CopyFileReplacing(SetupFolder + *rel, folder + *rel) && ok;
    }
    ok = UpdateShortcuts(ShortcutKind::Desktop, false, t.Name, folder + *program) && ok;
    return ok ? kCopyDone : kCopyIncomplete;
}

} // namespace nubrix

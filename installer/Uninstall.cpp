// The uninstall: the installed files, the walk through what is left of the
// folder (asking file by file), the settings tree, the entry and shortcuts.
#include "installer/Installer.h"

#include "installer/FileCopy.h"
#include "installer/InstallerUi.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace nubrix {

using registry::Hive;
using registry::RegKey;

namespace {

// Deletes an installation in a fixed order: settings, listed files, whatever else lies in the
// folder, then the uninstall entry and shortcuts. Listed files go without a question, while the
// folder walk asks about the others until the operator chooses to delete all. This helper does the
// actual unlinking and reports a path that is already gone as success, so an uninstall that
// stopped halfway can be repeated. DeleteOneFile adds the message for a failure.
bool unlinkQuiet(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    if (::lstat(native.constData(), &st) != 0)
        return true;
    // A file without write permission goes as well (its folder decides).
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(native.constData(), (st.st_mode & 07777) | S_IWUSR);
    return ::unlink(native.constData()) == 0;
}

} // namespace

bool Installer::DeleteOneFile(const QString& path)
{
    if (unlinkQuiet(path))
        return true;
    ui_.Message(path + QStringLiteral("の削除に失敗しました。このファイルをスキップして処理を続行します。"),
                QString::fromLatin1(kProductTitle), MB_ICONERROR);
    return false;
}

bool Installer::DeleteFolderTree(const QString& folder)
{
    bool cancelled = false;
    return deleteTree(folder, cancelled);
}

bool Installer::deleteTree(const QString& folder, bool& cancelled)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Hidden and system entries are listed too, as any left over would make the final rmdir fail.
    // Without NoDotAndDotDot the walk would climb into the parent folder.
    QStringList names =
        QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QString path = base + name;
        struct stat st { };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // A link is an entry of its own: removed, never walked through.
        if (S_ISDIR(st.st_mode)) {
            // Subfolders are emptied first, and one that fails or is cancelled ends the walk in
            // all folders above it.
            if (!deleteTree(path + QLatin1Char('/'), cancelled))
                return false;
            continue;
        }
        const QString suffix = QFileInfo(name).suffix();
        // Files ending in .gid go without a question, in upper or lower case.
        if (!DeleteAll && suffix.compare(QLatin1String("gid"), Qt::CaseInsensitive) != 0) {
            QString text = path + QStringLiteral(" ←このファイルも削除していいですか？");
            if (suffix.compare(QLatin1String("qdb"), Qt::CaseInsensitive) == 0)
                text += QStringLiteral("（※QSOデータです！！）");
            switch (ui_.AskDeleteFile(text)) {
            case InstallerUi::FileAnswer::Yes: break;
            // DeleteAll is a member, so the answer holds for the remaining files in every folder
            // of the walk.
            case InstallerUi::FileAnswer::DeleteAll: DeleteAll = true; break;
            case InstallerUi::FileAnswer::No: continue;
            case InstallerUi::FileAnswer::Cancel: cancelled = true; return false;
            }
        }
        DeleteOneFile(path);
    }
    if (cancelled)
        return false;
    // rmdir takes only an empty folder, so a file kept with No also keeps its folder and leads to
    // this message. A folder that does not exist counts as done.
    if (QFileInfo::exists(base) && ::rmdir(QFile::encodeName(base).constData()) != 0) {
        ui_.Message(base + QStringLiteral(" - フォルダの削除に失敗しました"), QString::fromLatin1(kProductTitle),
                    MB_ICONERROR);
        return false;
    }
    return true;
}

bool Installer::UninstallAll()
{
    RegKey::deleteTree(Hive::CurrentUser, kSettingsKey);
    bool ok = true;
    // Counts down so that the main program (1) comes before the list (0) and the installer (-1).
    // If the main program cannot be deleted, the early return leaves those two and the uninstall
    // entry in place for another try.
    for (int n = FileCount(); n >= -1; --n) {
        const auto rel = PathInsideFolder(Entry(n).Destination);
        if (!rel)
            continue;
        const QString path = InstallFolder + *rel;
        if (n != 1) {
            ok = DeleteOneFile(path) && ok;
            continue;
        }
        // Here a running program's file could be removed under it, so a
        // running main program counts as a file that cannot be deleted.
        if (ProgramRunning(path) || !unlinkQuiet(path)) {
            ui_.Message(path + QStringLiteral(" の削除に失敗しました。") + QLatin1String(kProductTitle) +
                            QStringLiteral(" を終了して、もう一度アンインストールをやり直してください。"),
                        QString::fromLatin1(kProductTitle), MB_ICONERROR);
            return false;
        }
    }
    // The result covers the files and the folder; the outcome of removing the entry and shortcuts
    // below does not enter it.
    ok = DeleteFolderTree(InstallFolder) && ok;
    RemoveUninstallKey();
    UpdateShortcuts(ShortcutKind::Programs, true);
    UpdateShortcuts(ShortcutKind::Desktop, true);
    UpdateShortcuts(ShortcutKind::Startup, true);
    return ok;
}

} // namespace nubrix

// The installer's state: where it runs from, where it installs to, the
// folder page's checks, the copy page's steps and the uninstall entry.
#include "installer/Installer.h"

#include "installer/DesktopEntries.h"
#include "installer/FolderRules.h"
#include "installer/InstallerUi.h"
#include "installer/RunningCheck.h"
#include "platform/MessageBox.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFileInfo>

namespace nubrix {

using registry::Hive;
using registry::RegKey;

// Derives the installer's paths from its own file and keeps the state that the wizard, the copy
// steps and the uninstall share. The constructor sets defaults, LoadSetupState overrides them from
// an earlier installation and reads the list, and AcceptFolder may then replace the folder.
// RunStep relies on that folder and list, and collects failures in ErrorFlag instead of stopping.
// Its last step writes the uninstall entry, which a later run parses back into the folder and
// shortcut flags.
Installer::Installer(InstallerUi& ui, const QString& setupPath)
    : FreeBytes(FreeBytesAt), ProgramRunning(MainProgramRunning), AnyProgramRunning(AnyMainProgramRunning), ui_(ui)
{
    const QFileInfo fi(setupPath);
    SetupPath = fi.absoluteFilePath();
    SetupFolder = fi.absolutePath() + QLatin1Char('/');
    SetupName = fi.fileName();
    SetupInfPath = SetupFolder + SetupName + QStringLiteral(".inf");
    InstallFolder = QDir::homePath() + QLatin1Char('/') + QLatin1String(kFolderName) + QLatin1Char('/');
}

void Installer::LoadSetupState()
{
    const RegKey key = RegKey::open(Hive::LocalMachine, kUninstallKey);
    if (key.isOpen()) {
        if (const auto text = key.readValue("UninstallString")) {
            QString folder;
            int flags = 0;
            // Folder and flags go through local variables, so text without a path leaves the
            // constructor's defaults in place.
            if (ParseUninstallString(fromCp932(*text), folder, flags)) {
                InstallFolder = folder;
                ShortcutFlags = flags;
            }
        }
    }
    Inf = ReadSetupInf(SetupInfPath);
}

// InstallFolder is assigned at the very end, so each refusal leaves the earlier choice untouched.
// The space question appears only below the limit, and any answer but Yes keeps the operator on
// the page.
bool Installer::AcceptFolder(const QString& text)
{
    const QString folder = FolderWithSlash(text);
    if (!IsValidInstallFolder(folder)) {
        ui_.Message(QStringLiteral("「C:\\Nubrix」のように、ドライブ名も含めた正しいパス名を指定してください。"),
                    QString::fromLatin1(kProductTitle), MB_ICONERROR);
        return false;
    }
    if (!QFileInfo(folder).isDir()) {
        if (const auto problem = CreateFolderLevels(folder)) {
            ui_.Message(FolderProblemText(*problem), QString::fromLatin1(kProductTitle), MB_ICONERROR);
            return false;
        }
        // Only a try: the copy page makes it for good.
        QDir().rmdir(folder);
    }
    const std::uint64_t free = FreeBytes(folder);
    if (free < kLowSpaceBytes &&
        ui_.Message(LowSpaceQuestion(free), QString::fromLatin1(kProductTitle), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    InstallFolder = folder;
    return true;
}

void Installer::RunStep(int step)
{
    if (step == 0) {
        if (const auto problem = CreateFolderLevels(InstallFolder)) {
            ui_.Message(FolderProblemText(*problem), QString::fromLatin1(kProductTitle), MB_ICONERROR);
            ErrorFlag = true;
        }
    } else if (step <= FileCount() + 2) {
        // Steps are shifted by two against entry numbers. With 5 entries, step 1 installs entry -1
        // (the installer), step 2 entry 0 (its list), step 7 entry 5, and step 8 makes the
        // shortcuts.
        if (!InstallEntryNumber(step - 2))
            ErrorFlag = true;
    } else if (step == FileCount() + 3) {
        bool ok = true;
        // The call stands before "&& ok" so that a failed shortcut does not keep the following
        // ones or the uninstall entry from being made.
        if (ShortcutFlags & kShortcutMenu)
            ok = UpdateShortcuts(ShortcutKind::Programs, false) && ok;
        if (ShortcutFlags & kShortcutDesktop)
            ok = UpdateShortcuts(ShortcutKind::Desktop, false) && ok;
        ok = WriteUninstallKey() && ok;
        // A shortcut or uninstall entry that could not be made is an error too.
        if (!ok)
            ErrorFlag = true;
    }
}

InstallEntry Installer::Entry(int n) const
{
    if (n == -1)
        return {SetupName, SetupName};
    if (n == 0) {
        const QString inf = QFileInfo(SetupInfPath).fileName();
        return {inf, inf};
    }
    // Numbers outside the list give an empty entry. PathInsideFolder rejects its empty
    // destination, so callers need no range check of their own.
    if (n < 1 || n > FileCount())
        return {};
    return ParseInstallEntry(Inf.Install[static_cast<std::size_t>(n - 1)]);
}

// Empty when the list has no entry 1 or its destination leads out of the folder; callers must test
// for that.
QString Installer::MainProgramIn(const QString& folder) const
{
    const auto rel = PathInsideFolder(Entry(1).Destination);
    return rel ? FolderWithSlash(folder) + *rel : QString();
}

QString UninstallString(const QString& installFolder, const QString& setupName, int flags)
{
    return QLatin1Char('"') + installFolder + setupName + QStringLiteral("\" /r ") + QString::number(flags);
}

// Splits text such as "/home/u/Nubrix/setup" /r 6, quotes included, into the folder
// /home/u/Nubrix/ and the flags 6. Without quotes the path ends at the first blank, so a folder
// with blanks needs them. The outputs are not touched when the path holds no slash.
bool ParseUninstallString(const QString& text, QString& folder, int& flags)
{
    QString path, rest;
    if (text.startsWith(QLatin1Char('"'))) {
        const qsizetype end = text.indexOf(QLatin1Char('"'), 1);
        path = end < 0 ? text.mid(1) : text.mid(1, end - 1);
        rest = end < 0 ? QString() : text.mid(end + 1);
    } else {
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        path = blank < 0 ? text : text.left(blank);
        rest = blank < 0 ? QString() : text.mid(blank);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    folder = path.left(slash + 1);
    // The number after the switch: "/r 6".
    flags = 0;
    const qsizetype sw = rest.indexOf(QLatin1Char('/'));
    if (sw >= 0) {
        qsizetype i = sw + 1;
        while (i < rest.size() && rest.at(i).isLetter())
            ++i;
        while (i < rest.size() && rest.at(i) == QLatin1Char(' '))
            ++i;
        // The bound ends reading after at most six significant digits, which keeps the int from
        // overflowing.
        while (i < rest.size() && rest.at(i).isDigit() && flags < 100000)
            flags = flags * 10 + rest.at(i++).digitValue();
    }
    // The shortcut bits are 2 and 4, so a missing number, 0 or 1 names neither and becomes 2 | 4 =
    // 6.
    if (flags < 2)
        flags = kShortcutMenu | kShortcutDesktop;
    return true;
}

// Records the uninstall twice, in the registry and as a menu entry, both with the same command and
// flags. The path is InstallFolder plus SetupName, where entry -1 puts the installer. The menu
// entry is attempted even if the registry failed.
bool Installer::WriteUninstallKey()
{
    const RegKey key = RegKey::create(Hive::LocalMachine, kUninstallKey);
    bool ok = key.isOpen() && key.writeValue("DisplayName", kShortName) &&
        key.writeValue("UninstallString", toCp932(UninstallString(InstallFolder, SetupName, ShortcutFlags)));
    DesktopEntry e;
    e.Name = QStringLiteral("Vemox NUBRIX をアンインストール");
    e.Program = InstallFolder + SetupName;
    e.Arguments = {QStringLiteral("/r"), QString::number(ShortcutFlags)};
    e.WorkingFolder = InstallFolder;
    e.InMenu = true;
    ok = WriteMenuFiles() && ok;
    return WriteTextFile(UninstallEntryFile(), DesktopEntryText(e)) && ok;
}

// Tries all three removals whatever the earlier results. An entry file that is already gone counts
// as removed.
bool Installer::RemoveUninstallKey()
{
    bool ok = RegKey::deleteTree(Hive::LocalMachine, kUninstallKey);
    const QString entry = UninstallEntryFile();
    ok = (!QFileInfo::exists(entry) || QFile::remove(entry)) && ok;
    return RemoveMenuFiles() && ok;
}

} // namespace nubrix

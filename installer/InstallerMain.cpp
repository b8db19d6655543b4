// The installer program's modes.
#include "installer/InstallerMain.h"

#include "installer/CommandLine.h"
#include "installer/DialogUi.h"
#include "installer/FileCopy.h"
#include "installer/FolderRules.h"
#include "installer/InstallWizard.h"
#include "installer/Installer.h"
#include "installer/UninstallDialog.h"
#include "platform/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdlib>

namespace nubrix {

namespace {

// Runs the program in the mode given by the command line and turns the outcome into the exit
// status. Copy mode reads just the file list, while the other modes load the setup state into one
// Installer first. Uninstalling takes two processes: the first starts a copy of the installer in a
// temporary folder, and that copy deletes the installation and then itself. Installing waits until
// the main program has ended, asks for consent and hands over to the wizard.
const QString kUninstallFailed = QStringLiteral("アンインストールに失敗しました。手動で削除してください。");

// The welcome and disclaimer before the wizard.
QString welcomeText(const QString& version)
{
    return QLatin1String(kProductTitle) + QLatin1Char(' ') + version +
        QStringLiteral(" をインストールします。\r\r"
                       "このソフトウェアの使用によって生じたいかなる損害についても、作者は責任を負いません。\r\r"
                       "インストールを続けますか？");
}

// Stage 2 runs only on a folder that holds an installation: never on the
// root or the home folder, and only where the installer's list lies.
bool isInstallation(const Installer& inst)
{
    return IsValidInstallFolder(inst.InstallFolder) && QDir(inst.InstallFolder) != QDir::home() &&
        QFileInfo::exists(inst.SetupInfPath);
}

// A stage-2 copy in its private temporary folder removes itself at the end.
void removeOwnCopy(const QString& ownPath)
{
    const QFileInfo fi(ownPath);
    const QFileInfo folder(fi.absolutePath());
    // Both conditions must hold before anything is deleted: the folder name has the stage 2 prefix
    // and the folder lies directly in the temporary folder. A program started on stage 2 from
    // elsewhere keeps its file.
    if (!folder.fileName().startsWith(QLatin1String(kStage2FolderPrefix)) ||
        QDir(folder.absolutePath()) != QDir(QDir::tempPath()))
        return;
    QFile::remove(fi.absoluteFilePath());
    QDir().rmdir(folder.absoluteFilePath());
}

} // namespace

bool StartUninstallStage2(Installer& inst, InstallerUi& ui)
{
    if (ui.Message(QLatin1String(kProductTitle) + QStringLiteral(" を削除します。"), QLatin1String(kShortName),
                   MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2 | MB_TOPMOST) != IDOK)
        return false;
    // mkdtemp needs a template ending in six X and writes the chosen name over them, hence a
    // modifiable byte array that is decoded again below.
    QByteArray tmpl =
        QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kStage2FolderPrefix)) + "XXXXXX";
    bool started = false;
    if (::mkdtemp(tmpl.data())) {
        const QString folder = QFile::decodeName(tmpl) + QLatin1Char('/');
        const QString copy = folder + inst.SetupName;
        // Stage 2 is given the original installer's path, because its own path no longer tells
        // where the installation lies.
        started = CopyFileReplacing(inst.SetupPath, copy) &&
            QProcess::startDetached(copy, {QStringLiteral("x"), inst.SetupPath}, folder);
        if (!started) {
            QFile::remove(copy);
            QDir().rmdir(folder);
        }
    }
    if (!started)
        ui.Message(kUninstallFailed, QString(), MB_ICONERROR);
    return started;
}

int RunInstaller(const QStringList& arguments, const QString& ownPath)
{
    const InstallerCommand cmd = ParseInstallerCommand(arguments);
    DialogUi ui;
    const bool stage2 = cmd.Mode == InstallerMode::UninstallStage2;
    // With the path from the argument, SetupFolder on stage 2 is the installation folder and not
    // the temporary one.
    Installer inst(ui, stage2 ? cmd.Argument : ownPath);

    if (cmd.Mode == InstallerMode::Copy) {
        inst.Inf = ReadSetupInf(inst.SetupInfPath);
        return inst.CopyForCallsign(cmd.Argument);
    }
    inst.LoadSetupState();

    if (cmd.Mode == InstallerMode::UninstallStage1)
        return StartUninstallStage2(inst, ui) ? 0 : 1;

    if (stage2) {
        // Replaces the folder that LoadSetupState may have taken from the uninstall entry, so the
        // deletion stays with the installer that was started.
        inst.InstallFolder = inst.SetupFolder;
        int status = 1;
        if (!isInstallation(inst)) {
            ui.Message(kUninstallFailed, QString(), MB_ICONERROR);
        } else {
            UninstallDialog dialog(inst, ui.Unattended());
            dialog.exec();
            status = dialog.Succeeded() ? 0 : 1;
        }
        removeOwnCopy(ownPath);
        return status;
    }

    const QString program = QFileInfo(inst.MainProgramIn(inst.InstallFolder)).fileName();
    // OK checks again and Cancel gives up. Without a usable [Install] entry 1 there is no name to
    // look for, and the loop is skipped.
    while (!program.isEmpty() && inst.AnyProgramRunning(program)) {
        if (ui.Message(QStringLiteral("インストールできません！\r\rVemox NUBRIX/Win を終了させてください！"), QString(),
                       MB_OKCANCEL | MB_ICONWARNING | MB_TOPMOST) == IDCANCEL)
            return 1;
    }
    if (ui.Message(welcomeText(cmd.Version), InstallTitle(cmd.Version), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return 1;
    InstallWizard wizard(inst, cmd.Version);
    if (wizard.exec() != QDialog::Accepted)
        return 1;
    return inst.ErrorFlag ? 1 : 0;
}

} // namespace nubrix

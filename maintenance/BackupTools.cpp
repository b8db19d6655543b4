// The backup's host over the main window, the open log and the main store.
#include "maintenance/BackupTools.h"

#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/MainWindow.h"
#include "core/SettingsStore.h"
#include "engine/Nubrix50.h"
#include "maintenance/BackupHost.h"
#include "maintenance/BackupWindow.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace nubrix {

namespace {

// Answers the backup dialog's requests from the running program: the global LOG, the main window
// with its two settings stores, and the environment settings. RegisterBackupTools puts two
// handlers into MainWindow; each call creates a host, passes it to RunBackupDialog and drops it
// afterwards, so the host carries nothing from one run to the next. The settings methods check
// that the window and its store exist, and otherwise return the default or do nothing.
class MainBackupHost : public BackupHost {
public:
    LogBlock& Log() override { return LOG; }
    bool LogIsOpen() const override { return TheMainWindow && TheMainWindow->LogOpen(); }
    void CloseLog() override
    {
        // Grid drawing is switched off before the engine closes the log, so that no repaint reads
        // from a closed table.
        if (TheMainWindow)
            TheMainWindow->EnableGridDrawing(false);
        NubrixClose(&LOG, 0);
    }
    bool ReopenLog() override
    {
        if (!TheMainWindow)
            return false;
        TheMainWindow->R21Click(false);
        // The click handler's outcome is read from the window's state, not from a return value.
        if (TheMainWindow->LogOpen())
            return true;
        // Nothing can go on without the log.
        TheMainWindow->close();
        return false;
    }
    QString ReadSetting(const char* key, const QString& def) override
    {
        if (!TheMainWindow || !TheMainWindow->MainIni)
            return def;
        // The store works in CP932 bytes, so the default is encoded on the way in and the answer
        // decoded on the way out.
        return fromCp932(TheMainWindow->MainIni->ReadString("BackUp", key, toCp932(def)));
    }
    void WriteSetting(const char* key, const QString& value) override
    {
        if (TheMainWindow && TheMainWindow->MainIni)
            TheMainWindow->MainIni->WriteString("BackUp", key, toCp932(value));
    }
    void SaveSettingsFiles() override
    {
        if (!TheMainWindow)
            return;
        if (TheMainWindow->MainIni)
            TheMainWindow->MainIni->UpdateFile();
        if (TheMainWindow->InputIni)
            TheMainWindow->InputIni->UpdateFile();
    }
    QStringList SettingsFiles() override
    {
        QStringList files;
        if (!TheMainWindow)
            return files;
        if (TheMainWindow->MainIni) {
            files << TheMainWindow->MainIni->FileName;
            files << fromCp932(TheMainWindow->MainIni->ReadString("QSL", "RigAnt", ""));
        }
        if (TheMainWindow->InputIni)
            files << TheMainWindow->InputIni->FileName;
        files << QFileInfo(TheMainWindow->Options().ProgramPath).dir().filePath(QStringLiteral("Pivlo.ini"));
        QStringList existing;
        for (const QString& f : files) {
            // Empty paths, missing files and paths already listed are dropped, so a file named by
            // two settings is backed up once; paths are compared as exact text.
            if (!f.isEmpty() && QFileInfo(f).isFile() && !existing.contains(f))
                existing << f;
        }
        return existing;
    }
    QString MirrorFolder() override
    {
        const QString mirror = fromCp932(TheEnvSettings.QDB2);
        if (mirror.isEmpty())
            return {};
        // QDB2 may name a folder or a file; for anything that is not an existing folder the parent
        // path is returned.
        return QFileInfo(mirror).isDir() ? mirror : QFileInfo(mirror).path();
    }
    QString DefaultBackupFolder() override { return BackupFolder; }
    bool MayEndProgram() override { return !TheMainWindow || TheMainWindow->InputWindowsCloseQuery(); }
    bool ChooseFolder(const QString& title, QString& folder) override { return BrowseForFolder(title, folder); }
    QString ChooseFile(const QString& title, const QString& folder, const QString& filter,
                       const QString& defaultSuffix) override
    {
        QFileDialog dialog(TheMainWindow, title, folder, filter);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(defaultSuffix);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }
};

} // namespace

void RegisterBackupTools()
{
    MainWindow::ShowBackupWindow = [](int mode) {
        MainBackupHost host;
        return BackupWindow::RunBackupDialog(host, mode);
    };
    MainWindow::ExitBackup = [] {
        MainBackupHost host;
        // Mode 2 runs without showing the dialog and returns false, so the result is not used.
        BackupWindow::RunBackupDialog(host, 2);
    };
}

} // namespace nubrix

#pragma once
// The backup dialog (also the restore dialog) and the backups run without it:
// plain copies, zip and 7z archives, the exit backup, restores.
#include <QDateTime>
#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace nubrix {

class BackupHost;
class BackupBanner;

class BackupWindow : public QDialog {
    Q_OBJECT
public:
    // mode > 0: the backup dialog; 0: the restore dialog.
    BackupWindow(BackupHost& host, int mode, QWidget* parent = nullptr);
    ~BackupWindow() override;

    // 1 backup dialog, 0 restore dialog, 4 quick zip, 2 exit backup, 3 quick
    // copy; true when data was restored (the program then ends).
    static bool RunBackupDialog(BackupHost& host, int mode);
    // The local clock; tests fix it.
    static inline std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    bool CopyQuickBackup();
    bool CopyBackup(bool backup);
    // kind 1 dialog, 4 quick, 8 exit.
    bool ArchiveBackup(int kind);
    bool RestoreFromArchive();
    QString LastArchive() const { return lastArchive_; }
    bool Restored() const { return restored_; }

    void Button1Click();
    bool FormCloseQuery();
    void Speed1Click();
    void Speed2Click(bool fromDblBack = false);
    void BakBtn0Click();
    void EndBakClick();
    void DblBackClick();
    // The exit backup's steps after the archive (mode 2).
    void ExitBackupCopies();

    QRadioButton *BakBtn1 = nullptr, *BakBtn2 = nullptr, *R1 = nullptr, *R2 = nullptr, *R3 = nullptr;
    QCheckBox *Check1 = nullptr, *EndBak = nullptr, *DblBack = nullptr;
    QGroupBox* Group1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QToolButton *Speed1 = nullptr, *Speed2 = nullptr;
    QSpinBox* Spin1 = nullptr;
    QPushButton *Button1 = nullptr, *BitBtn1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetupBackupMode(int flags, int kept);
    void SetupRestoreMode();
    // A copy of the data (or the archive's data entry) beside the data,
    // proven a QSO table, put in its place; the log stays closed on success.
    bool RestoreFrom(const QString& source, bool fromArchive);
    QStringList BackupSources();

    BackupHost& host_;
    bool backupMode_ = true;
    bool restored_ = false;
    bool showing_ = false;
    QString lastArchive_;
    BackupBanner* banner_ = nullptr;
};

} // namespace nubrix

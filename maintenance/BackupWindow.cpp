// The backup and restore dialog and its workers.
#include "maintenance/BackupWindow.h"

#include "core/FileHelpers.h"
#include "engine/Nubrix50.h"
#include "maintenance/BackupBanner.h"
#include "maintenance/BackupHost.h"
#include "maintenance/BackupRules.h"
#include "platform/Archive.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <memory>

namespace nubrix {

// Backs up the open log as an archive or as plain copies, and restores it from either.
// RunBackupDialog is the entry: it builds the window, whose controls hold the options read from
// the settings, and then either shows it or runs one job directly on the hidden form. The jobs
// read their options from those controls, so the setup must run first even when nothing is shown.
// Jobs that need the log closed close it through the host and, apart from a successful restore
// over the data, reopen it before reporting. A restore prepares and tests a temporary file before
// the live data is touched.
extern unsigned char LogBusy;

namespace {

// 64 MiB of the data's disk that an extraction has to leave free.
constexpr qint64 kRestoreMargin = 64LL << 20;
const QString kRestoreTitle = QStringLiteral("QSOデータのリストア");
const QString kNoQsoData = QStringLiteral("QSOデータが入っていません！");

QString fixedPath(const char* text, std::size_t size)
{
    // The path sits in a fixed char array; strnlen stops at the array's end even when the text
    // fills it without a terminating zero.
    return QFile::decodeName(QByteArray(text, int(strnlen(text, size))));
}

QString dataFileOf(LogBlock& log) { return fixedPath(log.QsoPath, sizeof log.QsoPath); }

QString withoutSuffix(const QString& path)
{
    // completeBaseName cuts just the last suffix. The result serves as a message title, not as a
    // path to open.
    const QFileInfo fi(path);
    return QDir(fi.path()).filePath(fi.completeBaseName());
}

// Lets windows repaint during a long job while clicks and keys wait, so the operator cannot start
// a second job in the middle of one.
void pump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The table a restore would put in place: opened by the engine alone.
bool IsQsoTable(const QString& path)
{
    auto probe = std::make_unique<LogBlock>();
    // The engine gets a zeroed block of its own, so the open log's block is not touched by the
    // probe. It must be closed again with the same mode, or the file would stay open while it is
    // moved or replaced.
    std::memset(probe.get(), 0, sizeof(LogBlock));
    const QByteArray native = QFile::encodeName(path);
    if (NubrixOpen(nullptr, probe.get(), native.constData(), 2) != 0)
        return false;
    NubrixClose(probe.get(), 2);
    return true;
}

// The record count of a closed table, read by the engine alone; 0 when it
// does not open.
int ClosedRecordCount(const QString& path)
{
    auto probe = std::make_unique<LogBlock>();
    std::memset(probe.get(), 0, sizeof(LogBlock));
    const QByteArray native = QFile::encodeName(path);
    if (NubrixOpen(nullptr, probe.get(), native.constData(), 2) != 0)
        return 0;
    const int records = probe->RecordCount();
    NubrixClose(probe.get(), 2);
    return records;
}

// A name beside the data no other run uses; a leftover of a cut run goes.
QString restoreTempFor(const QString& dataFile)
{
    // The temporary file lies in the data's own folder, so moving it into place does not have to
    // cross file systems. A file left there by an earlier run is removed first.
    const QString temp = QFileInfo(dataFile).dir().filePath(QStringLiteral("~restore.qdb.tmp"));
    QFile::remove(temp);
    return temp;
}

} // namespace

// Mode 0 builds the restore form, a higher mode the backup form. The controls are created first,
// then connected, then filled from the settings. The handlers listen to clicked, which setChecked
// does not emit, so filling the controls starts no handler and opens no folder chooser.
BackupWindow::BackupWindow(BackupHost& host, int mode, QWidget* parent)
    : QDialog(parent), host_(host), backupMode_(mode > 0)
{
    setObjectName(QStringLiteral("BackupWindow"));
    auto* top = new QVBoxLayout(this);
    auto* kind = new QHBoxLayout;
    BakBtn2 = new QRadioButton(QStringLiteral("QSOデータをコピーする"), this);
    BakBtn2->setObjectName(QStringLiteral("BakBtn2"));
    BakBtn2->setProperty("Tag", 3);
    BakBtn1 = new QRadioButton(QStringLiteral("圧縮バックアップ"), this);
    BakBtn1->setObjectName(QStringLiteral("BakBtn1"));
    // BakBtn0Click tells the two buttons apart by this Tag: 4 stands for the compressed backup, 3
    // for the plain copy.
    BakBtn1->setProperty("Tag", 4);
    kind->addWidget(BakBtn2);
    kind->addWidget(BakBtn1);
    top->addLayout(kind);

    Group1 = new QGroupBox(this);
    Group1->setObjectName(QStringLiteral("Group1"));
    auto* group = new QHBoxLayout(Group1);
    // The three formats have Group1 as parent, which makes them an exclusive set apart from
    // BakBtn1 and BakBtn2; with one common parent, choosing a format would clear the kind of
    // backup.
    R1 = new QRadioButton(QStringLiteral("ZIP速度優先"), Group1);
    R2 = new QRadioButton(QStringLiteral("7-ZIP"), Group1);
    R3 = new QRadioButton(QStringLiteral("ZIP"), Group1);
    R1->setObjectName(QStringLiteral("R1"));
    R2->setObjectName(QStringLiteral("R2"));
    R3->setObjectName(QStringLiteral("R3"));
    group->addWidget(R1);
    group->addWidget(R2);
    group->addWidget(R3);
    top->addWidget(Group1);

    Check1 = new QCheckBox(QStringLiteral("設定ファイルも"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check1->setToolTip(QStringLiteral("INIファイルもバックアップ"));
    EndBak = new QCheckBox(QStringLiteral("終了時に圧縮バックアップ"), this);
    EndBak->setObjectName(QStringLiteral("EndBak"));
    DblBack = new QCheckBox(QStringLiteral("↑を２回実行"), this);
    DblBack->setObjectName(QStringLiteral("DblBack"));
    top->addWidget(Check1);
    top->addWidget(EndBak);
    top->addWidget(DblBack);

    auto* folders = new QGridLayout;
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Speed1 = new QToolButton(this);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    Speed1->setText(QStringLiteral("フォルダ"));
    Speed2 = new QToolButton(this);
    Speed2->setObjectName(QStringLiteral("Speed2"));
    Speed2->setText(QStringLiteral("フォルダ"));
    folders->addWidget(Speed1, 0, 0);
    folders->addWidget(Label1, 0, 1);
    folders->addWidget(Speed2, 1, 0);
    folders->addWidget(Label2, 1, 1);
    top->addLayout(folders);

    auto* bottom = new QHBoxLayout;
    Label3 = new QLabel(QStringLiteral("バックアップの保存数："), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Spin1 = new QSpinBox(this);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    // The same limits as ClampKeptCount, so a value from the settings is shown unchanged.
    Spin1->setRange(5, 100);
    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("閉じる"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bottom->addWidget(Label3);
    bottom->addWidget(Spin1);
    bottom->addStretch();
    bottom->addWidget(Button1);
    bottom->addWidget(BitBtn1);
    top->addLayout(bottom);

    connect(Button1, &QPushButton::clicked, this, &BackupWindow::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::close);
    connect(Speed1, &QToolButton::clicked, this, &BackupWindow::Speed1Click);
    connect(Speed2, &QToolButton::clicked, this, [this] { Speed2Click(false); });
    connect(BakBtn1, &QRadioButton::clicked, this, &BackupWindow::BakBtn0Click);
    connect(BakBtn2, &QRadioButton::clicked, this, &BackupWindow::BakBtn0Click);
    connect(EndBak, &QCheckBox::clicked, this, &BackupWindow::EndBakClick);
    connect(DblBack, &QCheckBox::clicked, this, &BackupWindow::DblBackClick);

    const BackupSettingsXY xy = ParseBackupXY(host_.ReadSetting("XY", QString()));
    move(xy.Left, xy.Top);
    if (backupMode_)
        SetupBackupMode(xy.Flags, xy.Kept);
    else
        SetupRestoreMode();
    Speed1->setToolTip(Label1->text());
    Label2->setText(host_.ReadSetting("Dbl", QStringLiteral("C:\\")));
    Speed2->setToolTip(Label2->text());
}

// The banner has no parent widget, so it is deleted here. It therefore stays on screen until the
// whole exit run ends, copies included.
BackupWindow::~BackupWindow() { delete banner_; }

void BackupWindow::SetupBackupMode(int flags, int kept)
{
    setWindowTitle(QStringLiteral("QSOデータのバックアップ"));
    SetHelpContext(this, 9);
    // The settings are written out before any backup job of this form can run, so that an archive
    // which includes their files holds the current values.
    host_.SaveSettingsFiles();
    R1->setChecked(flags & kBakZipFast);
    R2->setChecked(flags & kBak7z);
    R3->setChecked(flags & kBakZipNormal);
    BakBtn1->setChecked(flags & kBakCompressed);
    BakBtn2->setChecked(!(flags & kBakCompressed));
    Check1->setChecked(flags & kBakSettings);
    EndBak->setChecked(flags & kBakAtExit);
    DblBack->setEnabled(flags & kBakAtExit);
    DblBack->setChecked(flags & kBakTwice);
    // Label2 and Speed2 follow the kBakTwice bit alone; the label's text is set by the constructor
    // after this method returns.
    Label2->setVisible(flags & kBakTwice);
    Speed2->setEnabled(flags & kBakTwice);
    Button1->setText(QStringLiteral("開始(&G)"));
    Spin1->setValue(kept);
    Label1->setText(host_.ReadSetting("Dir", QStringLiteral("C:\\")));
    Group1->setEnabled(BakBtn1->isChecked() || EndBak->isChecked());
}

void BackupWindow::SetupRestoreMode()
{
    setWindowTitle(kRestoreTitle);
    SetHelpContext(this, 10);
    Button1->setText(QStringLiteral("開く(&O)"));
    Speed1->hide();
    BakBtn2->setText(QStringLiteral("バックアップ済みQSOデータからコピー"));
    BakBtn1->setText(QStringLiteral("圧縮バックアップを解凍する"));
    // The hidden options are not filled in here, and FormCloseQuery writes nothing in restore
    // mode, so their empty state does not reach the settings.
    BakBtn1->setChecked(true);
    for (QWidget* w : {static_cast<QWidget*>(Group1), static_cast<QWidget*>(EndBak), static_cast<QWidget*>(DblBack),
                       static_cast<QWidget*>(Check1), static_cast<QWidget*>(Label3), static_cast<QWidget*>(Spin1),
                       static_cast<QWidget*>(Speed2), static_cast<QWidget*>(Label2)})
        w->hide();
    Label1->setText(host_.ReadSetting("Rest", QStringLiteral("C:\\")));
}

// Mode 0 shows the restore form and mode 1 the backup form. Modes 2, 3 and 4 run the exit backup,
// the quick copy and the archive into a chosen folder on a form that is never shown; they get no
// close event, so "XY" and "Dir" stay as stored. The result is true just when a restore took
// place.
bool BackupWindow::RunBackupDialog(BackupHost& host, int mode)
{
    if (mode == 3) {
        BackupWindow form(host, 1);
        form.CopyQuickBackup();
        return false;
    }
    BackupWindow form(host, mode);
    if (mode == 2) {
        form.lastArchive_.clear();
        // Copies are made only from an archive written in this run; when ArchiveBackup skips
        // unchanged data or fails, it returns false and the copies are skipped too.
        if (form.ArchiveBackup(8) && !form.lastArchive_.isEmpty())
            form.ExitBackupCopies();
        return false;
    }
    if (mode == 4) {
        form.ArchiveBackup(4);
        return false;
    }
    // Speed2Click and DblBackClick do nothing unless this is set, which ties their folder chooser
    // to a form that is on screen.
    form.showing_ = true;
    form.exec();
    form.showing_ = false;
    return form.restored_;
}

// Copies the finished exit archive to the first folder and, with DblBack checked and Label2
// filled, to a second one. Each folder is handled on its own: a failed copy is reported and the
// next folder still gets its turn.
void BackupWindow::ExitBackupCopies()
{
    if (!EndBak->isChecked())
        return;
    QStringList targets{BackupFolderFromSetting(Label1->text())};
    if (DblBack->isChecked() && !Label2->text().trimmed().isEmpty())
        targets << BackupFolderFromSetting(Label2->text());
    for (const QString& folder : targets) {
        pump();
        const QString target = QDir(folder).filePath(QFileInfo(lastArchive_).fileName());
        // The archive is already there when the folder is the exit backup's own.
        if (IsSameFile(QFileInfo(lastArchive_).path(), folder))
            continue;
        // Old archives go only after the new copy has arrived, so a failed copy costs no older
        // backup. Here Spin1 sets how many stay, while the exit backup's own folder keeps 5.
        if (CopyFileWithPump(lastArchive_, target))
            PruneBackups(folder, Spin1->value());
        else
            hhMessageBox(QStringLiteral("バックアップできません！"), target, MB_ICONERROR);
    }
}

QStringList BackupWindow::BackupSources()
{
    QStringList files{dataFileOf(host_.Log())};
    if (Check1->isChecked())
        files << host_.SettingsFiles();
    return files;
}

// Writes one archive for kind 1 (the dialog, which asks first), kind 4 (a folder chosen now) or
// kind 8 (program exit). True means that the archive was written and, if the log had been closed
// for it, that the log is open again. lastArchive_ holds the last path tried, also after a
// failure.
bool BackupWindow::ArchiveBackup(int kind)
{
    const QString data = dataFileOf(host_.Log());
    // The data's time is taken before the archive is written, so a change made during the run
    // gives a different time at the next exit and is backed up then.
    const int age = DosFileDateTime(data);
    // An exit backup is skipped when the data still has the time stored by the last successful
    // one. Without a stored time the default 1 is compared.
    if (kind == 8 && host_.ReadSetting("QdbAge", QStringLiteral("1")).toInt() == age)
        return false;
    // EndBak decides about the banner here and about the copies later; the archive in the default
    // folder is made without it as well.
    if (kind == 8 && EndBak->isChecked()) {
        banner_ = new BackupBanner;
        banner_->show();
        pump();
    }
    QString folder;
    if (kind == 1) {
        folder = BackupFolderFromSetting(Label1->text());
    } else if (kind == 4) {
        folder = BackupFolderFromSetting(host_.ReadSetting("QBak", Label1->text()));
        if (!host_.ChooseFolder(QStringLiteral("Zip圧縮バックアップ先のフォルダ指定"), folder))
            return false;
    } else {
        folder = host_.DefaultBackupFolder();
    }
    const bool sevenZip = R2->isChecked() && kind != 8;
    // The count goes into the archive's name. At exit the log may be closed already, and then the
    // count is read from the file.
    const int records = host_.LogIsOpen() ? host_.Log().RecordCount() : ClosedRecordCount(data);
    for (int attempt = 0;; ++attempt) {
        const QString archive = QDir(folder).filePath(BackupArchiveName(Now(), records, sevenZip));
        lastArchive_ = archive;
        if (kind == 1) {
            const QString ask = QFile::exists(archive)
                ? QStringLiteral("すでに同名の圧縮バックアップが存在します。\r\r上書きバックアップしますか？")
                : QStringLiteral("圧縮してバックアップしますか？");
            if (hhMessageBox(ask + QStringLiteral("\r\r") + archive, archive, MB_YESNO | MB_ICONQUESTION) != IDYES)
                return false;
        }
        const QStringList files = BackupSources();
        // The exit backup leaves the log as it finds it; the other kinds close an open log so that
        // the engine does not write to the file while it is being packed.
        const bool closed = kind != 8 && host_.LogIsOpen();
        if (closed)
            host_.CloseLog();
        archive::Report report;
        const bool ok =
            archive::writeArchive(archive, files, sevenZip ? archive::Format::SevenZip : archive::Format::Zip,
                                  kind == 8 || R1->isChecked() ? 1 : 6, &report);
        // The log is reopened before the result is looked at, so a failed archive does not leave
        // the program without its log.
        if (closed && !host_.ReopenLog())
            return false;
        if (ok) {
            if (kind == 4)
                host_.WriteSetting("QBak", folder);
            if (kind == 8) {
                // The time is stored only after success, so a failed exit backup is tried again at
                // the next exit.
                host_.WriteSetting("QdbAge", QString::number(age));
                PruneBackups(folder, 5);
            }
            if (kind == 1)
                hhMessageBox(QStringLiteral("バックアップ成功！\r") + report.text(), withoutSuffix(archive),
                             MB_ICONINFORMATION);
            return true;
        }
        // The exit backup gets one second try in "NubrixBak" under the home folder, for example
        // when the default folder is on a drive that is gone. The loop then builds a new path, and
        // a second failure is reported.
        if (kind == 8 && attempt == 0) {
            folder = QDir::home().filePath(QStringLiteral("NubrixBak"));
            QDir().mkpath(folder);
            continue;
        }
        hhMessageBox(report.text(), withoutSuffix(archive), MB_ICONERROR);
        return false;
    }
}

// With backup false this picks a plain data file and hands it to RestoreFrom; with true it copies
// the data, and the settings files if chosen, into a folder under their own names.
bool BackupWindow::CopyBackup(bool backup)
{
    if (!backup) {
        const QString file =
            host_.ChooseFile(kRestoreTitle, BackupFolderFromSetting(Label1->text()),
                             QStringLiteral("バックアップ済みQSOデータ (*.qdb)"), QStringLiteral("QDB"));
        if (file.isEmpty())
            return false;
        if (hhMessageBox(file + QStringLiteral("\r\r・・・を現在使用中のQSOデータに上書きします。よろしいですか？"),
                         kRestoreTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return false;
        return RestoreFrom(file, false);
    }
    QString folder = BackupFolderFromSetting(Label1->text());
    if (!host_.ChooseFolder(QStringLiteral("QSOデータのコピー先フォルダ指定"), folder))
        return false;
    const QString mirror = host_.MirrorFolder();
    // The text comparison catches the same folder written in another case, IsSameFile the same
    // folder reached by another path. A copy there would overwrite the mirror's file when the
    // names are equal.
    if (!mirror.isEmpty() && (folder.compare(mirror, Qt::CaseInsensitive) == 0 || IsSameFile(folder, mirror))) {
        hhMessageBox(QStringLiteral("環境設定２の、二重化QSOデータとは別のフォルダを指定してください！"), folder,
                     MB_ICONWARNING);
        return false;
    }
    const QString data = dataFileOf(host_.Log());
    // A copy into the data's own folder would copy each file over itself.
    if (IsSameFile(folder, QFileInfo(data).path())) {
        hhMessageBox(QStringLiteral("バックアップできません！"), folder, MB_ICONERROR);
        return false;
    }
    // The list is built while the log is open, because the data's path is read from the log's
    // block.
    const QStringList files = BackupSources();
    host_.CloseLog();
    host_.SaveSettingsFiles();
    bool ok = true;
    for (const QString& file : files)
        ok = CopyFileWithPump(file, QDir(folder).filePath(QFileInfo(file).fileName())) && ok;
    if (!host_.ReopenLog())
        return false;
    if (!ok)
        hhMessageBox(QStringLiteral("バックアップできません！"), folder, MB_ICONERROR);
    return ok;
}

bool BackupWindow::RestoreFromArchive()
{
    const QString file = host_.ChooseFile(
        kRestoreTitle, BackupFolderFromSetting(Label1->text()),
        QStringLiteral(
            "圧縮バックアップ(*.zip) (Bk*.zip R*.zip Bk*.7z R*.7z);;以前の圧縮バックアップ(*.lzh) (Bk*.lzh R*.lzh)"),
        QStringLiteral("zip"));
    if (file.isEmpty())
        return false;
    if (hhMessageBox(QStringLiteral("このファイルを解凍しますか？\r\r今、使用しているQSOデータに上書きします\r\r") +
                         file,
                     file, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    return RestoreFrom(file, true);
}

// Puts the chosen data in place in steps: fetch it into a temporary file, let the engine open it,
// then close the log and replace the data. Every failure before CloseLog leaves the current log
// open and unchanged. After a successful replacement the log stays closed and restored_ tells the
// caller.
bool BackupWindow::RestoreFrom(const QString& source, bool fromArchive)
{
    if (!host_.MayEndProgram())
        return false;
    LogBlock& log = host_.Log();
    const QString data = dataFileOf(log);
    const QString dataName = QFileInfo(data).fileName();
    const QString temp = restoreTempFor(data);
    // The limit passed to the extraction: with 1064 MiB free on the data's disk, an entry may take
    // 1000 MiB.
    const qint64 cap = DiskFreeBytes(QFileInfo(data).path()) - kRestoreMargin;
    QString entryName = dataName;
    if (fromArchive) {
        QList<archive::Entry> entries;
        archive::Report report;
        if (!archive::listArchive(source, &entries, &report)) {
            hhMessageBox(report.text(), source, MB_ICONERROR);
            return false;
        }
        QString first, same;
        for (const archive::Entry& e : entries) {
            const QString base = archive::safeBaseName(e.name);
            if (!base.endsWith(QLatin1String(".qdb"), Qt::CaseInsensitive))
                continue;
            if (first.isEmpty())
                first = base;
            // An entry with the data's own name wins over the first .qdb. With data "Log.qdb" and
            // entries "A.qdb" and "LOG.QDB", the second is taken, as case is ignored.
            if (same.isEmpty() && base.compare(dataName, Qt::CaseInsensitive) == 0)
                same = base;
        }
        entryName = same.isEmpty() ? first : same;
        if (entryName.isEmpty()) {
            hhMessageBox(kNoQsoData, source, MB_ICONWARNING);
            return false;
        }
        const archive::Extract got = archive::extractEntry(source, entryName, temp, cap, &report);
        if (got != archive::Extract::Ok) {
            hhMessageBox(got == archive::Extract::NotFound ? kNoQsoData : report.text(), source,
                         got == archive::Extract::NotFound ? MB_ICONWARNING : MB_ICONERROR);
            return false;
        }
    } else {
        // The data file itself chosen as its own backup: nothing to restore.
        if (IsSameFile(source, data) || !CopyFileWithPump(source, temp)) {
            QFile::remove(temp);
            return false;
        }
        entryName = QFileInfo(source).fileName();
    }
    // Tested on the temporary copy, so a file the engine cannot open is turned away before the
    // live data is at risk.
    if (!IsQsoTable(temp)) {
        QFile::remove(temp);
        hhMessageBox(kNoQsoData, source, MB_ICONWARNING);
        return false;
    }
    const QString folder = QFileInfo(source).path();
    if (fromArchive && entryName.compare(dataName, Qt::CaseInsensitive) != 0) {
        hhMessageBox(
            QStringLiteral(
                "QSOデータのファイル名が異なります！\r\rリストアしたQSOデータ・・・%1\r使用していたQSOデータ・・・%2")
                .arg(entryName, dataName),
            source, MB_ICONWARNING);
        // The other log goes beside the data as a file of its own, never over one.
        const QString beside = QFileInfo(data).dir().filePath(entryName);
        // The name is checked first so that an existing log is kept. On this path the log in use
        // is neither closed nor replaced, yet the run counts as a restore.
        const bool ok = !QFile::exists(beside) && QFile::rename(temp, beside);
        QFile::remove(temp);
        if (!ok)
            return false;
        host_.WriteSetting("Rest", folder);
        restored_ = true;
        return true;
    }
    // Both index paths are copied out of the log's block before CloseLog, since the block is not
    // relied on once the log is closed.
    const QString index1 = fixedPath(log.Slot(CallIdx).Path, sizeof log.Slot(CallIdx).Path);
    const QString index2 = fixedPath(log.Slot(SecondIdx).Path, sizeof log.Slot(SecondIdx).Path);
    host_.CloseLog();
    const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(data);
    // If the replacement fails, the log is reopened before the message, so the operator continues
    // with the data as it was.
    if (dbf_replace(from.constData(), to.constData(), nullptr) != 0) {
        QFile::remove(temp);
        host_.ReopenLog();
        hhMessageBox(QStringLiteral("バックアップできません！"), data, MB_ICONERROR);
        return false;
    }
    // The index files were built for the replaced table and would point to wrong records in the
    // restored one, so they must not outlive it.
    if (!index1.isEmpty())
        QFile::remove(index1);
    if (!index2.isEmpty())
        QFile::remove(index2);
    host_.WriteSetting("Rest", folder);
    restored_ = true;
    return true;
}

// Copies just the data file into a chosen folder, with no settings files and no question about
// overwriting. The folder is remembered in "CpyBak" only after a successful copy.
bool BackupWindow::CopyQuickBackup()
{
    QString folder = BackupFolderFromSetting(host_.ReadSetting("CpyBak", QStringLiteral("C:\\")));
    if (!host_.ChooseFolder(QStringLiteral("QSOデータのコピー先フォルダ指定"), folder))
        return false;
    // The earlier value is put back on both ways out below, so a caller that had set LogBusy
    // itself finds it still set.
    const unsigned char busyBefore = LogBusy;
    LogBusy = 1;
    const QString data = dataFileOf(host_.Log());
    const QString target = QDir(folder).filePath(QFileInfo(data).fileName());
    bool ok = false;
    // When the target is the data file itself, nothing is copied and the log stays open; ok
    // remains false and the operator gets the failure message.
    if (!IsSameFile(target, data) && target.compare(data, Qt::CaseInsensitive) != 0) {
        host_.CloseLog();
        ok = CopyFileWithPump(data, target);
        if (!host_.ReopenLog()) {
            LogBusy = busyBefore;
            return false;
        }
    }
    const QString title = QString::fromLatin1(kProductTitle);
    if (ok) {
        hhMessageBox(target + QStringLiteral("\r\r・・・にコピーしました！"), title, MB_ICONINFORMATION);
        host_.WriteSetting("CpyBak", folder);
    } else {
        hhMessageBox(target + QStringLiteral("\r\r・・・にコピーできません！"), title, MB_ICONERROR);
    }
    LogBusy = busyBefore;
    return ok;
}

void BackupWindow::Button1Click()
{
    bool done;
    if (backupMode_)
        done = BakBtn2->isChecked() ? CopyBackup(true) : ArchiveBackup(1);
    else
        done = BakBtn1->isChecked() ? RestoreFromArchive() : CopyBackup(false);
    // A cancelled or failed job leaves the dialog open for another try with the same options.
    if (done)
        close();
}

bool BackupWindow::FormCloseQuery()
{
    if (!backupMode_)
        return true;
    int flags = 0;
    flags |= R1->isChecked() ? kBakZipFast : 0;
    flags |= R2->isChecked() ? kBak7z : 0;
    flags |= R3->isChecked() ? kBakZipNormal : 0;
    flags |= EndBak->isChecked() ? kBakAtExit : 0;
    flags |= DblBack->isChecked() ? kBakTwice : 0;
    flags |= BakBtn1->isChecked() ? kBakCompressed : 0;
    flags |= Check1->isChecked() ? kBakSettings : 0;
    // For a window at 100,80 with the default options this writes "100,80,105,20", the form
    // ParseBackupXY reads back. Label2's folder is not written here, because Speed2Click stores it
    // when it is chosen.
    host_.WriteSetting("XY", QStringLiteral("%1,%2,%3,%4").arg(x()).arg(y()).arg(flags).arg(Spin1->value()));
    host_.WriteSetting("Dir", Label1->text());
    return true;
}

void BackupWindow::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void BackupWindow::Speed1Click()
{
    QString folder = BackupFolderFromSetting(Label1->text());
    if (!host_.ChooseFolder(QStringLiteral("バックアップ先のフォルダ指定"), folder))
        return;
    // The choice is kept in the label, where the jobs read it; FormCloseQuery writes it to "Dir"
    // when the dialog closes.
    Label1->setText(folder);
    Speed1->setToolTip(folder);
}

void BackupWindow::Speed2Click(bool fromDblBack)
{
    if (!showing_)
        return;
    QString folder = Label2->text().trimmed().isEmpty() ? Label1->text() : Label2->text();
    folder = BackupFolderFromSetting(folder);
    const bool chosen = host_.ChooseFolder(QStringLiteral("２回目バックアップ先のフォルダ指定"), folder);
    // Cancelling after a click on Speed2 keeps the second folder as it was. Cancelling after
    // DblBack was just checked goes on to the lines below, which uncheck it again.
    if (!chosen && !fromDblBack)
        return;
    if (chosen &&
        (folder.compare(BackupFolderFromSetting(Label1->text()), Qt::CaseInsensitive) == 0 ||
         IsSameFile(folder, BackupFolderFromSetting(Label1->text())))) {
        hhMessageBox(QStringLiteral("通常のバックアップ先と同じフォルダにはバックアップできません！"), folder,
                     MB_ICONERROR);
        DblBack->setChecked(false);
        // Clearing the refused folder leads into the branch below, which switches the second
        // backup off.
        folder.clear();
    }
    if (!chosen || folder.isEmpty()) {
        DblBack->setChecked(false);
        Label2->clear();
        Label2->hide();
        Speed2->setEnabled(false);
        return;
    }
    Label2->setText(folder);
    Label2->show();
    Speed2->setToolTip(folder);
    host_.WriteSetting("Dbl", folder);
}

void BackupWindow::BakBtn0Click()
{
    const auto* button = qobject_cast<QRadioButton*>(sender());
    const bool compressed = button ? button->property("Tag").toInt() == 4 : BakBtn1->isChecked();
    // SetupBackupMode and EndBakClick use the same condition; a change to it has to be made in all
    // three.
    Group1->setEnabled(compressed || EndBak->isChecked());
}

void BackupWindow::EndBakClick()
{
    Group1->setEnabled(EndBak->isChecked() || BakBtn1->isChecked());
    // DblBack keeps its check mark while disabled. That has no effect at exit, as ExitBackupCopies
    // returns at once when EndBak is unchecked.
    DblBack->setEnabled(EndBak->isChecked());
}

void BackupWindow::DblBackClick()
{
    if (!showing_)
        return;
    if (DblBack->isChecked()) {
        Speed2->setEnabled(true);
        Label2->show();
        // Checking the box asks for the folder right away; true makes a cancelled choice uncheck
        // it, so the box does not stay checked without a folder having been confirmed.
        Speed2Click(true);
    } else {
        Speed2->setEnabled(false);
        Label2->clear();
        Label2->hide();
    }
}

} // namespace nubrix

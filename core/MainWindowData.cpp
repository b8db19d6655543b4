// The main window's data and maintenance commands: another log, index
// rebuild, date-time sort, bulk delete, master QTH copy and text, install for
// another callsign, window-position reset and the menus' enabling.
#include "core/MainWindow.h"

#include "core/AboutBox.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/LineInputDialog.h"
#include "core/LogGridView.h"
#include "core/MainCommandRules.h"
#include "core/Positions.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>

#include <cstring>

namespace nubrix {

namespace {

QString title() { return QString::fromLatin1(kProductTitle); }

const QString kRangeBad = QStringLiteral("削除レコードの範囲が不正です。");
const QString kSharedWarning =
    QStringLiteral("QSOデータ共有中は機能しないので、ご注意ください！\r\r【環境設定→設定２】を確認");

// Deletes the files; a missing one is fine. The first that stays, else empty.
QString deleteFiles(const std::vector<QString>& files)
{
    // Stops at the first file that cannot be removed, so the files after it are still there when a
    // name is returned.
    for (const QString& f : files)
        if (!f.isEmpty() && QFileInfo::exists(f) && !QFile::remove(f))
            return f;
    return {};
}

// Copies the paths of slots 1 to upToSlot out of LOG, so the list stays usable whatever happens to
// the log afterwards.
std::vector<QString> indexFiles(int upToSlot)
{
    std::vector<QString> files;
    for (int slot = 1; slot <= upToSlot; ++slot)
        files.push_back(QFile::decodeName(QByteArray(LOG.Slot(slot).Path)));
    return files;
}

// Returns the program's exit code, -1 when it does not start within ten seconds and -2 when it
// ends abnormally. B1Click chooses its message by these values.
int runProcessWaiting(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // The local event loop keeps the windows responsive during the wait. It is entered only while
    // the process still runs: after an early finish no further signal would come to end it.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

// Only informs; the caller carries on afterwards.
void MainWindow::SharedModeWarning()
{
    if (TheEnvSettings.KSet20)
        hhMessageBox(kSharedWarning, title(), MB_ICONWARNING);
}

// Closes the log, runs work while it is closed and opens it again through open. An empty work
// counts as success, but open must be set. If work returns false, open is skipped, and as with a
// failed open the program is told to exit, so a false result means the caller should do nothing
// more with the log.
bool MainWindow::ReopenLog(const QString& splash, int closeMode, const std::function<bool()>& work,
                           const std::function<int()>& open)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LogBusy = 1;
    if (TheAboutBox)
        TheAboutBox->ShowSplashMessage(splash);
    // Drawing goes off before the close and comes back only after a successful open with the row
    // cache dropped and the rows set up again; in between a repaint would have no log to read.
    EnableGridDrawing(false);
    if (logOpen_) {
        NubrixClose(&LOG, closeMode);
        logOpen_ = false;
    }
    const bool reopen = !work || work();
    logOpen_ = reopen && open() == 0;
    if (logOpen_) {
        ViewerRowCache = -1;
        SetViewerRows();
        EnableGridDrawing(true);
    }
    LogBusy = 0;
    if (TheAboutBox)
        TheAboutBox->close();
    QApplication::restoreOverrideCursor();
    // The main window does not run on without a log. LogBusy, the splash and the cursor are reset
    // before close() is called.
    if (!logOpen_) {
        ExitRequested = 1;
        close();
    }
    return logOpen_;
}

// Changes to another log. Everything tied to the old one is moved over only after the new log is
// open, so a cancelled file choice leaves the current log untouched.
void MainWindow::KO1Click()
{
    const QString chosen = OpenDBS(QFileInfo(QFile::decodeName(QByteArray(LOG.QsoPath))).absolutePath());
    if (chosen.isEmpty()) {
        activateWindow();
        return;
    }
    const QByteArray file = QFile::encodeName(chosen);
    const bool ok = ReopenLog(
        QStringLiteral("処理中..."), 5,
        [&] {
            // The per-data lock follows the log; another copy on the chosen log refuses it.
            StartLock.Release();
            // If the chosen log cannot be locked, this returns false and ReopenLog ends the
            // program; the old lock is already given up by then.
            return lockData(chosen);
        },
        [&] { return NubrixOpen(&ShowSplashNote, &LOG, file.constData(), 1); });
    if (!ok)
        return;
    // DataPath must change before StartCommandServer below, which builds the server's name from
    // it.
    DataPath = chosen;
    VwrGrid1->SetRow(ViewerRowOf(LOG.RecordCount()));
    // The mirror belongs to the previous log, so it is closed in any case and opened again only
    // when the setting asks for it.
    dbf_close(&TheEnvSettings.MirrorDbf);
    if (TheEnvSettings.RigComUse[11])
        OpenMirrorDatabase(false);
    EnsureBackupFolder();
    StartCommandServer();
    UpdateStatusBar();
    activateWindow();
}

void MainWindow::KX2Click()
{
    QString text = QStringLiteral("インデックスファイルを作り直します。\r\r");
    if (TheEnvSettings.KSet20)
        text += kSharedWarning;
    const QString caption = QFile::decodeName(QByteArray(LOG.Slot(1).Path));
    if (hhMessageBox(text, caption, MB_OKCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON2) != IDOK)
        return;
    // Gathered from LOG while the log is still open; all five slots are rebuilt here, while sort
    // and delete drop only the first two.
    const std::vector<QString> files = indexFiles(5);
    QString stuck;
    ReopenLog(
        QStringLiteral("処理中..."), 1,
        [&] {
            // Runs after ReopenLog has closed the log, so this program no longer holds the index
            // files open.
            stuck = deleteFiles(files);
            if (!stuck.isEmpty())
                hhMessageBox(
                    QStringLiteral("インデックスファイルが削除できません！\r\rQSOデータ共有中の場合は処理できません。"),
                    stuck, MB_ICONWARNING);
            // True even when a file could not be deleted: the user has seen the warning, and false
            // would end the program instead of reopening the log.
            return true;
        },
        [] { return NubrixOpen(&ShowSplashNote, &LOG, nullptr, 0); });
}

// Sorts a range of records by date and time. All questions come before the log is closed, so each
// early return leaves it as it was.
void MainWindow::KS2Click()
{
    if (!TheLineInputDialog)
        return;
    SharedModeWarning();
    const int count = LOG.RecordCount();
    std::string text = "1-" + std::to_string(count);
    if (TheLineInputDialog->AskLineInput(QStringLiteral("QSOデータ・日付時間順ソート"),
                                         QStringLiteral("1-%1 のように範囲を指定").arg(count), 0, text, 48) <= 0 ||
        IsBlank(text))
        return;
    const auto parsed = ParseSortRange(text);
    const auto range = parsed ? ClampRange(*parsed, count) : std::nullopt;
    // A range of one record is refused along with unreadable ones, since there is nothing to sort.
    if (!range || range->First >= range->Last) {
        hhMessageBox(kRangeBad, fromCp932(text), MB_ICONWARNING);
        return;
    }
    if (hhMessageBox(
            QStringLiteral("%1番から%2番まで、日付時間順にソートします。\r\r念のためバックアップはとってありますか？")
                .arg(range->First)
                .arg(range->Last),
            title(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    const std::string path = LOG.QsoPath;
    // Starts as a failure value, so the mirror step below is skipped unless the sort really ran
    // and gave 0.
    int result = 2;
    const bool ok = ReopenLog(
        QStringLiteral("ソート中..."), 5,
        [&] {
            result = DateTimeSort(path.c_str(), range->First, range->Last);
            if (result == 0) {
                if (TheAboutBox)
                    TheAboutBox->ShowSplashMessage(QStringLiteral("ソート完了..."));
                // Sorting moves records to other numbers, so the index files of slots 1 and 2 no
                // longer fit and are removed before the log opens.
                deleteFiles(indexFiles(2));
                Beep();
            }
            // With 0 or 1 the log is opened again; a higher result leaves it closed, and ReopenLog
            // ends the program.
            return result <= 1;
        },
        [] { return NubrixOpen(&ShowSplashNote, &LOG, nullptr, 1); });
    if (ok && result == 0 && TheEnvSettings.RigComUse[11])
        CopyToMirrorFile();
    if (ok)
        UpdateStatusBar();
}

// Deletes in two stages: dbf_delete handles the chosen records one by one, then dbf_packwk closes
// the gaps. The log is reopened whatever the outcome, and the result is reported at the very end.
void MainWindow::R1Click()
{
    if (!TheLineInputDialog)
        return;
    SharedModeWarning();
    const int count = LOG.RecordCount();
    // Used only for the hint: with 500 records it shows "400-500", with 100 or fewer it starts at
    // 1. The prefilled text is the last record alone, so accepting it unchanged deletes one record
    // at most.
    const int low = count <= 100 ? 1 : count - 100;
    std::string text = std::to_string(count) + "-" + std::to_string(count);
    if (TheLineInputDialog->AskLineInput(QStringLiteral("QSOデータ一括削除"),
                                         QStringLiteral("%1-%2 のように範囲指定").arg(low).arg(count), 0, text,
                                         4) <= 0 ||
        IsBlank(text))
        return;
    const auto parsed = ParseDeleteRange(text);
    if (!parsed) {
        hhMessageBox(kRangeBad, fromCp932(text), MB_ICONWARNING);
        return;
    }
    if (hhMessageBox(QStringLiteral("削除してよろしいですか？\r\r削除後は復活できません。"), fromCp932(text),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // A range past the last record ends at the last record.
    const auto range = ClampRange(*parsed, count);
    int deleted = 0, stoppedAt = 0;
    if (range) {
        // Record numbers stay valid through the loop because packing comes later. A failure uses
        // break rather than return, so that the batch is always ended.
        dbf_write_batch_begin(&LOG.QsoDbf);
        for (int n = range->First; n <= range->Last; ++n) {
            if (dbf_delete(&LOG.QsoDbf, n) != 0) {
                stoppedAt = n;
                break;
            }
            ++deleted;
        }
        dbf_write_batch_end(&LOG.QsoDbf);
    }
    // Packing shifts records to lower numbers, so drawing must stop before it and not just in
    // ReopenLog.
    EnableGridDrawing(false);
    std::vector<char> work(32048);
    const bool packed = dbf_packwk(&LOG.QsoDbf, work.data(), 32044) == 0;
    if (!ReopenLog(
            QStringLiteral("処理中..."), 5,
            [] {
                // The numbers have changed, so the old index files must go before the log opens
                // again.
                deleteFiles(indexFiles(2));
                return true;
            },
            [] { return NubrixOpen(&ShowSplashNote, &LOG, nullptr, 5); }))
        return;
    if (TheEnvSettings.RigComUse[11])
        CopyToMirrorFile();
    UpdateStatusBar();
    // The pack failure is reported first because it outweighs the rest: the records are then still
    // in the file, whatever the loop counted.
    if (!packed)
        hhMessageBox(QStringLiteral("QSOデータの整理に失敗しました。\r\r削除したデータは残っています。"), title(),
                     MB_ICONERROR);
    else if (stoppedAt)
        hhMessageBox(QStringLiteral("%1件を削除しました。\r\r%2番のデータが削除できないため、そこで止まりました。")
                         .arg(deleted)
                         .arg(stoppedAt),
                     title(), MB_ICONWARNING);
    else
        hhMessageBox(QStringLiteral("削除完了！"), title(), MB_ICONINFORMATION);
}

void MainWindow::KT2Click()
{
    if (hhMessageBox(
            QStringLiteral("マスターデータのQTHをQSOデータに転送しますか？\r\r（通常は、実施する必要はありません）"),
            title(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    LogBusy = 1;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The result is the number of records filled, 0 when no blank QTH was found, or negative when
    // a write failed.
    const int copied = CopyFromMAS(&LOG);
    QApplication::restoreOverrideCursor();
    if (copied < 0) {
        hhMessageBox(QStringLiteral("QTHの転送中に書き込みができませんでした。"), title(), MB_ICONERROR);
    } else if (copied == 0) {
        hhMessageBox(QStringLiteral("QTHに空欄は見つかりませんでした。"), title(), MB_ICONINFORMATION);
    } else {
        hhMessageBox(QStringLiteral("%1件を転送しました。").arg(copied), title(), MB_ICONINFORMATION);
    }
    // A negative result also repaints, since some records may have been changed before the write
    // failed.
    if (copied != 0) {
        ViewerRowCache = -1;
        VwrGrid1->Repaint();
    }
    LogBusy = 0;
}

// Writes the master data as text, one line per record. The file is created only after the last
// question, so cancelling there does not touch an existing file, though the chosen name is already
// remembered.
void MainWindow::N19Click()
{
    const QString folder = QFileInfo(QFile::decodeName(QByteArray(LOG.QsoPath))).absolutePath();
    QString file = fromCp932(MainIni->ReadString("Config", "Mst2Txt", ""));
    if (file.trimmed().isEmpty())
        file = folder + QStringLiteral("/MASTER.TXT");
    QFileDialog dlg(this, QString(), file, QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ(*.txt)"));
    dlg.setObjectName(QStringLiteral("SaveDlg2"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("txt"));
    dlg.selectFile(file);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    file = dlg.selectedFiles().first();
    MainIni->WriteString("Config", "Mst2Txt", toCp932(file));
    const int answer =
        hhMessageBox(QStringLiteral("緯度経度情報を含めますか？"), title(), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return;
    const bool positions = answer == IDYES;
    const QByteArray path = QFile::encodeName(file);
    const int h = T_Create(path.constData());
    if (h < 2) {
        hhMessageBox(QStringLiteral("ファイルが書き込めません"), file, MB_ICONERROR);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The loop borrows LOG.Master, because Wget_bit takes the record from LOG; the user's current
    // master record is put back afterwards.
    const MasterRecord saved = LOG.Master;
    bool written = true;
    char raw[sizeof(MasterRecord) + 8];
    // There is no count to go by: the first failed read ends the list, and so does a failed write.
    for (int n = 1; written && dbf_read(&LOG.MasterDbf, n, raw) == 0; ++n) {
        std::memcpy(&LOG.Master, raw, sizeof(MasterRecord) - 1);
        std::string line(raw, 44);
        line += ' ';
        if (positions) {
            // A first byte of 0xFF marks a record without a position; 20 blanks fill its place.
            // The other layout adds 16 marks, each followed by a blank, after the same 44 bytes
            // and separator.
            line += LOG.Master.Position[0] == 0xFF ? std::string(20, ' ') : FormatLatLon(LOG.Master.Position);
        } else {
            char marks[17];
            Wget_bit(marks, &LOG);
            for (int i = 0; i < 16; ++i) {
                line += marks[i];
                line += ' ';
            }
        }
        written = T_Puts(line.c_str(), h) == 0;
    }
    LOG.Master = saved;
    // T_Close stands first on purpose: with written in front, && would skip the close after a
    // failed write. A failing close also counts as a failed export.
    written = T_Close(h) == 0 && written;
    QApplication::restoreOverrideCursor();
    if (!written)
        hhMessageBox(QStringLiteral("ファイルが書き込めません"), file, MB_ICONERROR);
    else
        hhMessageBox(QStringLiteral("ファイル出力が終わりました"), title(), MB_ICONINFORMATION);
}

void MainWindow::B1Click()
{
    if (!TheLineInputDialog)
        return;
    if (hhMessageBox(QStringLiteral(
                         "別のコールサイン用に、コールサイン名のフォルダにインストールします。\r\rデスクトップにコール"
                         "サインのショートカットを作成します。"),
                     title(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    std::string callsign;
    TheLineInputDialog->SetImeOption(0, false);
    if (TheLineInputDialog->AskLineInput(QStringLiteral("別のコールサインを入力してください。"),
                                         QStringLiteral("家族のコールサインなどを入力"), 0, callsign, 99) <= 0 ||
        callsign.empty())
        return;
    // The callsign becomes a folder name and part of the installer's argument, so it is checked
    // before either is built.
    if (!ValidInstallCallsign(callsign)) {
        hhMessageBox(QStringLiteral("コールサインに不正な文字があります。"), fromCp932(callsign), MB_ICONERROR);
        return;
    }
    if (hhMessageBox(QStringLiteral("このコールサインでよろしいですか？\r\r") + fromCp932(callsign), title(),
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const QFileInfo program(Options().ProgramPath);
    const QString installer = program.absolutePath() + QLatin1Char('/') + QString::fromLatin1(InstallerName);
    const QStringList args = {QStringLiteral("/c"),
                              QString::fromStdString(InstallerCopyArgument(callsign, program.fileName().toStdString(),
                                                                           QDir::homePath().toStdString()))};
    LogBusy = 1;
    EnableGridDrawing(false);
    NubrixClose(&LOG, 0);
    logOpen_ = false;
    // The installer copies the program's files; the log stays closed until it ends.
    const int status = RunInstaller ? RunInstaller(installer, args) : runProcessWaiting(installer, args);
    if (status == 0)
        hhMessageBox(QStringLiteral("インストール完了！"), title(), MB_ICONWARNING);
    else if (status == -1)
        hhMessageBox(installer + QStringLiteral("\r\rインストーラが実行できません！"), title(), MB_ICONERROR);
    else
        hhMessageBox(QStringLiteral("インストールできませんでした。（終了コード %1）").arg(status), title(),
                     MB_ICONERROR);
    // The log is opened again whether or not the installation worked; only a failure to open it
    // ends the program.
    logOpen_ = NubrixOpen(nullptr, &LOG, nullptr, 0) == 0;
    LogBusy = 0;
    if (!logOpen_) {
        ExitRequested = 1;
        close();
        return;
    }
    EnableGridDrawing(true);
}

// Nothing is deleted here. The value 1 set on the N24 action is the mark DeleteWindowPositions
// looks for, and the program is then closed. "No" opens the help page instead.
void MainWindow::N24Click()
{
    const int answer = hhMessageBox(
        QStringLiteral("すべてのウインドウを初期位置に戻します。\r処理後は一旦終了します。\r\rウインドウが画面の外にあ"
                       "って操作できないとき実行してください。\rよろしいですか？\r\r[いいえ(N)]でヘルプの表示・Q3"
                       "4参照"),
        title(), MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDNO) {
        ShellOpen(fromCp932(TheEnvSettings.WebBaseUrl + "html/HID00094.html#Ques34"));
        return;
    }
    if (answer != IDYES || hhMessageBox(QStringLiteral("本当にいいですか？"), title(), MB_OKCANCEL) != IDOK)
        return;
    findChild<QAction*>(QStringLiteral("N24"))->setData(1);
    ExitRequested = 1;
    close();
}

// Does nothing unless N24Click has set its mark, so it can be called on an ordinary exit too. Each
// key is deleted from the store it belongs to.
void MainWindow::DeleteWindowPositions()
{
    QAction* n24 = findChild<QAction*>(QStringLiteral("N24"));
    if (!n24 || n24->data().toInt() != 1 || !MainIni || !InputIni)
        return;
    for (const StoredKey& k : WindowPositionKeys())
        (k.InputStore ? InputIni : MainIni)->DeleteKey(k.Section, k.Key);
}

void MainWindow::KK1Click()
{
    if (!ShowEnvSettingsDialog)
        return;
    // The dialog returns the page it was left on, which is used next time; a stored page of 8 or
    // above starts at page 0.
    EnvPageIndex = ShowEnvSettingsDialog(EnvPageIndex < 8 ? EnvPageIndex : 0);
    UpdateStatusBar();
}

void MainWindow::INSet1Click()
{
    InputWindow* w = ActiveInputWindow();
    if (!w)
        return;
    w->show();
    QApplication::processEvents();
    if (ShowInputSettingsDialog)
        ShowInputSettingsDialog(w->Tag);
}

// Changes the shown colour only and stores nothing; ApplyEnvironmentSettings loads the stored
// colour again and so ends a preview.
void MainWindow::PreviewGridColours(const GridColors& colours)
{
    if (!VwrModel)
        return;
    VwrModel->FixedColor = ToQColor(colours.Main);
    VwrGrid1->Repaint();
}

// Brings the windows into line with the stored settings. The loop includes the edit window and
// passes over windows that have not been created.
void MainWindow::ApplyEnvironmentSettings()
{
    for (int i = 0; i <= kEditWindowNo; ++i)
        if (InputWindow* w = InputWindows[static_cast<std::size_t>(i)]) {
            w->LoadPullDownLists();
            w->SetInputPanelFonts();
            w->ApplyInputShortcuts();
        }
    GridFontLabel->setFont(TheEnvSettings.GridFont);
    if (MainAccess && VwrModel)
        VwrModel->FixedColor = ToQColor(LoadGridColors(*MainAccess).Main);
    ApplyGridFonts();
    ApplyMainShortcuts(*this);
    UpdateLogMenus(*this);
    // The low bit carries the sharing choice: 0x81 with KSet10 on, 0x80 with it off.
    SetDbsShare(0x80 + (TheEnvSettings.KSet10 ? 1 : 0));
    UpdateStatusBar();
}

void MainWindow::KF2Click()
{
    // Memo 0 belongs to action N18 and memo 1 to N20. Both actions must exist, as the result of
    // findChild is used unchecked.
    for (int n = 0; n < 2; ++n)
        findChild<QAction*>(QString::fromLatin1(n ? "N20" : "N18"))
            ->setEnabled(ShowTextMemo && TextMemoExists && TextMemoExists(n));
}

void MainWindow::KV3Click()
{
    for (int n = 0; n < 3; ++n) {
        QAction* a = findChild<QAction*>(QStringLiteral("KU%1").arg(n));
        // A list with a negative Count is closed, so its menu entry is greyed.
        a->setEnabled(ShowUserListViewer && UserLists[std::size_t(n)].Count >= 0);
    }
    findChild<QAction*>(QStringLiteral("A1"))->setEnabled(ShowWatchData && WatchLines && !WatchLines().empty());
    DbsDatClick();
}

void MainWindow::DbsDatClick()
{
    for (int i = 0; i < kLogWindows; ++i) {
        InputWindow* w = InputWindows[std::size_t(i)];
        QString text = QStringLiteral("LOG-[&%1]").arg(QChar('A' + i));
        // Window 0 gets "LOG-[&A]", where & makes A the menu key. The window title without its
        // first 12 characters is added only when InChk is on for that window.
        if (w && TheEnvSettings.InChk[std::size_t(i)])
            text += w->windowTitle().mid(12);
        for (const char* prefix : {"InWin", "DbsDat"})
            if (QAction* a = findChild<QAction*>(QString::fromLatin1(prefix) + QString::number(i)))
                a->setText(text);
    }
}

} // namespace nubrix

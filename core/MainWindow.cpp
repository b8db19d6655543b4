/*
 * Carries the program from start to shutdown around one shared log block, LOG, and a pair of
 * settings stores. Construction builds the widgets, then takes the locks, reads the settings and
 * opens the log; the first show opens the user lists and input windows, and the first activation
 * starts the timer that ends the splash phase. Closing first asks whether it may proceed, then
 * writes the placement and data path, while destruction closes the log, runs the exit backup and
 * frees the stores last. Flags such as Started, startFailed_ and logOpen_ tell the later stages
 * how far the start came, so their order matters.
 */
#include "core/MainWindow.h"
#include "core/CqMachineHost.h"
#include "platform/FramePlacement.h"
#include "core/WatchDataLink.h"
#include "core/InputSettingsDialog.h"

#include "core/AboutBox.h"
#include "core/LineInputDialog.h"
#include "core/LogGridModel.h"
#include "core/LookupRules.h"
#include "core/LogGridView.h"
#include "core/ProgramPaths.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "online/HttpClient.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/HostFolders.h"
#include "platform/TextCodec.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nubrix {

LogBlock LOG{};
unsigned char StartFailed = 0;
QString BackupFolder;
std::uint16_t SaveAppendFlag = 1;
unsigned char LogBusy = 0;
unsigned char ToolBusy = 0;
MainWindow* TheMainWindow = nullptr;

// FormCreate checks the engine version through this pointer, so the function it points at decides
// whether the start goes on.
int (*MainWindow::EngineVersion)() = &GetZvdllVersion;
std::function<void()> MainWindow::ExitBackup;

namespace {

// While FormCreate runs, an end-of-session request ends the start as a
// cancel of its open dialog would, with nothing written.
bool startRunning = false;
bool startCancelled = false;
// Set only while the dialog in OpenDBS runs, so that WMQueryEndSession can reject it; null at
// other times.
QPointer<QFileDialog> startDialog;

// Longest part of a command-line argument that is looked at; the rest is cut off.
constexpr int kArgWidth = 266;
// 2 MiB in bytes. Below this FormShow warns about the data disk, and openUserLists gives up a user
// list stored there.
constexpr long long kMinFree = 2097152;
// The order counts: FormShow puts entry i into text slot 15 + i, so these fill slots 15 to 31 and
// the slots from 32 on hold other texts.
const char* const kTitles[17] = {"No",  "Call", "Date", "Time",   "His",       "My",        "Freq", "Mode", "Code",
                                 "G･L", "QSL",  "Name", "ＱＴＨ", "Remarks１", "Remarks２", "DC12", "User"};
const QString kHelpLine = QStringLiteral(" 不明な点がありましたら、[F1]キーを押してヘルプを表示させてください");

QString title() { return QString::fromLatin1(kProductTitle); }

// Engine paths are file-system bytes; stored paths are CP932.
QByteArray enginePath(const QString& path) { return QFile::encodeName(path); }
QString fromEnginePath(const char* bytes) { return QFile::decodeName(QByteArray(bytes)); }

// Only the last suffix goes: "/a/b.c.exe" gives "/a/b.c". A name without a suffix is kept whole,
// so callers can append ".ini" or "2.ini" in either case.
QString withoutExtension(const QString& path)
{
    const QFileInfo fi(path);
    const QString base = fi.completeBaseName();
    return fi.path() + QLatin1Char('/') + (fi.suffix().isEmpty() ? fi.fileName() : base);
}

// '/' opens a switch as '-' does, but an absolute path is a path here: a
// switch holds no further '/' and names nothing that exists.
bool isSwitch(const QString& arg)
{
    if (arg.startsWith(QLatin1Char('-')))
        return true;
    // "/r" is a switch as long as no file of that name exists at the root, while "/home/log" is
    // taken as a data path because of its second '/'.
    return arg.startsWith(QLatin1Char('/')) && arg.indexOf(QLatin1Char('/'), 1) < 0 && !QFileInfo::exists(arg);
}

} // namespace

StartOptions StartOptions::FromApplication()
{
    StartOptions o;
    o.ProgramPath = QCoreApplication::applicationFilePath();
    // Element 0 is the program's own name, so it is left out.
    o.Arguments = QCoreApplication::arguments().mid(1);
    return o;
}

MainWindow::MainWindow(StartOptions options, QWidget* parent) : QMainWindow(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("Zvkin"));
    TheMainWindow = this;
    buildMenus();
    buildStatusBar();
    buildGrid();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &MainWindow::Timer1Timer);
    // Connected before FormCreate, since that can sit in a dialog and an end-of-session request
    // must reach the window even then.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { WMQueryEndSession(); });
    // Comes last because it looks up menu actions by name and sets up the grid, which the build
    // steps above create.
    FormCreate();
}

MainWindow::~MainWindow()
{
    FormDestroy();
    // Log grid: the grid goes while the texts its titles point at still live.
    delete takeCentralWidget();
    VwrGrid1 = nullptr;
    // The global is cleared only if it still names this window, so that a window made later is not
    // lost.
    if (TheMainWindow == this)
        TheMainWindow = nullptr;
}

QAction* MainWindow::addItem(QMenu* menu, const char* name, const QString& text)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatBar"));
    bar->setSizeGripEnabled(true);
    // The bar has two faces: this one label with the help line, and the seven panels below it,
    // which start hidden. setSinglePanel switches between them.
    singleLabel_ = new QLabel(kHelpLine, bar);
    singleLabel_->setObjectName(QStringLiteral("StatSimple"));
    bar->addWidget(singleLabel_, 1);
    for (int i = 0; i < 7; ++i) {
        panels_[i] = new QLabel(bar);
        panels_[i]->setObjectName(QStringLiteral("StatPanel%1").arg(i));
        panels_[i]->setFrameShape(QFrame::Panel);
        panels_[i]->setFrameShadow(QFrame::Sunken);
        bar->addWidget(panels_[i]);
        panels_[i]->hide();
    }
}

// A panel without text stays hidden even in panel mode. The choice is made from the texts at the
// time of the call, so it must be called again after they change, as UpdateStatusBar does.
void MainWindow::setSinglePanel(bool on)
{
    singlePanel_ = on;
    singleLabel_->setVisible(on);
    for (int i = 0; i < 7; ++i)
        panels_[i]->setVisible(!on && !panels_[i]->text().isEmpty());
}

// An n outside 0 to 6 gives an empty text instead of reading past the array.
QString MainWindow::StatusPanelText(int n) const { return n >= 0 && n < 7 ? panels_[n]->text() : QString(); }

QString MainWindow::DiskSpaceText(long long freeBytes)
{
    // Rounded to the nearest MiB, halves upwards: 1572864 bytes are 1.5 and show as 2M.
    const auto mib = std::llround(static_cast<double>(freeBytes) / 1048576.0);
    return QStringLiteral("ディスク空領域:") + fromCp932(FormatThousands(mib)) + QLatin1Char('M');
}

QString MainWindow::RecordCountText(int records, int today, int base)
{
    const QString all = fromCp932(FormatThousands(records));
    // A base below 1 means that no starting count is kept, and only the total is shown. With 1050
    // records, a base of 1000 and 12 made today, the longer text shows 1,050, 12 and 50.
    if (base < 1)
        return QStringLiteral("総件数:") + all + QStringLiteral("件");
    return QStringLiteral("総件数:%1件(本日:%2／現在:%3)")
        .arg(all, fromCp932(FormatThousands(today)), fromCp932(FormatThousands(records - base)));
}

// Walks back from the newest record and stops at the first one of another day, or one that can't
// be read or converted. The result is the unbroken run of that day's records at the end of the
// log, so the cost depends on the day's work and not on the size of the log.
int MainWindow::CountTodaysRecords(LogBlock& block, int year, int month, int day)
{
    int count = 0;
    for (int n = block.RecordCount(); n >= 1; --n) {
        unsigned char s[6];
        if (dbf_read2(&block.QsoDbf, n, s, 21, 6) != 0)
            break;
        SystemTime t = StampTime(s);
        // A stamp marked as UTC is converted in place before the comparison, since the date asked
        // for may differ from the UTC date around midnight.
        if (StampIsUtc(s) && !ConvertLocalUtc(t, false))
            break;
        if (t.year != year || t.month != month || t.day != day)
            break;
        ++count;
    }
    return count;
}

void MainWindow::UpdateStatusBar()
{
    ViewerRowCache = -1;
    setWindowTitle(QStringLiteral("%1 %2 %3")
                       .arg(title(), QString::fromLatin1(kVersionCaption), fromCp932(TheEnvSettings.Caption)));
    refreshClock(true);
    // Before a data path is known, the program's own disk is measured. A negative result means the
    // space could not be found out, and leaves the panel empty.
    const long long free = DiskFreeBytes(DataPath.isEmpty() ? options_.ProgramPath : DataPath);
    panels_[2]->setText(free >= 0 ? DiskSpaceText(free) : QString());
    panels_[3]->setText(logOpen_ ? QStringLiteral("最終更新:") + fromCp932(Get_lupdate(&LOG.QsoDbf)) : QString());
    int today = 0;
    // The walk through the records is skipped without a base count, as RecordCountText then shows
    // no figure for today.
    if (logOpen_ && TheEnvSettings.QCount[0] >= 1) {
        int y = 0, m = 0, d = 0;
        if (std::sscanf(NowText(5).c_str(), "%d/%d/%d", &y, &m, &d) == 3)
            today = CountTodaysRecords(LOG, y, m, d);
    }
    panels_[4]->setText(RecordCountText(LOG.RecordCount(), today, TheEnvSettings.QCount[0]));
    panels_[5]->setText(logOpen_ && SetDbsShare(0) ? QStringLiteral("【共有】") : QString());
    panels_[6]->setText(OwnUserEntry.empty() ? QString() : QStringLiteral("★ %1 ★").arg(fromCp932(OwnUserEntry)));
    // Log grid
    const QFontMetrics fm(statusBar()->font());
    statusBar()->setFixedHeight(fm.height() + 8);
    const int margins[7] = {20, 16, 20, 20, 20, 10, 20};
    for (int i = 0; i < 7; ++i) {
        const QString t = panels_[i]->text();
        // The panels don't size themselves: each gets the width of its text in the bar's font plus
        // its own margin. Panel 5 shrinks to nothing when empty.
        panels_[i]->setFixedWidth(t.isEmpty() && i == 5 ? 0 : fm.horizontalAdvance(t) + margins[i]);
    }
    // Applies the current mode again, because a panel that has just gained or lost its text must
    // be shown or hidden.
    setSinglePanel(singlePanel_);

    // Two menus take turns by KSet15: DbsDat, with the log's path in its title, or KI3. Both are
    // found by object name, so renaming one in the menu code must be followed here.
    QMenu* dbs = findChild<QMenu*>(QStringLiteral("DbsDat"));
    dbs->menuAction()->setVisible(TheEnvSettings.KSet15);
    if (TheEnvSettings.KSet15)
        dbs->setTitle(QStringLiteral("使用データ(&D)＝") + fromEnginePath(LOG.QsoPath));
    findChild<QMenu*>(QStringLiteral("KI3"))->menuAction()->setVisible(!TheEnvSettings.KSet15);
    VwrGrid1->Repaint();
}

void MainWindow::refreshClock(bool force)
{
    // Date and time both from the shared clock text, so that the two panels
    // never show different zones.
    const std::string date = NowText(10), time = NowText(3);
    // The last texts are remembered so that a timer tick touches a label only when its text has
    // changed. UpdateStatusBar forces both, whatever was shown before.
    if (force || date != lastDate_) {
        lastDate_ = date;
        panels_[0]->setText(fromCp932(date));
    }
    if (force || time != lastTime_) {
        lastTime_ = time;
        panels_[1]->setText(fromCp932(time));
    }
}

// Puts the window into a state in which later events do nothing: Started makes FormShow return at
// once, and startFailed_ does the same for FormActivate and keeps FormDestroy from making a
// backup.
void MainWindow::failStart()
{
    if (TheAboutBox) {
        delete TheAboutBox;
        TheAboutBox = nullptr;
    }
    // The program block ends the run when it sees StartFailed; no loop runs yet.
    Started = 1;
    StartFailed = 1;
    startFailed_ = true;
    // Override cursors are stacked, so they are taken off until none is left; a single restore
    // could leave the wait cursor showing.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void MainWindow::FormCreate()
{
    startRunning = true;
    startCancelled = false;
    // Clears startRunning on every way out of FormCreate, early returns included. If it stayed
    // set, a later end-of-session request would be taken for a cancelled start and the window
    // would not close.
    struct StartEnd {
        ~StartEnd() { startRunning = false; }
    } startEnd;
    // Read first, while the key is likely still down; readPlacement then ignores the stored left
    // and top.
    StartedWithCtrl = (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) ? 1 : 0;

    // Without a lock folder the start goes on unguarded rather than not at all.
    NamedLock startup;
    // Held until the log is open and the help file checked, so that two starts don't run through
    // these steps side by side. The flags are set by hand on refusal, as there is no splash or
    // wait cursor to clear away yet.
    if (startup.Acquire(StartupLockName()) == LockResult::HeldElsewhere) {
        LockRefused = true;
        StartFailed = 1;
        startFailed_ = true;
        Started = 1;
        return;
    }

    HelpCookie = 0;
    ClosingAccepted = ExitRequested = Started = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(title());

    TheAboutBox = new AboutBox(this);
    TheAboutBox->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    TheAboutBox->ShowSplashMessage(title() + QStringLiteral("を起動中"));
    // Must precede parseCommandLine, where the F switch sets it to 0.
    SaveAppendFlag = 1;

    bool failed = false;
    if (EngineVersion() != kEngineVersion) {
        hhMessageBox(QStringLiteral("NUBRIX50.DLLのバージョンが一致しません"), title(), MB_ICONERROR);
        failed = true;
    }

    if (!failed) {
        parseCommandLine();
        // The settings live either under two registry-style keys or in a pair of files: a main
        // file "log.ini" goes with "log2.ini" for the input windows. The command line has to be
        // parsed before this, since it picks both the kind and the name.
        if (useRegistry_) {
            MainIni = std::make_unique<SettingsStore>(QStringLiteral("Software\\NUBRIX\\Vemox"), true);
            InputIni = std::make_unique<SettingsStore>(QStringLiteral("Software\\NUBRIX\\Input"), true);
        } else {
            MainIni = std::make_unique<SettingsStore>(MainSettingsFile, false);
            InputIni =
                std::make_unique<SettingsStore>(withoutExtension(MainSettingsFile) + QStringLiteral("2.ini"), false);
        }
        MainAccess = std::make_unique<SettingsStoreAccess>(*MainIni);

        GridFontLabel = new QLabel(this);
        GridFontLabel->hide();
        LoadEnvironmentSettings(*MainAccess, TheEnvSettings, &SetDbsShare);
        ApplyHelperOptions(TheEnvSettings);
        GridFontLabel->setFont(TheEnvSettings.GridFont);
        if (TheEnvSettings.KSet20)
            SetDbsShare(1);

        // A path from the command line wins over the stored one. Without either, the log is NUBRIX
        // in the program's folder.
        if (!DataPathFromCmdLine) {
            const QString def = QFileInfo(options_.ProgramPath).absolutePath() + QStringLiteral("/NUBRIX");
            DataPath = fromCp932(MainIni->ReadString("Config", "DataPath", toCp932(def)));
        }
        // The cancel is tested after openLog because the request can arrive while its dialogs run.
        // A log that did open is then closed by FormDestroy.
        failed = !openLog() || startCancelled;
    }

    // A Count of -1 marks a closed list. openUserLists, LookupOwnUserEntry and FormClose rely on
    // it, so it must be set even when the start fails.
    for (auto& u : UserLists)
        u.Count = -1;
    ActiveInputNo = 0;
    OwnUserEntry.clear();

    const QString helpIndex = HelpIndexFor(options_.ProgramPath);
    // A missing help index ends the start even though the log has opened, so the log is closed
    // again at once. After a cancel the message is left out, as nobody is there to answer it.
    if (!startCancelled && !QFileInfo::exists(helpIndex)) {
        hhMessageBox(helpIndex + QStringLiteral("が見つかりません"), title(), MB_ICONERROR);
        if (logOpen_) {
            NubrixClose(&LOG, 5);
            logOpen_ = false;
        }
        failed = true;
    }

    // From here on the data lock taken in openLog guards the log, and another copy may start on a
    // different one.
    startup.Release();

    if (failed) {
        failStart();
        return;
    }

    readPlacement();
    SetHelpFolder(HelpFolderFor(options_.ProgramPath));
    LoadMemberList();
    EnsureBackupFolder();
    // The data lock is held: no other run of ours works beside these files (tools refuse shared use).
    if (RemoveToolLeftovers && SetDbsShare(0) == 0)
        RemoveToolLeftovers();
    HelpCookie = HelpInitialize();
    if (TheEnvSettings.KSet30 && CreateBandMatrix)
        CreateBandMatrix();
}

void MainWindow::parseCommandLine()
{
    MainSettingsFile = withoutExtension(options_.ProgramPath) + QStringLiteral(".ini");
    for (const QString& raw : options_.Arguments) {
        QString arg = raw.left(kArgWidth);
        // Padding to three characters lets the letter and the one after it be read even from a
        // lone "-" or an empty argument.
        const QString padded = arg.leftJustified(3, QLatin1Char(' '));
        if (isSwitch(arg)) {
            QChar letter = padded.at(1);
            // Lower-case letters from f to x are raised, so "-r" and "-R" mean the same. A letter
            // with no branch below is ignored without a message.
            if (letter >= QLatin1Char('f') && letter <= QLatin1Char('x'))
                letter = letter.toUpper();
            if (letter == QLatin1Char('F')) {
                SaveAppendFlag = 0;
            } else if (letter == QLatin1Char('R')) {
                useRegistry_ = true;
            } else if (letter == QLatin1Char('X')) {
                MainSettingsFile = GetUserIniPath();
            } else if (letter == QLatin1Char('I') && padded.at(2) != QLatin1Char(' ')) {
                const QString name = arg.mid(2).trimmed();
                // A name is a file name beside the settings, never a path.
                if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
                    name == QLatin1String("..") || name == QLatin1String("."))
                    continue;
                const QString folder = QFileInfo(MainSettingsFile).absolutePath() + QLatin1Char('/');
                const QString target = folder + name + QStringLiteral(".ini");
                const QString target2 = folder + name + QStringLiteral("2.ini");
                // The first use of a name starts it as a copy of the current settings; later uses
                // find the file and leave it alone. With "/p/log.ini" current, "-Iclub" gives
                // "/p/club.ini" and "/p/club2.ini". A failed copy is not reported.
                if (!QFileInfo::exists(target))
                    QFile::copy(MainSettingsFile, target);
                // Worked out from the old main name, so it has to come before MainSettingsFile is
                // changed below.
                const QString second = withoutExtension(MainSettingsFile) + QStringLiteral("2.ini");
                if (!QFileInfo::exists(target2))
                    QFile::copy(second, target2);
                MainSettingsFile = target;
            }
        } else {
            while (arg.endsWith(QLatin1Char(' ')))
                arg.chop(1);
            if (arg.isEmpty())
                continue;
            // Made absolute now, so that a later change of the working folder can't shift it.
            DataPath = QFileInfo(arg).absoluteFilePath();
            DataPathFromCmdLine = 1;
        }
    }
}

std::string MainWindow::DataLockFor(const QString& programPath, const QString& dataPath)
{
    // One log has one name, with or without its extension.
    QString stem = QFileInfo(dataPath).absoluteFilePath();
    // "/d/log.MST" and "/d/log" both end as "/d/log" and so ask for the same lock.
    if (stem.endsWith(QLatin1String(".mst"), Qt::CaseInsensitive))
        stem.chop(4);
    return DataLockName(toCp932(QFileInfo(programPath).absoluteFilePath()), toCp932(stem));
}

bool MainWindow::lockData(const QString& dataPath)
{
    // Held in every mode: two copies on one log would write over each
    // other's records even when sharing is off. Taken before the log is
    // opened, since the engine turns a second writer away, and that would
    // look like a log that cannot be opened.
    if (StartLock.Acquire(DataLockFor(options_.ProgramPath, dataPath)) == LockResult::HeldElsewhere) {
        // Besides ending the start, this keeps FormDestroy from backing up data that another copy
        // is working on. Any other result of Acquire lets the start go on.
        LockRefused = true;
        return false;
    }
    return true;
}

// Tries three ways in turn: the log at DataPath, a new log there if none exists, and a log picked
// by the operator. logOpen_ is set only once the engine reports success with 0, and on false
// DataPath is unchanged.
bool MainWindow::openLog()
{
    if (!lockData(DataPath))
        return false;
    const QByteArray path = enginePath(DataPath);
    if (NubrixOpen(&ShowSplashNote, &LOG, path.constData(), 33) == 0) {
        logOpen_ = true;
        return true;
    }
    // A first start on an empty data folder: a new log with the default
    // widths, which the engine completes on the next open.
    const std::string qso = QsoDataPath(path.toStdString());
    const std::string master = MasterDataPath(path.toStdString());
    // A folder that does not exist yet is made, as the operator named it.
    const QString folder = QFileInfo(DataPath).absolutePath();
    bool folderReady = QFileInfo(folder).isDir();
    if (!folderReady && !(folderReady = QDir().mkpath(folder))) {
        // The arrow is laid over the wait cursor for as long as the message shows; the restore
        // takes off just this one.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        hhMessageBox(folder + QStringLiteral("\nデータのフォルダを作成できません"), title(), MB_ICONERROR);
        QApplication::restoreOverrideCursor();
    }
    // Creation needs both files to be absent. If either exists, the log is there but did not open,
    // and creating one would write over its records; the operator is asked instead.
    if (folderReady && !startCancelled && !QFileInfo::exists(QFile::decodeName(qso.c_str())) &&
        !QFileInfo::exists(QFile::decodeName(master.c_str()))) {
        QsoTableLayout layout{};
        const int widths[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < kVarFields; ++k)
            layout.Field[k].Width = widths[k];
        if (dbf_create(qso.c_str(), &layout) == 0 && NubrixOpen(&ShowSplashNote, &LOG, path.constData(), 33) == 0) {
            logOpen_ = true;
            return true;
        }
    }
    // Checked again because the session may have ended during the message above; no further dialog
    // may open then.
    if (startCancelled)
        return false;
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    const QString chosen = OpenDBS(QFileInfo(DataPath).absolutePath());
    QApplication::restoreOverrideCursor();
    // The picked log has a lock name of its own, so it must be locked before it is opened, just
    // like the first one.
    if (chosen.isEmpty() || !lockData(chosen))
        return false;
    const QByteArray file = enginePath(chosen);
    if (NubrixOpen(&ShowSplashNote, &LOG, file.constData(), 1) != 0)
        return false;
    DataPath = chosen;
    logOpen_ = true;
    return true;
}

QString MainWindow::OpenDBS(const QString& folder)
{
    QFileDialog dlg(this, QStringLiteral("QSOデータのオープン"), folder, QStringLiteral("ﾃﾞｰﾀﾌｧｲﾙ(*.MST)"));
    dlg.setObjectName(QStringLiteral("OpenDBS"));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    const bool splash = TheAboutBox && TheAboutBox->isVisible();
    // The splash stays on top of other windows and would cover the dialog, so it is hidden
    // meanwhile and brought back only if it was showing.
    if (splash)
        TheAboutBox->hide();
    startDialog = &dlg;
    // A cancel that came before the dialog existed could not reject it, so the flag is tested
    // before exec.
    const bool ok = !startCancelled && dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    startDialog = nullptr;
    if (splash)
        TheAboutBox->show();
    return ok ? dlg.selectedFiles().first() : QString();
}

void MainWindow::readPlacement()
{
    // Without a stored placement the window opens at a usable size in the
    // middle of the screen.
    QRect avail(0, 0, 1024, 768);
    if (QScreen* s = QGuiApplication::primaryScreen())
        avail = s->availableGeometry();
    // The default size is cut to the screen. On a free area of 1920 by 1080 this gives 1000 by 680
    // at 460, 200.
    const int w = std::min(1000, avail.width()), h = std::min(680, avail.height());
    Placement = {avail.x() + (avail.width() - w) / 2, avail.y() + (avail.height() - h) / 2, w, h};
    PlacementState = 0;
    // Column 0 is left out: FormActivate fits it to the record numbers, so entry i belongs to
    // column i + 1.
    ViewerColumnWidths.assign(static_cast<std::size_t>(ViewerColumnCount - 1), 64);

    const std::string text = MainIni->ReadString("Config", "Main", "");
    if (!text.empty() && static_cast<unsigned char>(text[0]) > ' ') {
        // The values are read one after another from the same position, in exactly the order
        // placementText writes them; a change on one side needs the same change on the other.
        const char* c = text.c_str();
        PlacementState = static_cast<int>(TextToInt(c));
        const int left = static_cast<int>(NextListInt(c));
        const int top = static_cast<int>(NextListInt(c));
        const int width = static_cast<int>(NextListInt(c));
        const int height = static_cast<int>(NextListInt(c));
        // The two numbers were read even if Ctrl drops them, because the fields after them would
        // shift otherwise.
        if (!StartedWithCtrl) {
            Placement[0] = left;
            Placement[1] = top;
        }
        // A size too small to use is not taken.
        if (width >= 200 && height >= 150) {
            Placement[2] = width;
            Placement[3] = height;
        }
        for (int col = 1; col < ViewerColumnCount; ++col)
            ViewerColumnWidths[static_cast<std::size_t>(col - 1)] = static_cast<int>(NextColumnWidth(c));
        // Steps over the extra value that placementText adds when there are 16 columns or fewer.
        if (ViewerColumnCount < 17)
            NextListInt(c);
        // Bit 0 is the descending order and bit 1 the check mark of nQSL1, so 3 means both. The
        // whole number is parked in the action until LookupOwnUserEntry can apply bit 1.
        const int flags = static_cast<int>(NextListInt(c));
        ViewerDescending = flags & 1;
        findChild<QAction*>(QStringLiteral("N25"))->setChecked(ViewerDescending);
        QAction* nqsl = findChild<QAction*>(QStringLiteral("nQSL1"));
        // Checked by LookupOwnUserEntry, and only while list U is open.
        nqsl->setData(flags);
    }
    PlaceFrame(this, Placement[0], Placement[1], Placement[2], Placement[3]);
    // Log grid
    for (std::size_t i = 0; i < ViewerColumnWidths.size() && int(i) + 1 < VwrGrid1->ColCount(); ++i)
        VwrGrid1->SetColWidth(int(i) + 1, ViewerColumnWidths[i]);
    VwrModel->SetDescending(ViewerDescending);
}

// Writes the state, left, top, width, height, column widths and flags, separated by commas, such
// as "0,460,200,1000,680,64,...,1". readPlacement is its counterpart.
std::string MainWindow::placementText() const
{
    std::string s = std::to_string(PlacementState) + "," + std::to_string(Placement[0]) + "," +
        std::to_string(Placement[1]) + "," + std::to_string(Placement[2]) + "," + std::to_string(Placement[3]) + ",";
    for (int w : ViewerColumnWidths)
        s += std::to_string(w) + ",";
    if (ViewerColumnCount <= 16)
        s += "48,";
    QAction* nqsl = findChild<QAction*>(QStringLiteral("nQSL1"));
    // A disabled nQSL1 counts as unchecked, so its bit is stored as 0 after a run without list U.
    const int flags = (ViewerDescending ? 1 : 0) | (nqsl->isEnabled() && nqsl->isChecked() ? 2 : 0);
    return s + std::to_string(flags);
}

void MainWindow::LoadMemberList()
{
    // Without its file, or with a malformed one, the list stays empty.
    MemberList = LoadMemberFile(QFileInfo(options_.ProgramPath).absoluteFilePath().section(QLatin1Char('/'), 0, -2) +
                                QStringLiteral("/JARL.mDAT"));
}

void MainWindow::EnsureBackupFolder()
{
    const QString docs = GetSpecialFolder(CSIDL_PERSONAL);
    if (docs.isEmpty())
        return;
    // Joined without a separator, so the documents path must already end with one. If the folder
    // can't be made, BackupFolder keeps its old value.
    const QString folder = docs + QStringLiteral("NubrixBak");
    if (QDir().mkpath(folder))
        BackupFolder = folder;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Runs on every show; FormShow itself returns at once after the first activation.
    FormShow();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only the gain
    // matters here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void MainWindow::openUserLists()
{
    const char letters[3] = {'U', 'V', 'W'};
    for (int n = 0; n < 3; ++n) {
        const std::string key = std::string("LogUser_") + letters[n];
        std::string path = MainIni->ReadString("Config", key, "");
        if (!IsBlank(path)) {
            const QString qpath = fromCp932(path);
            const long long free = DiskFreeBytes(QFileInfo(qpath).absolutePath());
            // On a nearly full disk the list is not only skipped but its setting deleted, unlike a
            // list that merely fails to open. Unknown space, a negative value, counts as enough.
            if (free >= 0 && free < kMinFree) {
                hhMessageBox(QStringLiteral("ディスク容量が不足です！"), qpath, MB_ICONERROR);
                MainIni->DeleteKey("Config", key);
                path.clear();
            }
        }
        if (!IsBlank(path)) {
            const QByteArray p = enginePath(fromCp932(path));
            // A list that does not open now is left out of this run only; its
            // setting stays for the next start.
            if (User_open(&ShowSplashNote, n, &UserLists[n], p.constData()) != 0)
                UserLists[n].Count = -1;
        }
        // The check mark follows what really opened, not what the settings ask for; Timer1Timer
        // later reads the marks of V and W.
        const bool open = UserLists[n].Count >= 0;
        findChild<QAction*>(QStringLiteral("UV%1").arg(n))->setChecked(open);
    }
}

// Needs openUserLists to have run, and the flags that readPlacement left in nQSL1. Without list U
// the own entry is emptied and the action disabled.
void MainWindow::LookupOwnUserEntry()
{
    QAction* nqsl = findChild<QAction*>(QStringLiteral("nQSL1"));
    if (UserLists[0].Count < 0) {
        nqsl->setChecked(false);
        nqsl->setEnabled(false);
        OwnUserEntry.clear();
        nQSL1Click();
        return;
    }
    nqsl->setEnabled(true);
    // Bit 1 of the stored flags brings back the check mark of the last run. Setting it by code
    // does not trigger the action, so the click handler is called by hand.
    nqsl->setChecked(nqsl->data().toInt() & 2);
    nQSL1Click();
    // The own callsign is the one the station logs in to the user-list service with.
    OwnUserEntry = OwnUserEntryText(UserLists[0], OwnCallsign());
}

namespace {

// The pause before a tooltip shows is the style's; the time it stays is
// each widget's own, given here to those that did not choose one.
class HintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int Pause = 500;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        return hint == SH_ToolTip_WakeUpDelay ? Pause : QProxyStyle::styleHint(hint, option, widget, data);
    }
};

class HintDuration : public QObject {
public:
    HintDuration(int ms, QObject* parent) : QObject(parent), ms_(ms) { }
    void set(int ms) { ms_ = ms; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A negative duration is Qt's sign that the widget chose none. Once filled in it counts as
        // chosen, so a later set() reaches just the widgets that have not had a tip event yet.
        if (event->type() == QEvent::ToolTip)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->toolTipDuration() < 0)
                w->setToolTipDuration(ms_);
        // The event is never swallowed; the widget still has to show its tip.
        return false;
    }

private:
    int ms_;
};

// The main window's filter while the window exists.
QPointer<HintDuration> hintFilter;

} // namespace

void MainWindow::ApplyHintTiming()
{
    auto* style = dynamic_cast<HintStyle*>(QApplication::style());
    if (!style) {
        // The current style is wrapped by name, so the look stays the same and just the pause
        // differs. On later calls the cast above finds the wrapper, which avoids wrapping it
        // again. The application owns the style it is given.
        style = new HintStyle(QApplication::style()->name());
        QApplication::setStyle(style);
    }
    style->Pause = HintPause;
    if (hintFilter) {
        hintFilter->set(HintHidePause);
        return;
    }
    // The filter is a child of this window and goes with it, which also empties hintFilter; a
    // window made later then installs its own.
    hintFilter = new HintDuration(HintHidePause, this);
    qApp->installEventFilter(hintFilter);
}

void MainWindow::FormShow()
{
    if (Started)
        return;
    // TextTable holds bare pointers into texts_, so the string is stored first and its pointer
    // taken afterwards. Whoever changes a texts_ entry later must set the pointer again.
    for (int i = 0; i < 17; ++i) {
        texts_[15 + i] = toCp932(QString::fromUtf8(kTitles[i]));
        TextTable[15 + i] = texts_[15 + i].c_str();
    }
    // Log grid
    ApplyGridFonts();
    VwrModel->FixedColor = ToQColor(LoadGridColors(*MainAccess).Main);
    openUserLists();
    LookupOwnUserEntry();
    ShowSplashNote(toCp932(QStringLiteral("\r各種設定をロードしています...")).c_str());
    OpenMirrorDatabase(false);
    if (TheEnvSettings.KSet19 && WatchDataLink::Create)
        WatchDataLink::Create();
    if (CreateTextMemos)
        CreateTextMemos();

    if (LOG.RecordCount() > 0 && ZVK_read(&LOG, LOG.RecordCount(), 3) == 0) {
        // A date or time may fill its field to the last byte without an ending zero, so the length
        // is bounded by the field's size. With an empty log or a failed read both texts stay as
        // they were.
        texts_[32] = std::string(LOG.Qso.Date, strnlen(LOG.Qso.Date, sizeof LOG.Qso.Date));
        texts_[33] = std::string(LOG.Qso.Time, strnlen(LOG.Qso.Time, sizeof LOG.Qso.Time));
    }
    TextTable[32] = texts_[32].c_str();
    TextTable[33] = texts_[33].c_str();

    // Log grid
    ViewerRowCache = -1;
    SetViewerRows();
    // In descending order the newest record is in row 1, otherwise in the last row; either way the
    // grid starts on it.
    VwrGrid1->SetRow(ViewerDescending ? 1 : LOG.RecordCount());

    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    const long long free = DiskFreeBytes(QFileInfo(DataPath).absolutePath());
    if (free >= 0 && free < kMinFree)
        hhMessageBox(QStringLiteral("ディスク容量が不足です！"), DataPath, MB_ICONERROR);

    ApplyMainShortcuts(*this);
    UpdateLogMenus(*this);
    findChild<QAction*>(QStringLiteral("R21"))->setVisible(SetDbsShare(0) != 0);

    HintPause = MainIni->ReadInteger("Config", "Hint1", 500);
    HintHidePause = MainIni->ReadInteger("Config", "Hint2", 3000);
    ApplyHintTiming();
    AutoOpenFlags = MainIni->ReadInteger("Config", "Gets", 0);
    texts_[34] = MainIni->ReadString("Config", "WcMode", "");
    TextTable[34] = texts_[34].c_str();
    // Bit 0 stands for QA3 and bit n + 1 for link Hn. A value of 5 has bits 0 and 2 set and so
    // opens QA3 and H1.
    if (AutoOpenFlags & 1) {
        findChild<QAction*>(QStringLiteral("QA3"))->setChecked(true);
        QA1Click(1, false);
    }
    for (int n = 0; n < kUserLinks; ++n) {
        QAction* h = findChild<QAction*>(QStringLiteral("H%1").arg(n));
        if (h && h->isVisible() && h->text() != QLatin1String("-") && (AutoOpenFlags >> (n + 1)) & 1) {
            h->setCheckable(true);
            h->setChecked(true);
            if (!TheEnvSettings.URL1[n].empty())
                ShellOpen(fromCp932(TheEnvSettings.URL1[n]));
            // Lets the window react between links, as opening several in a row may take a while.
            QApplication::processEvents();
        }
    }
    findChild<QAction*>(QStringLiteral("ALL1"))->setData(MainIni->ReadInteger("WSJT", "Check", 204));
    if (TheAboutBox)
        TheAboutBox->setWindowTitle(QStringLiteral("バージョン情報"));
    if (!TheInputSettingsDialog)
        new InputSettingsDialog(*MainAccess, this); // the rig window, made once; it goes with the main window
    CreateInputWindows();
    AttachSaving();
    // The dialog made above is not stored here, so it has to register itself in
    // TheInputSettingsDialog. The ports open after the input windows exist, and FormCloseQuery
    // closes them again.
    TheInputSettingsDialog->SwitchRigPorts(true);
    StartFt8Link(); // after the input windows, which it fills
    StartCommandServer(); // after the input windows, which it drives
    // Done last, over the normal frame that readPlacement set, so that leaving the maximized state
    // returns to that frame. A stored minimized state, 1, opens as a normal window.
    if (PlacementState == 2)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::FormActivate()
{
    if (startFailed_)
        return;
    // Log grid: the record-number column fits the largest number.
    VwrGrid1->SetColWidth(0, QFontMetrics(VwrGrid1->font()).horizontalAdvance(QString::number(LOG.RecordCount())) + 7);
    UpdateStatusBar();
    LOG.PointFields();
    // Slots 1 to 14 point straight into LOG's record buffer, so the grid texts change with each
    // record read there. They are set anew on every activation.
    for (int i = 1; i <= 14; ++i)
        TextTable[i] = ItemField(LOG.Qso, i);
    if (logOpen_)
        ZVK_flush(&LOG);
    // The first activation ends the start: it starts the splash timer and sets Started, which
    // closes FormShow for good.
    if (!Started) {
        Timer1Tag = 0;
        Timer1->start(250);
        Started = 1;
        // After the first paint, while the operator has not typed yet.
        QTimer::singleShot(0, this, [] {
            if (PreparePrevQsoList)
                PreparePrevQsoList();
        });
    }
}

void MainWindow::Timer1Timer()
{
    // Three phases share one timer: the first tick after 250 ms drops the splash, the second 9
    // seconds later replaces the help line with the panels, and from then on the clock is
    // refreshed every 1.5 seconds.
    switch (Timer1Tag) {
    case 0: {
        const bool textData = findChild<QAction*>(QStringLiteral("UV1"))->isChecked() ||
            findChild<QAction*>(QStringLiteral("UV2"))->isChecked();
        if (TheEnvSettings.KSet16)
            LOG_AClick(0);
        if (textData)
            HelpDispatch(HH_HELP_CONTEXT, 70);
        Timer1Tag = 1;
        Timer1->setInterval(9000);
        if (TheAboutBox) {
            TheAboutBox->close();
            // The box stays in existence and may be shown again later, when it should no longer
            // sit above other windows.
            TheAboutBox->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        }
        break;
    }
    case 1:
        setSinglePanel(false);
        if (TheAboutBox && TheAboutBox->isVisible())
            TheAboutBox->close();
        Timer1Tag = 2;
        Timer1->setInterval(1500);
        break;
    default: refreshClock(false); break;
    }
}

bool MainWindow::FormCloseQuery()
{
    // The two questions that can refuse come before anything is changed, so a refused close leaves
    // the timer, the ports and the log as they were.
    if (CloseBlocked)
        return false;
    if (!InputWindowsCloseQuery())
        return false;
    ClosingAccepted = 1;
    Timer1->stop();
    // A call under way lets the transmitter go before the ports close.
    AbortCqMachine();
    if (TheInputSettingsDialog)
        TheInputSettingsDialog->SwitchRigPorts(false);
    // A delete waiting in the edit window is packed before the log closes.
    PackPendingDelete();
    // Comes after the packing, so that its changes reach the disk too. The log itself stays open
    // until FormDestroy.
    if (logOpen_)
        ZVK_flush(&LOG);
    dbf_close(&TheEnvSettings.MirrorDbf);
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void MainWindow::FormClose()
{
    // Must run while the stores still exist, as the input windows write their settings when they
    // close.
    CloseInputWindows();
    for (int n = 2; n >= 0; --n) {
        if (UserLists[n].Count >= 0) {
            User_close(&UserLists[n]);
            UserLists[n].Count = -1;
        }
    }
    if (TheAboutBox) {
        delete TheAboutBox;
        TheAboutBox = nullptr;
    }
    if (ReleaseMasterViewer)
        ReleaseMasterViewer();
    ReleaseCqMachine();
    CloseFt8Link();
    // A start that failed early has no store, and so nothing to write; the releases above still
    // had to happen.
    if (!MainIni)
        return;
    // A path given on the command line counts for that run only and does not replace the stored
    // one.
    if (!DataPathFromCmdLine && logOpen_)
        MainIni->WriteString("Config", "DataPath", toCp932(fromEnginePath(LOG.DataPath)));
    // Log grid
    ViewerColumnCount = VwrGrid1->ColCount();
    ViewerColumnWidths.resize(static_cast<std::size_t>(ViewerColumnCount - 1));
    for (int c = 1; c < ViewerColumnCount; ++c)
        ViewerColumnWidths[static_cast<std::size_t>(c - 1)] = VwrGrid1->ColWidth(c);
    PlacementState = isMaximized() ? 2 : (isMinimized() ? 1 : 0);
    // A maximized or minimized window keeps the last known normal frame in Placement, since its
    // present size would be useless for the next start.
    if (!isMaximized() && !isMinimized()) {
        const QRect g = StoredFrame(this);
        Placement = {g.x(), g.y(), g.width(), g.height()};
    }
    MainIni->WriteString("Config", "Main", placementText());
}

void MainWindow::WMQueryEndSession()
{
    if (startRunning) {
        startCancelled = true;
        if (startDialog)
            startDialog->reject();
        return;
    }
    // Comes first because endSession waits until CloseBlocked has dropped, which a running
    // transfer would hold up.
    CancelAllTransfers();
    endSession();
}

void MainWindow::endSession()
{
    // A cancelled transfer still unwinds its wait; the close follows it.
    if (CloseBlocked > 0) {
        // Tries again every 20 ms through the event loop instead of waiting here, since the
        // transfer needs that loop to unwind.
        QTimer::singleShot(20, this, &MainWindow::endSession);
        return;
    }
    // Open boxes give way with their safe answer: a question's No or
    // Cancel, never its Yes.
    for (int i = 0; i < 20; ++i) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            break;
        // The box's own escape button is preferred; if it has none, No, Cancel and Ok are tried in
        // that order. A box with none of these is left alone.
        QAbstractButton* safe = box->escapeButton();
        for (auto b : {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
            if (!safe)
                safe = box->button(b);
        if (!safe)
            break;
        safe->click();
        if (box->isVisible())
            return; // it refuses; the session ends when it is answered
    }
    // Windows shown modally over this one keep event loops of their own:
    // they close first (keeping their settings), and once this window closed
    // every loop ends, so that the program does.
    const bool modal = QApplication::activeModalWidget() != nullptr;
    // The modal state was noted before close(), which may change it. A refused close keeps the
    // program running; without a modal window there are no further loops to end.
    if (!close() || !modal)
        return;
    for (int i = 0; i < 16; ++i) {
        QWidget* top = QApplication::activeModalWidget();
        // A window that refuses to close ends the round, and the limit of 16 stops windows that
        // keep reappearing from holding it forever.
        if (!top || !top->close())
            break;
    }
    QCoreApplication::quit();
}

void MainWindow::FormDestroy()
{
    // The steps below must not run twice, as the log, the help and the stores are gone after the
    // first pass.
    if (destroyed_)
        return;
    destroyed_ = true;
    ActiveInputNo = 7;
    // Taken before the log is closed, because the backup test further down still needs the count.
    const int records = logOpen_ ? LOG.RecordCount() : 0;
    if (logOpen_) {
        SetDbsShare(2);
        NubrixClose(&LOG, 5);
        logOpen_ = false;
    }
    if (HelpCookie) {
        HelpDispatch(HH_CLOSE_ALL, 0);
        HelpUninitialize(HelpCookie);
        HelpCookie = 0;
    }
    // Only a run that started backs up: a refused or failed start has
    // nothing of its own to save. The window's own flag decides: the global
    // one tells the program block about the latest start only.
    if (!startFailed_ && !LockRefused && records > 4 && ExitBackup)
        ExitBackup();
    // Held until the exit backup is made: another copy started meanwhile
    // must not write the data the archive is being read from.
    StartLock.Release();
    delete GridFontLabel;
    GridFontLabel = nullptr;
    if (TheAboutBox && TheAboutBox->parent() == this) {
        delete TheAboutBox;
        TheAboutBox = nullptr;
    }
    // The line-input dialog keeps its history in the main store: it goes
    // before the store does.
    if (TheLineInputDialog && TheLineInputDialog->parent() == this) {
        delete TheLineInputDialog;
        TheLineInputDialog = nullptr;
    }
    // The input windows write their sections when closed, not when released.
    ReleaseInputWindows();
    // Comes after the windows are gone and before the stores are, since it still has to delete
    // keys from them.
    DeleteWindowPositions();
    // The access objects go before the stores, because MainAccess was built on a reference to
    // *MainIni.
    InputAccess.reset();
    MainAccess.reset();
    InputIni.reset();
    MainIni.reset();
}

} // namespace nubrix

/*
 * Starts, runs and ends the real program inside the test process, against a temporary folder tree.
 * The fixture points the environment, the registry root and MainWindow's static hooks at that
 * tree; a test then typically writes settings or a log, sets up a ModalWatch, calls StartProgram
 * and hands the window to EndProgram. Much of what is checked is process-wide state (LOG,
 * TheAboutBox, TheLineInputDialog, helperOptions), so a window normally has to be ended before its
 * saved settings are read or the next one starts. Timer phases are stepped by calling Timer1Timer
 * directly, so no test sits out the real intervals.
 */
#include "core/Program.h"

#include "core/AboutBox.h"
#include "core/LineInputDialog.h"
#include "core/ProgramPaths.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "online/HttpClient.h"
#include "platform/FramePlacement.h"
#include "platform/Help.h"
#include "platform/Locks.h"
#include "platform/RegistryStore.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "support/LoopbackHttp.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QHelpEvent>
#include <QStyle>
#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QStatusBar>
#include <QGlyphRun>
#include <QTextLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nubrix;

namespace {

// Answers every modal box that comes up while it lives: message boxes are
// recorded and confirmed, file dialogs handed to onFile (default: cancel).
class ModalWatch {
public:
    // A modal box blocks its caller in a nested event loop, so the answer has to come from a timer
    // that this loop also serves. The watch must therefore exist before the call that may open a
    // box.
    ModalWatch()
    {
        // Interval 0 fires whenever the event loop has nothing else to do, so a box is answered
        // soon after it appears.
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Null when no modal window is up; both casts then give null and the tick does
            // nothing. Other modal windows, such as a plain QDialog, are left alone as well.
            QWidget* w = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                // The text is taken before the click, because the click ends the box and its owner
                // may destroy it.
                messages.push_back(box->text());
                // Ok is preferred and Yes is the fallback, so a box watched here must offer one of
                // the two: button() returns null for a button the box does not have.
                box->button(box->standardButtons() & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes)->click();
            } else if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
                // Counted on each tick that finds a file dialog, so the count equals the number of
                // dialogs only while each one is closed on its first tick.
                ++fileDialogs;
                if (onFile)
                    onFile(dlg);
                else
                    dlg->reject();
            }
        });
        timer_.start();
    }
    // The texts in the order the boxes came up. Tests check it for being empty as much as for its
    // content, since a silent end is part of what they require.
    std::vector<QString> messages;
    int fileDialogs = 0;
    // Has to finish the dialog, by accepting or rejecting it; one left open would be passed in
    // again, and counted again, at the next tick.
    std::function<void(QFileDialog*)> onFile;

private:
    // The connected lambda holds a raw pointer to the watch. As a member the timer dies with it,
    // so no tick can reach a watch that is gone.
    QTimer timer_;
};

// gtest builds a new fixture object for each test, so every test begins with its own empty root
// folder and a zero backup count.
class StartupTest : public ::testing::Test {
protected:
    // The order matters: the old environment is saved before it is overwritten, and the folders
    // are made before the help file is copied into them.
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // These are the variables changed below. One that is set there but not listed here would
        // keep pointing into the deleted folder for later tests.
        for (const char* var :
             {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NUBRIX_REGISTRY_ROOT"}) {
            // getenv gives null for an unset variable; nullopt keeps that apart from a variable
            // set to an empty text, so that TearDown can unset the one and restore the other. The
            // value is copied because later changes to the environment may invalidate the pointer.
            const char* old = std::getenv(var);
            saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // This is the fixture's own setenv, which also creates the folder.
        setenv("XDG_RUNTIME_DIR", path("run"));
        setenv("HOME", path("home"));
        setenv("XDG_CONFIG_HOME", path("home/.config"));
        setenv("XDG_DATA_HOME", path("home/.local/share"));
        setenv("NUBRIX_REGISTRY_ROOT", path("registry"));
        registry::setRoot(QString());
        QDir().mkpath(dir("prog/help"));
        QDir().mkpath(dir("data"));
        // QFile::copy does not create folders, hence the mkpath before it. Without this file a
        // start is refused, as MissingHelpClosesTheLog shows.
        QFile::copy(QStringLiteral(NUBRIX_TEST_DATA "/../../help/index.html"), dir("prog/help/index.html"));
        // Just a path; no file is made under this name. The settings files and the help folder
        // that the tests look at lie beside it.
        program_ = dir("prog/Nubrixw");
        MainWindow::EngineVersion = &GetZvdllVersion;
        // The hook replaces the real backup by a counter. It captures the fixture, so it must not
        // outlive the test.
        MainWindow::ExitBackup = [this] { ++backups_; };
    }
    // Undoes what is process-wide, so that the next test does not inherit hooks, the help folder,
    // helper options or environment variables from this one.
    void TearDown() override
    {
        MainWindow::EngineVersion = &GetZvdllVersion;
        // The lambda from SetUp points into this fixture, which is destroyed right after TearDown.
        MainWindow::ExitBackup = nullptr;
        SetHelpFolder({});
        helperOptions() = HelperOptions{};
        // The global functions are named with :: here, because the member setenv would create a
        // folder for each restored value.
        for (const auto& [var, value] : saved_) {
            if (value)
                ::setenv(var.c_str(), value->c_str(), 1);
            else
                ::unsetenv(var.c_str());
        }
    }
    // Hides the C function of the same name inside the class. It makes the folder first, so the
    // program finds every redirected location already there.
    void setenv(const char* var, const std::string& value)
    {
        QDir().mkpath(QString::fromStdString(value));
        ::setenv(var, value.c_str(), 1);
    }
    // fromLatin1 limits rel to Latin-1 characters; the names used in this class are ASCII.
    QString dir(const char* rel) const { return root_.filePath(QString::fromLatin1(rel)); }
    std::string path(const char* rel) const { return dir(rel).toStdString(); }
    QString dataPath() const { return dir("data/NUBRIX.MST"); }
    StartOptions options(QStringList args) const { return StartOptions{program_, std::move(args)}; }

    // The main settings file as the program left it.
    std::string setting(const char* section, const char* ident, const QString& file = {}) const
    {
        SettingsStore ini(file.isEmpty() ? dir("prog/Nubrixw.ini") : file, false);
        return ini.ReadString(section, ident, "<none>");
    }
    // An empty value removes the setting.
    void writeSetting(const char* section, const char* ident, const std::string& value)
    {
        // The store is closed at the end of the function, before the program opens the same file.
        SettingsStore ini(dir("prog/Nubrixw.ini"), false);
        ini.WriteOrDelete(section, ident, value);
    }

    // Brings a started window up to its clock phase.
    static void runUp(MainWindow& w)
    {
        // Steps the window from its first show to the running clock. The ASSERTs in here leave
        // just this function, not the calling test, which goes on after a failure.
        w.show();
        QApplication::processEvents();
        // The window system may not have activated the window by now; then the activation is given
        // by hand. The check on Started avoids running it twice.
        if (!w.Started)
            w.FormActivate();
        ASSERT_EQ(w.Started, 1);
        ASSERT_TRUE(w.Timer1->isActive());
        // On a slow or loaded machine the real timer may already have
        // ticked during the show; the remaining phases are driven here.
        if (w.Timer1Tag == 0) {
            EXPECT_EQ(w.Timer1->interval(), 250);
        }
        // Works from any phase the real timer may already have reached: from tag 0 it gives the
        // splash and panel ticks, from tag 2 none.
        while (w.Timer1Tag < 2)
            w.Timer1Timer();
        // One more tick in the last phase, the one that fills the clock panels.
        w.Timer1Timer();
    }

    // A started main window after its first show.
    std::unique_ptr<MainWindow> startShown()
    {
        // Returns null when the start is refused, so callers must check the result before using
        // it.
        auto main = StartProgram(options({dataPath()}));
        if (main) {
            main->show();
            QApplication::processEvents();
        }
        return main;
    }

    // A log of n records in the data folder, made by the engine.
    void makeLog(int n)
    {
        // Passes n copies of one stamp to the overload below. The calls get their last letter from
        // 'A' + i, so n should stay within 26 to keep them letters.
        makeLog(std::vector<std::pair<const char*, const char*>>(std::size_t(n), {"26/01/16", "12:00J"}));
    }
    // A log of records with these dates and times, oldest first.
    void makeLog(const std::vector<std::pair<const char*, const char*>>& stamps)
    {
        // Answers any box that comes up while the log is made; it goes away at the end of the
        // function, before a test sets up its own watch.
        ModalWatch watch;
        // The window is built directly and not through StartProgram, so that only the log is
        // opened and no start sequence runs.
        auto m = std::make_unique<MainWindow>(options({dataPath()}));
        ASSERT_TRUE(m->LogOpen());
        int i = 0;
        for (const auto& [date, time] : stamps) {
            // The Qso fields are fixed buffers and LOG is global. snprintf stops at its
            // terminator, so clearing first keeps bytes of an earlier, longer call out of the
            // record.
            std::memset(LOG.Qso.Call, 0, sizeof LOG.Qso.Call);
            // The first record gets JA1AA, the second JA1AB, the fifth JA1AE.
            std::snprintf(LOG.Qso.Call, sizeof LOG.Qso.Call, "JA1A%c", 'A' + i++);
            std::snprintf(LOG.Qso.Date, sizeof LOG.Qso.Date, "%s", date);
            std::snprintf(LOG.Qso.Time, sizeof LOG.Qso.Time, "%s", time);
            int answer = 0;
            // Appends the record held in LOG.Qso to the open log; 0 means success. The order of
            // the stamps becomes the order of the records.
            ASSERT_EQ(ZVK_append(&LOG, 16, &answer), 0);
        }
        // The hook is taken off while this window closes and put back afterwards. Otherwise
        // closing a log of five records could add to backups_ and spoil the count of the test
        // itself.
        MainWindow::ExitBackup = nullptr;
        m.reset();
        MainWindow::ExitBackup = [this] { ++backups_; };
    }
    // A user list U of one entry, set to open at the start.
    void makeUserList()
    {
        QDir().mkpath(dir("users"));
        QFile f(dir("users/UserList.usr"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A header line, then one entry with its fields separated by tabs, both ended by CR LF.
        f.write("2024.05 edition\r\nJA1ABC\tJA1ABC\t1001\tTokyo\tnote\r\n");
        f.close();
        // Paths are kept in the settings as code page 932 bytes, hence the conversion. The file is
        // closed before this, so its content is on disk when the program starts.
        writeSetting("Config", "LogUser_U", toCp932(dir("users/UserList.usr")));
    }

    // Removes the whole tree when it is destroyed. Declared first, it is the last of these members
    // to go.
    QTemporaryDir root_;
    QString program_;
    // Raised by the ExitBackup hook; tests set it back to 0 when they count again within one test.
    int backups_ = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// True when the font (with its fallbacks) has a glyph for every character.
bool hasAllGlyphs(const QString& text, const QFont& font)
{
    // Lays the text out as Qt would draw it, so that font fallback has taken place, and then looks
    // at the glyph numbers chosen.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // There can be several runs, for instance one for each fallback font used. Glyph 0 is by font
    // convention the one drawn for a missing character. An empty text has no runs and counts as
    // complete.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 g : run.glyphIndexes())
            if (g == 0)
                return false;
    return true;
}

} // namespace

TEST_F(StartupTest, FreshStartReachesTheClockAndShutsDown)
{
    // Set up before the start, so that an unexpected box is recorded and answered instead of
    // blocking the test for good.
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(watch.messages.empty());
    EXPECT_TRUE(main->LogOpen());
    EXPECT_TRUE(QFileInfo::exists(dir("data/NUBRIX.MST")));
    EXPECT_TRUE(QFileInfo::exists(dir("data/NUBRIX.qdb")));
    // Both files now exist, though nothing was in the data folder before: a missing log is
    // created, not reported.
    EXPECT_EQ(LOG.RecordCount(), 0);
    EXPECT_NE(TheLineInputDialog, nullptr);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Vemox NUBRIX/Win"));
    EXPECT_FALSE(BackupFolder.isEmpty());
    EXPECT_TRUE(QFileInfo(BackupFolder).isDir());
    ASSERT_NE(TheAboutBox, nullptr);
    EXPECT_EQ(TheAboutBox->MesLbl->text(), QStringLiteral("Vemox NUBRIX/Winを起動中"));

    // Placement without a stored one: a usable window.
    EXPECT_GE(main->width(), 600);
    EXPECT_GE(main->height(), 400);

    main->show();
    QApplication::processEvents();
    // Activation may not arrive with the show on every platform, so it is given here if the window
    // has not had it.
    if (!main->Started)
        main->FormActivate();
    EXPECT_TRUE(main->StatusSinglePanel());
    // The real 250 ms tick may already have come during the show on a slow
    // machine; otherwise it is given here.
    if (main->Timer1Tag == 0)
        main->Timer1Timer(); // 250 ms: the splash goes
    EXPECT_FALSE(TheAboutBox->isVisible());
    // The interval tells the phase: 250 ms until the splash goes, 9000 ms until the clock panels
    // replace the single panel, then 1500 ms for the clock itself.
    EXPECT_EQ(main->Timer1->interval(), 9000);
    EXPECT_EQ(TheAboutBox->windowTitle(), QStringLiteral("バージョン情報"));
    main->Timer1Timer(); // 9 s: the clock panels
    EXPECT_FALSE(main->StatusSinglePanel());
    EXPECT_EQ(main->Timer1->interval(), 1500);
    // Date and time panels from one clock: the texts of just before or
    // just after the tick.
    const QString dateBefore = fromCp932(NowText(10)), timeBefore = fromCp932(NowText(3));
    main->Timer1Timer();
    const QString dateAfter = fromCp932(NowText(10)), timeAfter = fromCp932(NowText(3));
    EXPECT_EQ(main->Timer1Tag, 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(main->StatusPanelText(1)).hasMatch());
    EXPECT_TRUE(main->StatusPanelText(0).contains(QStringLiteral("年")));
    EXPECT_TRUE(main->StatusPanelText(0) == dateBefore || main->StatusPanelText(0) == dateAfter);
    EXPECT_TRUE(main->StatusPanelText(1) == timeBefore || main->StatusPanelText(1) == timeAfter);
    // With no base count in the settings the text has no bracket with today's and current counts.
    EXPECT_EQ(main->StatusPanelText(4), QStringLiteral("総件数:0件"));

    EXPECT_TRUE(main->close());
    EndProgram(std::move(main));
    // A handle of 0 means that the table is closed.
    EXPECT_EQ(int(LOG.QsoDbf.FileHandle), 0);
    EXPECT_EQ(backups_, 0); // an empty log is not backed up
    // The settings file began without this entry, so its presence shows that this run saved the
    // placement.
    EXPECT_NE(setting("Config", "Main"), "<none>");
    // A data path from the command line is not written back.
    EXPECT_EQ(setting("Config", "DataPath"), "<none>");
    EXPECT_EQ(TheLineInputDialog, nullptr);
}

TEST_F(StartupTest, MenusCarryTheirNames)
{
    // Written before the start, because the program reads the settings then; 255 is looked for
    // again near the end of the test.
    writeSetting("GridColor", "Cfm", "255");
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    ASSERT_NE(main, nullptr);
    // findChild matches the object name, so these names are what this and the other tests depend
    // on to reach a menu.
    for (const char* name : {"KF2", "KS1", "KV3", "KO3", "KD2", "KH1", "DbsDat", "InWin"})
        EXPECT_NE(main->findChild<QMenu*>(QString::fromLatin1(name)), nullptr) << name;
    for (const char* name : {"KO1", "UV0", "UV1", "UV2", "R21", "N24", "N25", "nQSL1", "QA3", "ALL1", "H0", "H19",
                             "InWin1", "DbsDat5", "KX1", "KI1"})
        EXPECT_NE(main->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
    main->show();
    QApplication::processEvents();
    // Default settings: LOG B enabled, C-F not; three preset links; no sharing.
    EXPECT_TRUE(main->findChild<QAction*>(QStringLiteral("InWin1"))->isEnabled());
    EXPECT_FALSE(main->findChild<QAction*>(QStringLiteral("DbsDat2"))->isEnabled());
    EXPECT_TRUE(main->findChild<QAction*>(QStringLiteral("H2"))->isVisible());
    EXPECT_FALSE(main->findChild<QAction*>(QStringLiteral("H3"))->isVisible());
    EXPECT_FALSE(main->findChild<QAction*>(QStringLiteral("R21"))->isVisible());
    EXPECT_EQ(main->findChild<QAction*>(QStringLiteral("ALL1"))->data().toInt(), 204);
    // The About item's key is no other Help item's: neither a marked letter
    // nor, for a caption without one (a user link), its first letter, which
    // menus match as well.
    const auto keyOf = [](const QString& text) {
        // For "Name(&X)" this gives X, for "&name" it gives N, and for "name" without a mark also
        // N. A lone & at the end has no letter after it and falls back to the first character.
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        return (amp >= 0 && amp + 1 < text.size() ? text[amp + 1] : text[0]).toUpper();
    };
    QAction* about = main->findChild<QAction*>(QStringLiteral("KV4"));
    ASSERT_NE(about, nullptr);
    for (QAction* a : main->findChild<QMenu*>(QStringLiteral("KH1"))->actions()) {
        // Hidden items and separators cannot be reached by key. Items with an empty caption must
        // be left out because keyOf reads text[0].
        if (a == about || a->isSeparator() || !a->isVisible() || a->text().isEmpty())
            continue;
        EXPECT_NE(keyOf(a->text()), keyOf(about->text())) << a->text().toStdString();
    }
    // The first show loads the grid colours for the windows that draw with them.
    EXPECT_EQ(TheEnvSettings.Cfm, 255);
    // No value was stored for this colour, so the default has to appear.
    EXPECT_EQ(TheEnvSettings.Watch, kColorBtnFace);
    EndProgram(std::move(main));
}

TEST_F(StartupTest, StoredDataPathAndPlacementComeBack)
{
    // Stored without an extension; the comparison after the run shows that it is written back in
    // just that form.
    writeSetting("Config", "DataPath", toCp932(dir("data/NUBRIX")));
    // 16 columns: 15 widths, the placeholder 48, then the flags.
    const std::string stored = "0,30,40,900,650,40,80,60,50,30,30,70,50,60,40,30,90,120,100,100,48,1";
    writeSetting("Config", "Main", stored);
    {
        ModalWatch watch;
        // No arguments, so the data path must come from the settings.
        auto main = StartProgram(options({}));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->DataPathFromCmdLine, 0);
        EXPECT_EQ(main->ViewerDescending, 1);
        EXPECT_TRUE(main->findChild<QAction*>(QStringLiteral("N25"))->isChecked());
        EXPECT_EQ(main->ViewerColumnWidths[0], 40);
        EXPECT_EQ(main->ViewerColumnWidths[14], 100);
        EXPECT_EQ(StoredFrame(main.get()).size(), QSize(900, 650)) << "the frame's size";
        main->close();
        EndProgram(std::move(main));
    }
    EXPECT_EQ(setting("Config", "DataPath"), toCp932(dir("data/NUBRIX")));
    const std::string back = setting("Config", "Main");
    // Compared from the size onwards; the first three fields are left out. If the size did not
    // come back, find would give npos and substr would throw, which gtest reports as a failure.
    EXPECT_EQ(back.substr(back.find(",900,650,")), stored.substr(stored.find(",900,650,")));
}

TEST_F(StartupTest, SwitchesOfTheCommandLine)
{
    struct Case {
        QStringList args;
        std::uint16_t appendFlag;
    };
    // -F turns the append flag off, in either letter case and with either prefix; -a and -i leave
    // it at 1.
    const Case cases[] = {
        {{QStringLiteral("-f")}, 0}, {{QStringLiteral("/F")}, 0}, {{QStringLiteral("-F")}, 0},
        {{QStringLiteral("-a")}, 1}, {{QStringLiteral("-i")}, 1},
    };
    for (const auto& c : cases) {
        ModalWatch watch;
        // The arguments are copied because << appends to the list it is given, and the path has to
        // be the last one.
        auto main = StartProgram(options(QStringList(c.args) << dataPath()));
        ASSERT_NE(main, nullptr) << c.args.join(' ').toStdString();
        EXPECT_EQ(SaveAppendFlag, c.appendFlag) << c.args.join(' ').toStdString();
        EXPECT_EQ(main->MainSettingsFile, dir("prog/Nubrixw.ini"));
        EndProgram(std::move(main));
    }
    // The flag is global and outlives the windows, so it is set for the rest of the test whichever
    // case came last.
    SaveAppendFlag = 1;

    // -I copies both settings files once and runs on the copy.
    writeSetting("Kankyo", "RST", "599");
    {
        // The block closes the second file before the program copies it to contest2.ini.
        SettingsStore second(dir("prog/Nubrixw2.ini"), false);
        second.WriteString("A_NUBRIX", "Top", "10");
    }
    // The first run finds the copied 599 and writes 57. The second must find 57, since a repeated
    // copy would bring 599 back, and then writes 55.
    for (int run = 0; run < 2; ++run) {
        ModalWatch watch;
        auto main = StartProgram(options({QStringLiteral("-Icontest"), dataPath()}));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->MainSettingsFile, dir("prog/contest.ini"));
        EXPECT_EQ(TheEnvSettings.RST, run == 0 ? "599" : "57");
        main->MainIni->WriteString("Kankyo", "RST", run == 0 ? "57" : "55");
        EndProgram(std::move(main));
    }
    EXPECT_EQ(setting("Kankyo", "RST", dir("prog/contest.ini")), "55"); // the second run copied nothing over it
    EXPECT_EQ(setting("A_NUBRIX", "Top", dir("prog/contest2.ini")), "10");
    // Changes made on the copy must not reach the original file.
    EXPECT_EQ(setting("Kankyo", "RST"), "599");

    // A name is never a path.
    {
        ModalWatch watch;
        auto main = StartProgram(options({QStringLiteral("-I../evil"), dataPath()}));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->MainSettingsFile, dir("prog/Nubrixw.ini"));
        // From the program folder, ../evil would lead to the fixture's root, so that is where a
        // file would have appeared.
        EXPECT_FALSE(QFileInfo::exists(dir("evil.ini")));
        EndProgram(std::move(main));
    }

    // -R puts both stores in the registry layer, -X the main file per user.
    {
        ModalWatch watch;
        auto main = StartProgram(options({QStringLiteral("-R"), dataPath()}));
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(main->MainIni->UseRegistry);
        EXPECT_TRUE(main->InputIni->UseRegistry);
        main->close();
        EndProgram(std::move(main));
        // Looked up after the end of the program: the key must have been saved. It lies under the
        // registry root that SetUp redirected, not in the user's own.
        EXPECT_TRUE(registry::RegKey::open(registry::Hive::CurrentUser, "Software\\NUBRIX\\Vemox\\Config").isOpen());
    }
    {
        ModalWatch watch;
        auto main = StartProgram(options({QStringLiteral("-X"), dataPath()}));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->MainSettingsFile, GetUserIniPath());
        EXPECT_FALSE(main->MainIni->UseRegistry);
        EndProgram(std::move(main));
    }
}

TEST_F(StartupTest, SecondCopyEndsSilently)
{
    // Five is the smallest number of records that is backed up at the end, so a backup made by the
    // refused copy would show in the count.
    makeLog(5);
    ModalWatch watch;
    auto first = StartProgram(options({dataPath()}));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->StartLock.Held()); // the per-data lock, sharing or not

    auto second = StartProgram(options({dataPath()}));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(StartFailed, 1);
    EXPECT_TRUE(watch.messages.empty());
    // Refusing the second copy must neither back up nor close the log, which both share through
    // the global LOG in this process.
    EXPECT_EQ(backups_, 0);
    // The first copy's log is still open and usable.
    EXPECT_EQ(ZVK_flush(&LOG), 0);
    EndProgram(std::move(first));
    EXPECT_EQ(backups_, 1); // the refused copy does not stop the first one's backup

    // A copy that meets another one starting ends at once.
    NamedLock starting;
    // Holding this lock plays the part of a copy that is still in the middle of its start.
    ASSERT_TRUE(starting.TryAcquire(StartupLockName()));
    EXPECT_EQ(StartProgram(options({dataPath()})), nullptr);
    EXPECT_TRUE(watch.messages.empty());
    EXPECT_EQ(watch.fileDialogs, 0);
}

// The first copy in another process, holding what a running copy holds:
// the per-data lock and the open log.
TEST_F(StartupTest, CopyInAnotherProcessEndsTheStartSilently)
{
    makeLog(1);
    const struct Case {
        const char* name;
        QString firstPath;
        QString secondPath;
    } cases[] = {
        {"same path", dataPath(), dataPath()},
        {"without the extension", dir("data/NUBRIX"), dataPath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two pipes keep the processes in step: ready carries the child's y or n to the test, done
        // tells the child to let go.
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        // The lock name and the encoded path are worked out before the fork, so the child has
        // little to do besides locking and opening. In the second case the child uses the path
        // without extension, and the start must still meet its lock.
        const std::string lockName = MainWindow::DataLockFor(program_, c.firstPath);
        const QByteArray first = QFile::encodeName(c.firstPath);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            NamedLock lock;
            // The child uses a block of its own, not the global LOG.
            LogBlock block{};
            // The log is opened only if the lock was gained; y means that both are held.
            const char ok =
                lock.TryAcquire(lockName) && NubrixOpen(nullptr, &block, first.constData(), 33) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            // Blocks until the test writes its byte, so the lock and the log stay held during the
            // start under test.
            char end;
            (void)!::read(done[0], &end, 1);
            // The child then leaves through _exit, which skips destructors and the gtest shutdown.
            // A normal exit path could delete the temporary folder that the parent still uses.
            NubrixClose(&block, 5);
            ::_exit(0);
        }
        char ok = 0;
        // Waits for the child's report; without it the start could run before the lock is taken
        // and succeed by chance.
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        {
            ModalWatch watch;
            EXPECT_EQ(StartProgram(options({c.secondPath})), nullptr);
            EXPECT_EQ(StartFailed, 1);
            EXPECT_TRUE(watch.messages.empty());
            EXPECT_EQ(watch.fileDialogs, 0); // not taken for a log that cannot be opened
        }
        (void)!::write(done[1], "x", 1);
        // Waiting for the child makes sure it is gone before the next case, or the last start,
        // wants the same data.
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]})
            ::close(fd);
    }
    // With the other copy gone the data is free again.
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    EXPECT_NE(main, nullptr);
    EndProgram(std::move(main));
}

TEST_F(StartupTest, UnopenedLogFailsTheStart)
{
    QFile bad(dir("data/BAD.MST"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a table at all");
    bad.close();
    struct Case {
        QString path;
    };
    const Case cases[] = {{dir("data/BAD.MST")}};
    for (const auto& c : cases) {
        ModalWatch watch; // cancels the open dialog
        EXPECT_EQ(StartProgram(options({c.path})), nullptr) << c.path.toStdString();
        // Exactly one dialog: cancelling it ends the start and does not bring up another.
        EXPECT_EQ(watch.fileDialogs, 1);
        EXPECT_TRUE(watch.messages.empty());
        EXPECT_EQ(backups_, 0);
        // A failed start must take the splash away again.
        EXPECT_EQ(TheAboutBox, nullptr);
    }
    // A data path in a folder that does not exist makes the folder and a
    // new log there, as an empty folder does.
    {
        ModalWatch watch;
        auto m = StartProgram(options({dir("missing/NUBRIX.MST")}));
        EXPECT_NE(m, nullptr);
        EXPECT_EQ(watch.fileDialogs, 0);
        EndProgram(std::move(m));
    }
    EXPECT_TRUE(QFileInfo::exists(dir("missing/NUBRIX.qdb")));
}

TEST_F(StartupTest, OpenDialogChoosesAnotherLog)
{
    {
        // This first run makes a good log and closes it; the block ends its watch before the next
        // one is set up.
        ModalWatch watch;
        auto m = StartProgram(options({dataPath()})); // makes data/NUBRIX.*
        ASSERT_NE(m, nullptr);
        EndProgram(std::move(m));
    }
    QFile bad(dir("data/BAD.MST"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("garbage");
    bad.close();
    ModalWatch watch;
    watch.onFile = [this](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("QSOデータのオープン"));
        // The dialog must open in the folder of the log that failed.
        EXPECT_EQ(QDir(d->directory()).absolutePath(), QDir(dir("data")).absolutePath());
        d->selectFile(dataPath());
        // accept() is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(d, "accept");
    };
    auto main = StartProgram(options({dir("data/BAD.MST")}));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(watch.fileDialogs, 1);
    EXPECT_TRUE(main->LogOpen());
    EndProgram(std::move(main));
}

TEST_F(StartupTest, OtherEngineVersionIsRefused)
{
    // Any number that differs from the expected version will do. TearDown puts the real function
    // back.
    MainWindow::EngineVersion = [] { return 345601; };
    QFile::remove(dir("prog/help/index.html"));
    ModalWatch watch;
    EXPECT_EQ(StartProgram(options({dataPath()})), nullptr);
    // ASSERT and not EXPECT, since the two entries are read by index next. Their order is that of
    // the checks: version first, then help.
    ASSERT_EQ(watch.messages.size(), 2u);
    EXPECT_EQ(watch.messages[0], QStringLiteral("NUBRIX50.DLLのバージョンが一致しません"));
    // The help check is still made.
    EXPECT_EQ(watch.messages[1], dir("prog/help/index.html") + QStringLiteral("が見つかりません"));
    // The log was never opened, nor made.
    EXPECT_FALSE(QFileInfo::exists(dir("data/NUBRIX.MST")));
    EXPECT_EQ(backups_, 0);
}

TEST_F(StartupTest, MissingHelpClosesTheLog)
{
    QFile::remove(dir("prog/help/index.html"));
    ModalWatch watch;
    EXPECT_EQ(StartProgram(options({dataPath()})), nullptr);
    ASSERT_EQ(watch.messages.size(), 1u);
    EXPECT_EQ(watch.messages[0], dir("prog/help/index.html") + QStringLiteral("が見つかりません"));
    // The refusal has to leave the table closed, or the second start below would meet its own open
    // data.
    EXPECT_EQ(int(LOG.QsoDbf.FileHandle), 0);
    // The data is free again for the next start.
    QFile::copy(QStringLiteral(NUBRIX_TEST_DATA "/../../help/index.html"), dir("prog/help/index.html"));
    auto main = StartProgram(options({dataPath()}));
    EXPECT_NE(main, nullptr);
    EndProgram(std::move(main));
}

TEST_F(StartupTest, ExitBackupOnlyAboveFourRecords)
{
    struct Case {
        int records;
        int backups;
    };
    // The two sides of the limit: four records give no backup, five give one.
    const Case cases[] = {{4, 0}, {5, 1}};
    for (const auto& c : cases) {
        // The folder is emptied for each case; otherwise the second makeLog would add to the first
        // log and leave nine records instead of five.
        QDir(dir("data")).removeRecursively();
        QDir().mkpath(dir("data"));
        makeLog(c.records);
        backups_ = 0;
        ModalWatch watch;
        auto main = StartProgram(options({dataPath()}));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(LOG.RecordCount(), c.records);
        // The per-data lock is still held while the archive is made.
        MainWindow* window = main.get();
        bool lockHeld = false;
        // Captures locals of this loop by reference, so it has to be replaced before they go out
        // of scope.
        MainWindow::ExitBackup = [&] {
            ++backups_;
            lockHeld = window->StartLock.Held();
        };
        main->show();
        QApplication::processEvents();
        main->close();
        EndProgram(std::move(main));
        MainWindow::ExitBackup = [this] { ++backups_; };
        EXPECT_EQ(backups_, c.backups) << c.records;
        // With four records the hook is not called and lockHeld keeps its false; with five it must
        // have seen the lock held.
        EXPECT_EQ(lockHeld, c.backups > 0) << c.records;
    }
}

TEST_F(StartupTest, UserListThatDoesNotOpenIsKept)
{
    writeSetting("Config", "LogUser_U", toCp932(dir("nowhere/UserList.usr")));
    ModalWatch watch;
    auto main = startShown();
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->findChild<QAction*>(QStringLiteral("UV0"))->isChecked());
    // A count of -1 marks a list that is not open, as opposed to an open list with no entries.
    EXPECT_EQ(int(main->UserLists[0].Count), -1);
    main->close();
    EndProgram(std::move(main));
    // The failed open must not clear the stored path, for example when the folder is just not
    // reachable at this start.
    EXPECT_EQ(setting("Config", "LogUser_U"), toCp932(dir("nowhere/UserList.usr")));
}

TEST_F(StartupTest, DroppingTheMainWindowSavesTheInputHistory)
{
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(TheLineInputDialog, nullptr);
    // Added in memory only; the check at the end finds it in the settings file as entry 0.
    TheLineInputDialog->History().Add("JA1NUB");
    main.reset(); // without EndProgram
    EXPECT_EQ(TheLineInputDialog, nullptr);
    EXPECT_EQ(TheAboutBox, nullptr);
    EXPECT_EQ(setting("Inputs", "0"), "JA1NUB");
}

TEST_F(StartupTest, EndOfSessionClosesLikeTheUser)
{
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    ASSERT_NE(main, nullptr);
    runUp(*main);
    // A transfer or shell open in progress holds the window open.
    CloseBlocked = 1;
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    CloseBlocked = 0;
    // The same close as by the user, but without a question: the window is hidden, the close is
    // accepted and the placement is saved.
    main->WMQueryEndSession();
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(main->ClosingAccepted, 1);
    EndProgram(std::move(main));
    EXPECT_NE(setting("Config", "Main"), "<none>");
}

// A signal during a transfer that never ends: the transfer stops without a
// box and the window closes as soon as the transfer has unwound.
TEST_F(StartupTest, EndOfSessionEndsARunningTransfer)
{
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    ASSERT_NE(main, nullptr);
    runUp(*main);
    testsupport::LoopbackHttpServer server;
    testsupport::Route trickle;
    // The response keeps coming slowly without an end, so the request cannot finish by itself
    // before it is stopped.
    trickle.mode = testsupport::Route::Trickle;
    server.route("/slow", trickle);
    HttpDownload http(0);
    http.ToFile = true;
    // Hides the fixture's dir() for the rest of this test.
    QTemporaryDir dir;
    http.FileName = dir.filePath(QStringLiteral("slow.bin"));
    bool asked = false;
    http.OnProgress = [&](std::int64_t, std::int64_t) {
        // Progress is reported again and again; only the first report asks for the end of the
        // session.
        if (asked)
            return;
        asked = true;
        EXPECT_GT(CloseBlocked, 0);
        // Queued and not called directly, so the request to end comes from the event loop and not
        // from inside the progress callback.
        QTimer::singleShot(0, main.get(), [&] { main->WMQueryEndSession(); });
    };
    // The transfer runs in a modal window of the program, as the link
    // windows run theirs; that window gives way too.
    QDialog window;
    int result = 0;
    // Queued before exec(), so the transfer begins once the modal loop runs and is nested in it. A
    // plain QDialog is none of the kinds that ModalWatch answers, so only the end of the session
    // can close it.
    QTimer::singleShot(0, &window, [&] { result = http.Request(server.base() + "slow"); });
    window.exec();
    // The request reports a failure and Cancelled tells the reason; no message box may follow.
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(http.Cancelled);
    // The window may go a little after exec() returns, because the close waits until the transfer
    // has unwound. Hence the wait instead of a direct check.
    EXPECT_TRUE(ratest::waitFor([&] { return !main->isVisible(); }));
    EXPECT_EQ(main->ClosingAccepted, 1);
    EXPECT_TRUE(watch.messages.empty());
    EndProgram(std::move(main));
}

TEST_F(StartupTest, ScreenshotShowsJapaneseText)
{
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    ASSERT_NE(main, nullptr);
    // A fixed size keeps the saved pictures comparable from run to run.
    main->resize(900, 500);
    main->show();
    QApplication::processEvents();
    const QPixmap shot = main->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QStringLiteral(NUBRIX_BUILD_DIR "/startup_main_window.png")));
    runUp(*main);
    EXPECT_TRUE(main->grab().save(QStringLiteral(NUBRIX_BUILD_DIR "/startup_main_window_clock.png")));
    // The menu bar's Japanese captions leave ink: some pixels differ from the bar's background.
    const QImage bar = main->menuBar()->grab().toImage();
    // A pixel near the right end at half height, where no caption is expected, gives the
    // background colour. The count below covers only the left half, where the captions start.
    const QRgb bg = bar.pixel(bar.width() - 2, bar.height() / 2);
    int ink = 0;
    for (int x = 0; x < bar.width() / 2; ++x)
        for (int y = 0; y < bar.height(); ++y)
            ink += bar.pixel(x, y) != bg;
    EXPECT_GT(ink, 50);
    // Ink alone would pass with empty boxes: every character of the captions
    // and of the help line must come from a font that has it.
    QStringList texts;
    for (QAction* a : main->menuBar()->actions())
        texts << a->text();
    texts << QStringLiteral(" 不明な点がありましたら、[F1]キーを押してヘルプを表示させてください");
    for (const QString& t : texts)
        EXPECT_TRUE(hasAllGlyphs(t, main->menuBar()->font())) << t.toStdString();
    EXPECT_FALSE(hasAllGlyphs(QString(QChar(0xE000)), main->menuBar()->font())); // the check sees a missing glyph
    EndProgram(std::move(main));
}

TEST_F(StartupTest, SplashServesAgainAfterTheStart)
{
    ModalWatch watch;
    auto main = startShown();
    ASSERT_NE(main, nullptr);
    ASSERT_NE(TheAboutBox, nullptr);
    EXPECT_TRUE(TheAboutBox->Label2->isVisible());
    EXPECT_EQ(TheAboutBox->Label2->text(), QStringLiteral("\n各種設定をロードしています..."));
    // These two are set to values that the splash's close has to clear; they are checked after
    // runUp.
    TheAboutBox->Label4->setText(QStringLiteral("data files"));
    TheAboutBox->Speed1Tag = 1;
    runUp(*main);
    EXPECT_FALSE(TheAboutBox->isVisible());
    // Long log operations show their progress in the same box.
    TheAboutBox->ShowSplashMessage(QStringLiteral("処理中..."));
    EXPECT_TRUE(TheAboutBox->isVisible());
    EXPECT_EQ(TheAboutBox->MesLbl->text(), QStringLiteral("処理中..."));
    // The start-up note went with the splash's close.
    EXPECT_FALSE(TheAboutBox->Label2->isVisible());
    EXPECT_TRUE(TheAboutBox->Label4->text().isEmpty());
    EXPECT_EQ(TheAboutBox->Speed1Tag, 0);
    // The note keeps its leading line break.
    ShowSplashNote(toCp932(QStringLiteral("\rインデックス作成中")).c_str());
    EXPECT_TRUE(TheAboutBox->Label2->isVisible());
    // The leading carriage return given to ShowSplashNote comes out as a line feed.
    EXPECT_EQ(TheAboutBox->Label2->text(), QStringLiteral("\nインデックス作成中"));
    EXPECT_EQ(TheAboutBox->height(), 228);
    main->close();
    EndProgram(std::move(main));
    EXPECT_EQ(TheAboutBox, nullptr);
    ShowSplashNote("after the end"); // the engine may still report; nothing is there to show it
}

TEST_F(StartupTest, CaptionAndDataMenuFollowTheSettings)
{
    struct Case {
        const char* caption;
        int kset;
        QString title;
        bool dataName;
    };
    // 100823324 has bit 0x4000 set; the second case clears it, giving 100806940. With the bit the
    // menu that names the data path is shown, without it the plain KI3 menu.
    const Case cases[] = {
        {"", 100823324, QStringLiteral("Vemox NUBRIX/Win Ver5.47c "), true},
        {"移動運用", 100823324 & ~0x4000, QStringLiteral("Vemox NUBRIX/Win Ver5.47c 移動運用"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // The empty caption of the first case removes the entry, and the title then ends in a
        // blank after the version.
        writeSetting("Kankyo", "Caption", toCp932(QString::fromUtf8(c.caption)));
        writeSetting("Kankyo", "KSet", std::to_string(c.kset));
        ModalWatch watch;
        auto main = startShown();
        ASSERT_NE(main, nullptr);
        main->UpdateStatusBar();
        EXPECT_EQ(main->windowTitle(), c.title);
        QMenu* dbs = main->findChild<QMenu*>(QStringLiteral("DbsDat"));
        QMenu* plain = main->findChild<QMenu*>(QStringLiteral("KI3"));
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(dbs->menuAction()->isVisible(), c.dataName);
        EXPECT_EQ(plain->menuAction()->isVisible(), !c.dataName);
        if (c.dataName) {
            // QsoPath holds the path in the file system's encoding, so it is decoded as a file
            // name and not as code page 932.
            EXPECT_EQ(dbs->title(), QStringLiteral("使用データ(&D)＝") + QFile::decodeName(LOG.QsoPath));
            EXPECT_TRUE(dbs->title().contains(dir("data")));
        }
        // Either menu reaches the input windows.
        EXPECT_EQ(plain->actions(), dbs->actions());
        EndProgram(std::move(main));
    }
}

TEST_F(StartupTest, StatusPanelTexts)
{
    struct Space {
        long long bytes;
        QString text;
    };
    // Bytes are rounded to the nearest megabyte: 1048575 is one byte short of 1M and shows 1M, and
    // 1572864 is 1.5M and shows 2M. Thousands are grouped by commas.
    const Space spaces[] = {
        {0, QStringLiteral("ディスク空領域:0M")},
        {1048575, QStringLiteral("ディスク空領域:1M")},
        {1572864, QStringLiteral("ディスク空領域:2M")},
        {512000LL * 1048576, QStringLiteral("ディスク空領域:512,000M")},
    };
    for (const auto& c : spaces)
        EXPECT_EQ(MainWindow::DiskSpaceText(c.bytes), c.text) << c.bytes;

    struct Count {
        int records, today, base;
        QString text;
    };
    // A base of 0 or less leaves the bracket out. Otherwise the last number is records minus base:
    // 1234 - 1000 = 234, 5 - 1 = 4, 1000 - 1 = 999.
    const Count counts[] = {
        {1234, 7, 0, QStringLiteral("総件数:1,234件")},
        {5, 0, -3, QStringLiteral("総件数:5件")},
        {1234, 12, 1000, QStringLiteral("総件数:1,234件(本日:12／現在:234)")},
        {5, 0, 1, QStringLiteral("総件数:5件(本日:0／現在:4)")},
        {1000, 1000, 1, QStringLiteral("総件数:1,000件(本日:1,000／現在:999)")},
    };
    for (const auto& c : counts)
        EXPECT_EQ(MainWindow::RecordCountText(c.records, c.today, c.base), c.text) << c.records << "/" << c.base;

    // On a running window: last update and the counts since the base.
    makeLog(3);
    // The first number is the base: three records less 2 give the 1 expected in the last panel.
    writeSetting("Kankyo", "QCount", "2,0,400,400");
    ModalWatch watch;
    auto main = startShown();
    ASSERT_NE(main, nullptr);
    main->UpdateStatusBar();
    EXPECT_EQ(main->StatusPanelText(3), QStringLiteral("最終更新:") + QString::fromLatin1(Get_lupdate(&LOG.QsoDbf)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^最終更新:\\d{4}/\\d\\d/\\d\\d$"))
                    .match(main->StatusPanelText(3))
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ディスク空領域:\\d{1,3}(,\\d{3})*M$"))
                    .match(main->StatusPanelText(2))
                    .hasMatch())
        << main->StatusPanelText(2).toStdString();
    // The records are from 2026/01/16, never today.
    EXPECT_EQ(main->StatusPanelText(4), QStringLiteral("総件数:3件(本日:0／現在:1)"));
    EndProgram(std::move(main));
}

TEST_F(StartupTest, TodaysRecordsCountBackFromTheNewest)
{
    // 01/19 15:00 UTC is 01/20 00:00 local; the first record of the 20th
    // lies behind one of the 19th and is not counted.
    makeLog({{"26/01/20", "09:00J"},
             {"26/01/19", "23:59J"},
             {"26/01/20", "00:00J"},
             {"26/01/19", "15:00U"},
             {"26/01/20", "23:59J"}});
    ModalWatch watch;
    auto main = StartProgram(options({dataPath()}));
    ASSERT_NE(main, nullptr);
    struct Case {
        int y, m, d, count;
    };
    // For the 20th the count runs back over 23:59J, 15:00U and 00:00J and stops at 23:59J of the
    // 19th, giving 3. For the 19th the newest record already differs, so it is 0 although records
    // of that day exist. The last case shows that the year counts too.
    const Case cases[] = {{2026, 1, 20, 3}, {2026, 1, 19, 0}, {2025, 1, 20, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow::CountTodaysRecords(LOG, c.y, c.m, c.d), c.count) << c.y << "/" << c.m << "/" << c.d;
    EndProgram(std::move(main));
}

TEST_F(StartupTest, NqslColumnItemOnlyWithListU)
{
    // Flags 3: descending, and the nQSL/User column wanted.
    const std::string stored = "0,30,40,900,650,40,80,60,50,30,30,70,50,60,40,30,90,120,100,100,48,3";
    struct Case {
        bool list;
        bool on;
        const char* flagsBack;
    };
    // Without an open list the column's bit is dropped on saving, so 3 comes back as 1; with the
    // list 3 stays 3.
    const Case cases[] = {{false, false, ",1"}, {true, true, ",3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        writeSetting("Config", "Main", stored);
        // Removes what the case before may have left; makeUserList then sets the entry again if
        // the list is wanted.
        writeSetting("Config", "LogUser_U", "");
        if (c.list)
            makeUserList();
        ModalWatch watch;
        auto main = startShown();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->findChild<QAction*>(QStringLiteral("UV0"))->isChecked(), c.list);
        QAction* nqsl = main->findChild<QAction*>(QStringLiteral("nQSL1"));
        EXPECT_EQ(nqsl->isEnabled(), c.on);
        EXPECT_EQ(nqsl->isChecked(), c.on);
        EXPECT_EQ(nqsl->data().toInt(), 3); // the stored flags stay its tag
        main->close();
        EndProgram(std::move(main));
        const std::string back = setting("Config", "Main");
        // The last two characters are the comma and the one-digit flags field.
        EXPECT_EQ(back.substr(back.size() - 2), c.flagsBack);
    }
}

TEST_F(StartupTest, HelpersTakeTheLoadedSettings)
{
    struct Case {
        const char* kset;
        const char* qcount;
        const char* area2;
        const char* noWkd;
        HelperOptions want;
    };
    const HelperOptions fresh;
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, fresh},
        {"512", "0,256,400,400", "JA,JE,JR", "PX", {true, true, "PX", "JA,JE,JR"}},
    };
    for (const auto& c : cases) {
        // A null value removes the entry, so the first case runs on defaults.
        for (auto [key, value] :
             {std::pair{"KSet", c.kset}, {"QCount", c.qcount}, {"Area2", c.area2}, {"NoWkd", c.noWkd}})
            writeSetting("Kankyo", key, value ? value : "");
        // What an earlier run left must not stay.
        helperOptions() = HelperOptions{true, true, "Q", "XX"};
        ModalWatch watch;
        auto main = StartProgram(options({dataPath()}));
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(helperOptions().zuluLetter, c.want.zuluLetter);
        EXPECT_EQ(helperOptions().caseSensitiveSearch, c.want.caseSensitiveSearch);
        EXPECT_EQ(helperOptions().noWkdRoutes, c.want.noWkdRoutes);
        EXPECT_EQ(helperOptions().area2, c.want.area2);
        // JD is not in the list JA,JE,JR, so the prefix is unlisted there; without a list no
        // prefix is.
        EXPECT_EQ(IsPrefixUnlisted("JD1ABC"), c.area2 != nullptr);
        // With the default options letter case is ignored and JA1 is found in ja1abc; the second
        // case makes the search case-sensitive, so it is not.
        EXPECT_EQ(ContainsText("ja1abc", "JA1"), c.qcount == nullptr);
        EndProgram(std::move(main));
    }
}

TEST_F(StartupTest, HintTimingFromTheSettings)
{
    struct Case {
        const char* pause;
        const char* stay;
        int wantPause, wantStay;
    };
    // Empty settings give the defaults of 500 ms before a hint and 3000 ms for its stay.
    const Case cases[] = {{"", "", 500, 3000}, {"800", "4000", 800, 4000}};
    for (const auto& c : cases) {
        writeSetting("Config", "Hint1", c.pause);
        writeSetting("Config", "Hint2", c.stay);
        ModalWatch watch;
        auto main = startShown();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), c.wantPause);
        QLabel tipped(QStringLiteral("x"));
        tipped.setToolTip(QStringLiteral("[Home]キーと同じ"));
        tipped.show();
        // The event is sent by hand, so the test needs no mouse and no waiting.
        QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), tipped.mapToGlobal(QPoint(1, 1)));
        QCoreApplication::sendEvent(&tipped, &help);
        // The stay time reaches the widget only through the tooltip event, which is why it is
        // checked after sendEvent.
        EXPECT_EQ(tipped.toolTipDuration(), c.wantStay);
        // A widget's own choice stays.
        QLabel own(QStringLiteral("y"));
        // An explicit duration differs from Qt's default of -1, and that is what has to protect it
        // from being replaced.
        own.setToolTip(QStringLiteral("tip"));
        own.setToolTipDuration(100);
        QCoreApplication::sendEvent(&own, &help);
        EXPECT_EQ(own.toolTipDuration(), 100);
        EndProgram(std::move(main));
    }
}

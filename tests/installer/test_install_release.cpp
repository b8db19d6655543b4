// The installer on the staged release folder, into a home of its own: the
// wizard driven page by page, the files and desktop entries it makes, the
// next install reading the uninstall entry back, the copy for another
// callsign and the two uninstall stages as real processes.
#include "InstallerTestSupport.h"
#include "installer/InstallWizard.h"
#include "installer/Installer.h"
#include "installer/InstallerMain.h"
#include "platform/Locks.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"
#include "support/Wait.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <gtest/gtest.h>
#include <numeric>

using namespace nubrix;
using namespace installertest;

namespace {

// Compared whole with the label on the copy page, so a change of wording there must be made here
// too.
const QString kCompletion = QStringLiteral("インストールが完了しました。今後ともよろしくです。　de ZZ9ZYX\n\n"
                                           "※ Vemox NUBRIX/Winを起動したら、最初にメニューの [表示(V)]\n"
                                           "　→ [Wkd/Cfmマスターデータ集計(M)] を実行してください。\n\n"
                                           "※ [完了]を押すと、変更点などを表示します。");

// Each test gets a new home and a release staged into it by cmake, so no test sees the files or
// the uninstall entry of another.
class InstallRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        release_ = home_.Path() + QStringLiteral("/release/");
        // StageRelease hands back cmake's error text. A text that is not empty is a fatal failure,
        // after which gtest skips the test body.
        const QString error = StageRelease(release_);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        setup_ = release_ + QStringLiteral("nubrix-install");
    }
    // Finish makes the installation folder current; it goes with the home.
    void TearDown() override { QDir::setCurrent(cwd_); }

    // Runs the wizard to its end with the folder and shortcut choices.
    void runWizard(Installer& inst, const QString& folder, bool menu, bool desktop, QString* opened)
    {
        InstallWizard w(inst, QStringLiteral("1.23"));
        // Takes the place of opening the document: the path is only recorded for the caller, and
        // true reports success to the wizard.
        w.OpenDocument = [opened](const QString& path) {
            *opened = path;
            return true;
        };
        // QWizard enters its first page when it is shown; before that currentId() is -1.
        w.show();
        ASSERT_EQ(w.currentId(), InstallWizard::FolderPage);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Vemox NUBRIX/Win1.23 のインストール"));
        EXPECT_EQ(w.currentPage()->title(), QStringLiteral("Vemox NUBRIX/Win のインストール"));
        EXPECT_FALSE(w.button(QWizard::BackButton)->isVisible());
        auto* edit = w.findChild<QLineEdit*>(QStringLiteral("Edit1001"));
        ASSERT_TRUE(edit);
        // The page must propose the folder the Installer already holds; the caller's choice then
        // replaces it.
        EXPECT_EQ(edit->text(), inst.InstallFolder);
        edit->setText(folder);
        w.next();
        ASSERT_EQ(w.currentId(), InstallWizard::ShortcutPage);
        // Check1006 is the menu choice and Check1005 the desktop choice. The widgets are found by
        // these object names, so renaming one breaks the lookup.
        w.findChild<QCheckBox*>(QStringLiteral("Check1006"))->setChecked(menu);
        w.findChild<QCheckBox*>(QStringLiteral("Check1005"))->setChecked(desktop);
        // Every step moves the bar by one, from 0 to the last.
        QList<int> shown;
        auto* progress = w.findChild<QProgressBar*>(QStringLiteral("Progress1003"));
        // Connected before next(), because the bar gets its first value while the copy page is
        // being entered.
        QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) { shown << v; });
        w.next();
        ASSERT_EQ(w.currentId(), InstallWizard::CopyPage);
        // Entering the page sets the bar to 0 and copies nothing yet; the other values arrive
        // during the wait below.
        EXPECT_EQ(shown, QList<int>{0});
        EXPECT_FALSE(w.button(QWizard::CancelButton)->isEnabled());
        ASSERT_TRUE(ratest::waitFor([&] { return w.CopyDone(); }, 60000));
        EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("Text1008"))->text(), kCompletion);
        // With n listed files the bar shows n + 4 values: the 0 at the start and one for each of n
        // + 3 steps. Five files give 0 to 8. The lists must be equal, so a skipped or repeated
        // value fails.
        QList<int> steps(inst.FileCount() + 4);
        std::iota(steps.begin(), steps.end(), 0);
        EXPECT_EQ(shown, steps);
        EXPECT_FALSE(progress->isVisible());
        EXPECT_TRUE(w.button(QWizard::FinishButton)->isEnabled());
        EXPECT_FALSE(w.button(QWizard::CancelButton)->isVisible());
        // This click fills the caller's path through OpenDocument, so it must come before the
        // caller looks at it.
        w.button(QWizard::FinishButton)->click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }

    // Installs into the default folder with every step and no window.
    bool installQuietly()
    {
        // With no answers queued, a message box gets its first button and a file question gets No,
        // so nothing waits for a user.
        ScriptedUi ui;
        Installer inst(ui, setup_);
        // Must come before the steps, since it supplies the folder they install into.
        inst.LoadSetupState();
        for (int step = 0; step < inst.StepCount(); ++step)
            inst.RunStep(step);
        return !inst.ErrorFlag;
    }

    // Destinations relative to the installation folder: the installer's own two files, then the
    // listed ones, FileCount() + 2 names in all. The caller looks them up in the release folder
    // too, which works only while the list keeps each file under its own name.
    QStringList installedFiles(const Installer& inst) const
    {
        QStringList out;
        for (int n = -1; n <= inst.FileCount(); ++n)
            out << inst.Entry(n).Destination;
        return out;
    }

    // Read before the test body can change it. TearDown goes back there before the members are
    // destroyed, so the process has left the temporary home when that is deleted.
    const QString cwd_ = QDir::currentPath();
    TempHome home_;
    QString release_, setup_;
};

} // namespace

TEST_F(InstallRelease, WizardInstallsTheReleaseWithMenuAndDesktopEntries)
{
    ScriptedUi ui;
    Installer inst(ui, setup_);
    inst.LoadSetupState();
    // No uninstall entry exists yet in the new home, so these are the defaults: Nubrix in the home
    // folder, and 6 for the shortcuts, which is 2 for the menu plus 4 for the desktop.
    EXPECT_EQ(inst.InstallFolder, home_.Path() + QStringLiteral("/Nubrix/"));
    EXPECT_EQ(inst.ShortcutFlags, 6);
    // The file list may grow without a change here, but each group line makes one numbered desktop
    // file, and the paths below count on three.
    ASSERT_GE(inst.FileCount(), 5);
    ASSERT_EQ(inst.GroupCount(), 3);
    QString opened;
    runWizard(inst, inst.InstallFolder, true, true, &opened);
    const QString folder = home_.Path() + QStringLiteral("/Nubrix/");
    // The document comes from the installed copy, not from the release folder.
    EXPECT_EQ(opened, folder + QStringLiteral("readme.txt"));
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.join('|').toStdString();
    EXPECT_FALSE(inst.ErrorFlag);

    for (const QString& f : installedFiles(inst))
        EXPECT_EQ(Sha256(folder + f), Sha256(release_ + f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "Nubrixw").isExecutable());
    EXPECT_TRUE(QFileInfo(folder + "nubrix-install").isExecutable());

    // The checks below pick entries 0, 3 and 4 by position, so add new paths at the end.
    const QStringList entries = {home_.Applications() + "vemox-nubrix/1.desktop",
                                 home_.Applications() + "vemox-nubrix/2.desktop",
                                 home_.Applications() + "vemox-nubrix/3.desktop",
                                 home_.Applications() + "vemox-nubrix-uninstall.desktop",
                                 home_.Desktop() + "Vemox NUBRIX.desktop",
                                 home_.Path() + "/.local/share/desktop-directories/vemox-nubrix.directory"};
    for (const QString& e : entries) {
        ASSERT_TRUE(QFileInfo::exists(e)) << e.toStdString();
        EXPECT_EQ(Validate(e), QString()) << e.toStdString();
    }
    const QString main = QString::fromUtf8(ReadFile(entries[0]));
    EXPECT_TRUE(main.contains("Exec=" + folder + "Nubrixw\n")) << main.toStdString();
    EXPECT_TRUE(main.contains("Path=" + folder + "\n"));
    // The same category stands in the menu file checked below; that match is what puts the entry
    // into the program's own submenu.
    EXPECT_TRUE(main.contains("Categories=X-Vemox-NUBRIX;"));
    // Some desktops start an entry lying on the desktop only when it is executable.
    EXPECT_TRUE(QFileInfo(entries[4]).isExecutable());
    const QString uninstall = QString::fromUtf8(ReadFile(entries[3]));
    EXPECT_TRUE(uninstall.contains(QStringLiteral("Name=Vemox NUBRIX をアンインストール\n")));
    // The 6 is the value of the shortcut flags with both choices set. The uninstall test passes /r
    // and 6 as two arguments.
    EXPECT_TRUE(uninstall.contains("Exec=" + folder + "nubrix-install /r 6\n")) << uninstall.toStdString();
    EXPECT_TRUE(ReadFile(home_.Path() + "/.config/menus/applications-merged/vemox-nubrix.menu")
                    .contains("<Category>X-Vemox-NUBRIX</Category>"));

    const auto key = registry::RegKey::open(registry::Hive::LocalMachine, kUninstallKey);
    ASSERT_TRUE(key.isOpen());
    EXPECT_EQ(key.readValue("DisplayName").value_or(""), "Vemox NUBRIX");
    // The stored value is cp932 text and must be decoded before it is compared. The program path
    // is quoted here, unlike in the Exec line.
    EXPECT_EQ(fromCp932(key.readValue("UninstallString").value_or("")), "\"" + folder + "nubrix-install\" /r 6");
}

TEST_F(InstallRelease, NextInstallProposesThePreviousFolderAndShortcuts)
{
    // Differs from the default folder, so a proposal that ignored the stored entry would not match
    // by chance.
    const QString previous = home_.Path() + QStringLiteral("/Log/Nubrix/");
    // Bit 2 checks the menu box and bit 4 the desktop box. Flags 1 and 0 have neither bit, and
    // then both boxes come back checked, so a previous choice of no shortcuts is not proposed
    // again.
    struct Case {
        int flags;
        bool menu, desktop;
    } cases[] = {{4, false, true}, {2, true, false}, {6, true, true}, {1, true, true}, {0, true, true}};
    for (const auto& c : cases) {
        ScriptedUi ui;
        {
            // The first installer ends with this block, so the next one can learn folder and flags
            // only from what was stored.
            Installer first(ui, setup_);
            first.InstallFolder = previous;
            first.ShortcutFlags = c.flags;
            ASSERT_TRUE(QDir().mkpath(previous));
            // One file is enough here: the folder is proposed again without a full installation in
            // it.
            ASSERT_TRUE(first.InstallEntryNumber(-1));
            first.WriteUninstallKey();
        }
        Installer next(ui, setup_);
        next.LoadSetupState();
        EXPECT_EQ(next.InstallFolder, previous);
        // The wizard is shown but never moved on, so nothing is installed, and each round simply
        // writes over the entry of the round before.
        InstallWizard w(next, {});
        w.show();
        EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("Edit1001"))->text(), previous);
        EXPECT_EQ(w.findChild<QCheckBox*>(QStringLiteral("Check1006"))->isChecked(), c.menu) << c.flags;
        EXPECT_EQ(w.findChild<QCheckBox*>(QStringLiteral("Check1005"))->isChecked(), c.desktop) << c.flags;
    }
}

TEST_F(InstallRelease, WizardWithoutShortcutsAndARunningProgramRefusal)
{
    ScriptedUi ui;
    Installer inst(ui, setup_);
    inst.LoadSetupState();
    QString opened;
    // The folder has a space and no slash at its end. The separator has to be added on the way, or
    // the program would land beside the folder as "other placeNubrixw".
    runWizard(inst, home_.Path() + QStringLiteral("/other place"), false, false, &opened);
    EXPECT_TRUE(QFileInfo::exists(home_.Path() + "/other place/Nubrixw"));
    EXPECT_FALSE(QFileInfo::exists(home_.Applications() + "vemox-nubrix"));
    EXPECT_FALSE(QFileInfo::exists(home_.Desktop() + "Vemox NUBRIX.desktop"));
    // The uninstall entry does not depend on the shortcut choices and is made even with both off.
    EXPECT_TRUE(QFileInfo::exists(home_.Applications() + "vemox-nubrix-uninstall.desktop"));

    // A main program running anywhere keeps the installer from starting.
    NamedLock running;
    // Neither path in the lock name has to do with this installation, so the refusal cannot depend
    // on where the running program lives. The lock is held until the test ends.
    ASSERT_TRUE(running.TryAcquire(DataLockName("/opt/elsewhere/nubrixw", "/home/op/log/nubrix")));
    // RunInstaller takes no ui, so its answers come from the environment. The variable is removed
    // right after the call, or later tests in this process would inherit it.
    qputenv("NUBRIX_INSTALL_ANSWERS", "cancel");
    const int status = RunInstaller({}, setup_);
    qunsetenv("NUBRIX_INSTALL_ANSWERS");
    EXPECT_EQ(status, 1);
}

TEST_F(InstallRelease, CopyForAnotherCallsign)
{
    // The installation the main program runs from.
    const QString folder = home_.Path() + QStringLiteral("/Nubrix/");
    ASSERT_TRUE(installQuietly());
    // Runs the installed installer, since /c copies the installation it is started from. A lambda
    // that returns a value cannot use ASSERT, hence the EXPECT.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(folder + "nubrix-install", args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    // The parameters the main program passes: "/c ", the callsign, "/", its
    // file name, "/" and the new folder.
    const QString copy = home_.Path() + QStringLiteral("/JA1XYZ");
    // The folder begins with a slash of its own, so two stand in a row: in
    // "JA1XYZ/Nubrixw//home/JA1XYZ" the first ends the file name and the second belongs to the
    // path.
    EXPECT_EQ(run({QStringLiteral("/c"), QStringLiteral("JA1XYZ/Nubrixw/") + copy}), kCopyDone);
    ScriptedUi ui;
    // Used only to read the list of entries; no step of it is run.
    Installer inst(ui, setup_);
    inst.LoadSetupState();
    for (int n = 1; n <= inst.FileCount(); ++n)
        EXPECT_EQ(Sha256(copy + "/" + inst.Entry(n).Destination), Sha256(folder + inst.Entry(n).Destination)) << n;
    const QString shortcut = home_.Desktop() + QStringLiteral("JA1XYZ.desktop");
    ASSERT_TRUE(QFileInfo::exists(shortcut));
    EXPECT_EQ(Validate(shortcut), QString());
    const QString text = QString::fromUtf8(ReadFile(shortcut));
    EXPECT_TRUE(text.contains("Name=JA1XYZ\n"));
    EXPECT_TRUE(text.contains("Exec=" + copy + "/Nubrixw\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Path=" + copy + "/\n")) << text.toStdString();

    // The folder now holds a main program: a second copy there is refused.
    ASSERT_TRUE(WriteFile(copy + "/NUBRIX.qdb", "JA1XYZ's log"));
    // Here the whole parameter is one argument without the leading slash. The result is a refusal
    // and not kCopyBadArgument, which shows that this form is understood as well.
    EXPECT_EQ(run({QStringLiteral("c JA1XYZ/Nubrixw/") + copy}), kCopyRefused);
    EXPECT_EQ(ReadFile(copy + "/NUBRIX.qdb"), "JA1XYZ's log");
    // So is a folder with someone's log in it.
    const QString logOnly = home_.Path() + QStringLiteral("/JA2ABC");
    // No program is here, only a log under another name and with a capital extension; that alone
    // must stop the copy before its first file.
    ASSERT_TRUE(WriteFile(logOnly + "/JA2ABC.QDB", "log"));
    EXPECT_EQ(run({QStringLiteral("/c"), QStringLiteral("JA2ABC/Nubrixw/") + logOnly}), kCopyRefused);
    EXPECT_FALSE(QFileInfo::exists(logOnly + "/Nubrixw"));
    // A file the installation lacks leaves the copy incomplete.
    ASSERT_TRUE(QFile::remove(folder + "help/index.html"));
    const QString partial = home_.Path() + QStringLiteral("/JA4GHI");
    // The missing file does not stop the copy: the others are still made, and the exit code tells
    // the difference. The file is removed only now because the comparison above needs a whole
    // installation.
    EXPECT_EQ(run({QStringLiteral("/c"), QStringLiteral("JA4GHI/Nubrixw/") + partial}), kCopyIncomplete);
    EXPECT_TRUE(QFileInfo::exists(partial + "/Nubrixw"));
    // A missing part does nothing.
    const QString none = home_.Path() + QStringLiteral("/JA3DEF");
    // Without the file name, the first folder of the path falls into its place:
    // "JA3DEF/home/JA3DEF" would read as the file "home" and the folder "JA3DEF". It must be
    // turned down before anything is created.
    EXPECT_EQ(run({QStringLiteral("/c"), QStringLiteral("JA3DEF") + none}), kCopyBadArgument);
    EXPECT_EQ(run({QStringLiteral("/c")}), kCopyBadArgument);
    EXPECT_FALSE(QFileInfo::exists(none));
    EXPECT_FALSE(QFileInfo::exists(home_.Desktop() + QStringLiteral("JA3DEF.desktop")));
}

TEST_F(InstallRelease, UninstallStageOneStartsStageTwoFromATemporaryCopy)
{
    const QString folder = home_.Path() + QStringLiteral("/Nubrix/");
    ASSERT_TRUE(installQuietly());
    // These two stand for files made in use, which stage 2 asks about before it deletes them.
    ASSERT_TRUE(WriteFile(folder + "NUBRIX.qdb", "my log"));
    ASSERT_TRUE(WriteFile(folder + "Nubrixw.ini", "[Config]\n"));
    const QString tmp = home_.Path() + QStringLiteral("/tmp");
    // Stage 1: OK; stage 2: keep the log, delete the settings file.
    QProcess p;
    // Starts from the current environment, so the child also gets the temporary home and TMPDIR.
    // The answers are added for the child alone, and this process keeps its own environment
    // unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUBRIX_INSTALL_ANSWERS"), QStringLiteral("ok,no,yes"));
    p.setProcessEnvironment(env);
    p.start(folder + "nubrix-install", {QStringLiteral("/r"), QStringLiteral("6")});
    ASSERT_TRUE(p.waitForFinished(60000));
    // This is the exit code of stage 1 only; the files may still be there at this point.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Stage 2 runs on its own and removes its temporary copy when it ends.
    const auto stage2Gone = [&] {
        // Both conditions are needed. The program disappears while stage 2 is still at work, and
        // only the removal of its temporary folder shows that it has ended and the checks below
        // can run.
        return !QFileInfo::exists(folder + "Nubrixw") &&
            QDir(tmp).entryList({QStringLiteral("nubrix-uninstall-*")}, QDir::Dirs).isEmpty();
    };
    EXPECT_TRUE(ratest::waitFor(stage2Gone, 60000));
    // Hidden files are listed too, so the log must be the only thing left; the settings file went
    // with the last answer.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"NUBRIX.qdb"});
    EXPECT_EQ(ReadFile(folder + "NUBRIX.qdb"), "my log");
    EXPECT_FALSE(QFileInfo::exists(home_.Applications() + "vemox-nubrix"));
    EXPECT_FALSE(QFileInfo::exists(home_.Applications() + "vemox-nubrix-uninstall.desktop"));
    EXPECT_FALSE(QFileInfo::exists(home_.Desktop() + "Vemox NUBRIX.desktop"));
    EXPECT_FALSE(registry::RegKey::open(registry::Hive::LocalMachine, kUninstallKey).isOpen());
}

TEST_F(InstallRelease, StageTwoRunsOnlyOnAnInstallation)
{
    // The home folder, and a folder without the installer's list, are refused.
    ASSERT_TRUE(WriteFile(home_.Path() + "/notes.txt", "mine"));
    // This list names the user's own file, so a stage 2 that accepted the home folder would have
    // something to delete. The other folder has the same kind of file but no list.
    ASSERT_TRUE(WriteFile(home_.Path() + "/nubrix-install.inf", "[Install]\n1=notes.txt\n"));
    ASSERT_TRUE(WriteFile(home_.Path() + "/other/notes.txt", "mine too"));
    // These answers would agree to the deletions, so the files can survive only because the folder
    // itself is refused.
    qputenv("NUBRIX_INSTALL_ANSWERS", "all,all,all");
    // The second argument is the installer's path inside the folder to be removed. Stage 2 runs in
    // this process here, without stage 1 before it.
    EXPECT_EQ(RunInstaller({QStringLiteral("x"), home_.Path() + "/nubrix-install"}, setup_), 1);
    EXPECT_EQ(RunInstaller({QStringLiteral("x"), home_.Path() + "/other/nubrix-install"}, setup_), 1);
    qunsetenv("NUBRIX_INSTALL_ANSWERS");
    EXPECT_EQ(ReadFile(home_.Path() + "/notes.txt"), "mine");
    EXPECT_EQ(ReadFile(home_.Path() + "/other/notes.txt"), "mine too");
    // Stage 2 normally removes the copy it runs from. These calls name the release's installer as
    // their own program, and a refused run must leave it in place.
    EXPECT_TRUE(QFileInfo::exists(release_ + "nubrix-install"));
}

// The input windows inside the whole program: made at the start by In_Chk,
// LOG A at the first tick, the unsaved-entry question at exit, what returns
// after a restart, and the start's own mends (an end request while the open
// dialog is up, a data folder that does not exist).
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "test_main_window_fixture.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

using namespace gridtest;

namespace {

// Runs the whole program from settings files in a test folder, shows and fills input windows, ends
// the program and starts it again. One run hands state to the next through those files, so a test
// writes its settings before start() and reads them back after stop(). The main window belongs to
// the test until EndProgram takes it over. Starts that are expected to meet a dialog or to fail
// call StartProgram directly, with a StartWatch answering whatever modal window comes up.
class InputProgramTest : public GridTest {
protected:
    std::string inputSetting(const char* section, const char* ident)
    {
        SettingsStore ini(dir("prog/Nubrixw2.ini"), false);
        // The default is a control character, so a key that was never written differs from one
        // stored empty.
        return ini.ReadString(section, ident, "\x01");
    }
    void writeInput(const char* section, const char* ident, const std::string& value)
    {
        SettingsStore ini(dir("prog/Nubrixw2.ini"), false);
        ini.WriteString(section, ident, value);
    }
    // The move leaves main empty for the next start(). The watch goes last, so it is still there
    // for a message box raised while closing.
    void stop()
    {
        main->close();
        EndProgram(std::move(main));
        watch_.reset();
    }
};

// In_Chk 5 is bits 0 and 2, which stand for windows 1 and 3. Window 0 and the edit window, index
// 6, are made without a bit of their own. KSet16 is bit 15 of KSet, hence the shift.
TEST_F(InputProgramTest, WindowsFollowInChkAndLogAComesAtFirstTickWithKSet16)
{
    makeLog(2);
    setting("Kankyo", "In_Chk", "5"); // LOG B and LOG D
    setting("Kankyo", "KSet", std::to_string(1 << 15));
    start();
    const bool made[7] = {true, true, false, true, false, false, true};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(InputWindows[static_cast<std::size_t>(i)] != nullptr, made[i]) << i;
    InputWindow* edit = InputWindows[kEditWindowNo];
    ASSERT_TRUE(edit);
    // The edit window shares the class of the LOG windows but carries its own captions and enabled
    // states.
    EXPECT_EQ(edit->Qbtn[16]->text(), QStringLiteral("L&ist"));
    EXPECT_EQ(edit->Qbtn[16]->toolTip(), QStringLiteral("[Home]キーと同じ"));
    EXPECT_FALSE(edit->Qbtn[15]->isEnabled());
    EXPECT_TRUE(edit->ScrBar1->isEnabled());
    EXPECT_EQ(edit->Item("KK2")->text(), QStringLiteral("QSOデータの削除"));
    EXPECT_EQ(edit->DxChk->text(), QStringLiteral("DX"));

    // With the tag at 0 the next call counts as the first tick, so the test need not wait for the
    // timer.
    main->Timer1Tag = 0;
    main->Timer1Timer();
    QApplication::processEvents();
    InputWindow* a = InputWindows[0];
    ASSERT_TRUE(a->isVisible());
    EXPECT_EQ(a->windowTitle(), QStringLiteral(" ＬＯＧ-[Ａ]　　　"));
    EXPECT_EQ(a->FirstLbl->text(), QStringLiteral("ｺｰﾙｻｲﾝを入力しEnterを押して下さい"));
    EXPECT_EQ(a->DateEd->text(), QStringLiteral("  /  /  "));
    // LOG B has been made, but the first tick shows LOG A alone.
    EXPECT_FALSE(InputWindows[1]->isVisible());
    stop();
}

// Without the setting the window is still made at the start; it just stays hidden.
TEST_F(InputProgramTest, NoLogAAtFirstTickWithoutKSet16)
{
    makeLog(0);
    start();
    main->Timer1Tag = 0;
    main->Timer1Timer();
    ASSERT_TRUE(InputWindows[0]);
    EXPECT_FALSE(InputWindows[0]->isVisible());
    stop();
}

TEST_F(InputProgramTest, RestartRestoresPlacementEntryDefaultsAndHistories)
{
    makeLog(1);
    // The remarks must be kept here, or Rmk1Ed and Rmk2Ed would come back without their texts.
    writeInput("A_NUBRIX", "UTC", "13"); // rule 1, keep both remarks
    start();
    main->LOG_AClick(0);
    QApplication::processEvents();
    InputWindow* a = InputWindows[0];
    ASSERT_TRUE(a && a->Initialised);
    a->move(140, 90);
    a->DxChk->setChecked(true);
    a->Check1->setChecked(true);
    // Insert mode is the opposite of Overwrite: item 11 must come back false, while item 12, left
    // alone, comes back true.
    a->SetInsertMode(11, true);
    a->HisEd->setText(QStringLiteral("579"));
    a->MyEd->setText(QStringLiteral("449"));
    a->FreqEd->setText(QStringLiteral("7.026"));
    a->ModeEd->setText(QStringLiteral("CW"));
    a->HisEd->setText(QStringLiteral("579")); // after the mode's pattern
    a->MyEd->setText(QStringLiteral("449"));
    // The trailing blanks do not survive the restart; the field returns as plain N.
    a->QslEd->setText(QStringLiteral("N  "));
    a->Rmk1Ed->setText(QString::fromUtf8("移動運用"));
    a->Rmk2Ed->setText(QStringLiteral("r2"));
    a->CallBox->addItems({QStringLiteral("JA1ABC"), QStringLiteral("W1"), QStringLiteral("7K1XYZ")});
    QAction* qt0 = a->Item("QT0");
    qt0->setText(QString::fromUtf8("&Q．1001  東京都千代田区"));
    qt0->setVisible(true);
    // The position is read back instead of expecting 140, 90, since a window manager may place the
    // window elsewhere.
    const QPoint placed = a->pos();
    stop();

    EXPECT_EQ(inputSetting("A_NUBRIX", "HisRST"), "579");
    start();
    main->LOG_AClick(0);
    QApplication::processEvents();
    InputWindow* b = InputWindows[0];
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pos(), placed);
    EXPECT_TRUE(b->DxChk->isChecked());
    EXPECT_TRUE(b->Check1->isChecked());
    // CQchk was left unchecked, which shows that the three boxes are not restored as one.
    EXPECT_FALSE(b->CQchk->isChecked());
    EXPECT_FALSE(b->Overwrite[11]);
    EXPECT_TRUE(b->Overwrite[12]);
    EXPECT_EQ(b->HisEd->text(), QStringLiteral("579"));
    EXPECT_EQ(b->MyEd->text(), QStringLiteral("449"));
    EXPECT_EQ(b->FreqEd->text(), QStringLiteral("7.026"));
    EXPECT_EQ(b->ModeEd->text(), QStringLiteral("CW"));
    EXPECT_EQ(b->QslEd->text(), QStringLiteral("N"));
    EXPECT_EQ(b->Rmk1Ed->text(), QString::fromUtf8("移動運用"));
    EXPECT_EQ(b->Rmk2Ed->text(), QStringLiteral("r2"));
    // Entries of three characters or less are not kept.
    ASSERT_EQ(b->CallBox->count(), 2);
    EXPECT_EQ(b->CallBox->item(0)->text(), QStringLiteral("JA1ABC"));
    EXPECT_EQ(b->CallBox->item(1)->text(), QStringLiteral("7K1XYZ"));
    EXPECT_TRUE(b->Item("QT0")->isVisible());
    EXPECT_EQ(b->Item("QT0")->text(), QString::fromUtf8("&Q．1001  東京都千代田区"));
    EXPECT_FALSE(b->Item("QT1")->isVisible());
    stop();

    // A run in which no LOG window was shown leaves the histories alone.
    start();
    stop();
    start();
    main->LOG_AClick(0);
    QApplication::processEvents();
    EXPECT_EQ(InputWindows[0]->CallBox->count(), 2);
    EXPECT_TRUE(InputWindows[0]->Item("QT0")->isVisible());
    stop();
}

// Pressing Enter on the callsign starts an entry and turns Idle off; closing the main window must
// then ask exactly one question, naming the LOG window.
TEST_F(InputProgramTest, UnsavedEntryAskedAboutAtExit)
{
    makeLog(0);
    start();
    main->LOG_AClick(0);
    QApplication::processEvents();
    InputWindow* a = InputWindows[0];
    a->CallsEd->setText(QStringLiteral("JA1ABC"));
    // The caret goes behind the six characters of JA1ABC, as after typing them.
    a->FocusItemAt(1, 6);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(a->CallsEd, &enter);
    ASSERT_FALSE(a->Idle);
    main->close();
    ASSERT_EQ(watch_->texts.size(), 1u);
    EXPECT_EQ(watch_->texts[0], QStringLiteral("LOG-[A]に編集中のデータがあります。\n\n終了しますか？"));
    // The window has already been closed above, so stop(), which would close it again, is not
    // used.
    EndProgram(std::move(main));
}

// Answers message boxes and file dialogs of the start.
class StartWatch {
public:
    // A modal dialog runs its own event loop, and the zero timer keeps firing there. That lets the
    // watch answer a dialog while StartProgram is still blocked in it.
    explicit StartWatch(std::function<void(QFileDialog*)> onDialog) : onDialog_(std::move(onDialog))
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                texts.push_back(box->text());
                // A box without an OK button is closed instead, so that the start does not wait
                // for an answer.
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->close();
            } else if (auto* dlg = qobject_cast<QFileDialog*>(w); dlg && dlg->isVisible()) {
                // This counts ticks that find a visible dialog, not dialogs as such. A callback
                // that left the dialog open would be called and counted again at the next tick.
                ++dialogs;
                onDialog_(dlg);
            }
        });
        timer_.start();
    }
    std::vector<QString> texts;
    int dialogs = 0;

private:
    std::function<void(QFileDialog*)> onDialog_;
    // The timer is the last member and so the first destroyed; its lambda cannot run on a
    // half-destroyed watch.
    QTimer timer_;
};

TEST_F(InputProgramTest, EndRequestDuringOpenDialogEndsTheStartWithNothingWritten)
{
    // A log that does not open brings the open dialog up.
    QFile bad(dir("data/NUBRIX.MST"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a log");
    bad.close();
    // Without the old settings file, its absence at the end proves that the abandoned start wrote
    // none.
    QFile::remove(dir("prog/Nubrixw.ini"));
    // The request arrives while the dialog's own loop runs. One counted dialog means the request
    // also took the dialog down.
    StartWatch watch([](QFileDialog*) {
        // What the signal handler does on SIGTERM or Ctrl+C.
        if (TheMainWindow)
            TheMainWindow->WMQueryEndSession();
    });
    auto started = StartProgram(StartOptions{dir("prog/Nubrixw"), {dir("data/NUBRIX.MST")}});
    EXPECT_FALSE(started);
    EXPECT_EQ(watch.dialogs, 1);
    EXPECT_TRUE(watch.texts.empty());
    EXPECT_FALSE(QFile::exists(dir("prog/Nubrixw.ini")));
    EXPECT_FALSE(QFile::exists(dir("prog/Nubrixw2.ini")));
    EXPECT_EQ(StartFailed, 1);
}

TEST_F(InputProgramTest, DataPathInMissingFolderMakesFolderAndLog)
{
    const QString path = dir("data/new/deeper/NUBRIX.MST");
    // No dialog is expected; if one comes it is cancelled, so the test fails instead of hanging.
    StartWatch watch([](QFileDialog* d) { d->reject(); });
    main = StartProgram(StartOptions{dir("prog/Nubrixw"), {path}});
    ASSERT_TRUE(main);
    EXPECT_EQ(watch.dialogs, 0);
    // The data path is worked out on file system bytes, hence the encoding on the way in and the
    // decoding on the way out.
    EXPECT_TRUE(QFile::exists(QFile::decodeName(QsoDataPath(QFile::encodeName(path).toStdString()).c_str())));
    EXPECT_EQ(LOG.RecordCount(), 0);
    EndProgram(std::move(main));
}

TEST_F(InputProgramTest, FolderThatCannotBeMadeIsNamedBeforeTheDialog)
{
    // An ordinary file stands where a folder is needed, so creation fails whatever rights the user
    // has.
    QFile blocker(dir("data/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir("data/file/sub/NUBRIX.MST");
    std::vector<std::size_t> boxesAtDialog;
    // The callback needs the watch that is being constructed with it. The pointer is set before
    // StartProgram runs, and so before an event loop can call the callback.
    StartWatch* w = nullptr;
    StartWatch watch([&](QFileDialog* d) {
        // Taking the count at this moment records the order: one box must already have been
        // answered when the dialog appears.
        boxesAtDialog.push_back(w->texts.size());
        d->reject();
    });
    w = &watch;
    auto started = StartProgram(StartOptions{dir("prog/Nubrixw"), {path}});
    EXPECT_FALSE(started);
    ASSERT_EQ(boxesAtDialog.size(), 1u);
    ASSERT_EQ(boxesAtDialog[0], 1u); // the reason came first
    EXPECT_TRUE(watch.texts[0].contains(QStringLiteral("データのフォルダを作成できません")));
    EXPECT_TRUE(watch.texts[0].contains(dir("data/file/sub")));
}

} // namespace

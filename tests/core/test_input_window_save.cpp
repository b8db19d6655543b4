// Saving from the input windows of a started main window: the outcome on
// screen, in the grid, in the log and in the mirror; delete with its pack at
// close; QSL-received keys.
#include "test_main_window_fixture.h"
#include "test_input_window_fixture.h"

#include "core/MirrorRules.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "platform/text/Cp932.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace gridtest;

namespace {

using Answer = inputtest::BoxWatch;

// Starts a main window over a log of a chosen size and drives its input windows directly, without
// user input. The flags LogBusy and ToolBusy, the settings and the window table are globals shared
// with the code under test, so a flag that a test raises has to come down again before the next
// save.
class SaveWindowTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        InputWindow::SaveHoldMs = 0;
    }
    void TearDown() override
    {
        // At 1 this flag makes a save answer Busy. It is global, so it is also reset here for a
        // test that ended early.
        LogBusy = 0;
        // Closed as the program closes it before it goes.
        if (main && main->isVisible()) {
            // A test that has reset main, or whose window is no longer visible, does not come
            // here.
            main->ExitRequested = 1;
            main->close();
        }
        GridTest::TearDown();
    }
    // Settings that the start reads, as in the mirror test, must be written before this call.
    // watch_ is kept through start() and released before a test makes its own Answer.
    void startWith(int records)
    {
        makeLog(records);
        start();
        watch_.reset();
        ASSERT_NE(InputWindows[0], nullptr);
        ASSERT_NE(InputWindows[kEditWindowNo], nullptr);
    }
    // Items are counted from 1, so slot 0 of the table is only padding. Idle is cleared at the end
    // because an idle window refuses to save, as the first row of LogWindowSaveTable shows.
    static void fill(InputWindow& w, const QString& call)
    {
        const QString texts[15] = {{},     call,   "24/05/02", "12:00J", "599",   "579",  "7.026", "CW",
                                   "1001", "PM95", "J",        "Taro",   "Tokyo", "rem1", "rem2"};
        for (int i = 1; i <= 14; ++i)
            w.Items[std::size_t(i)]->SetTextLimited(texts[i]);
        w.Idle = false;
    }
    // Records count from 1. An unreadable record gives "none", which also differs from a deleted
    // call, so check the record count as well when testing that a call is gone.
    std::string callOf(int n)
    {
        QsoRecord q{};
        return ZVK_readv(&LOG, n, &q) == 0 ? enginetest::trim(q.Call) : "none";
    }
    // The number goes in first: ReadEditRecord takes no argument and finds its record through
    // EditRecordNo.
    void openEdit(int n)
    {
        InputWindow& e = *InputWindows[kEditWindowNo];
        e.EditRecordNo = n;
        ASSERT_TRUE(e.ReadEditRecord());
    }
};

} // namespace

// Alt+S asks and saves at once: Qt's animated click would keep the question
// back a tenth of a second, and the keys typed meanwhile would go into the
// entry being saved.
TEST_F(SaveWindowTest, SaveMnemonicAsksAndSavesAtOnce)
{
    startWith(3);
    InputWindow& a = *InputWindows[0];
    a.show();
    // The main window takes the keyboard once as it starts.
    QCoreApplication::processEvents();
    a.activateWindow();
    // Qt matches a mnemonic only in the active window, so the key has to wait for the activation.
    ASSERT_TRUE(QTest::qWaitFor([&a] { return a.isActiveWindow(); }));
    fill(a, QStringLiteral("JA1NOW"));
    a.FocusItemAt(1, 6);
    TheEnvSettings.KSet13 = true;
    Answer box;
    box.answer = QMessageBox::Yes;
    // keyClick delivers the key before it returns and no event loop turn follows, so a click
    // finished by a timer would show no box in the checks below.
    QTest::keyClick(a.CallsEd, Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(box.texts.size(), 1u) << "asked before any other event";
    EXPECT_EQ(LOG.RecordCount(), 4);
    EXPECT_EQ(callOf(4), "JA1NOW");
    EXPECT_TRUE(a.CallsEd->text().isEmpty());
}

// LOG A is on the screen cleared when the save returns, before the main
// window's grid and status bar take their turn.
TEST_F(SaveWindowTest, TheClearedWindowIsPaintedFirst)
{
    startWith(3);
    InputWindow& a = *InputWindows[0];
    a.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
    QCoreApplication::processEvents();
    // Notes the text the field holds at each paint. Returning false lets the paint go on as usual.
    struct Paints : QObject {
        QStringList texts;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                texts << static_cast<QLineEdit*>(o)->text();
            return false;
        }
    } paints;
    // Installed only after the window has been shown and its events handled, since an empty field
    // painted then would pass the check by itself. From fill() on, an empty text can only come
    // from the save.
    a.CallsEd->installEventFilter(&paints);
    fill(a, QStringLiteral("JA1NOW"));
    TheEnvSettings.KSet13 = false;
    EXPECT_EQ(a.SaveBtnClick(a.SaveBtn), SaveResult::Written);
    EXPECT_TRUE(paints.texts.contains(QString())) << "painted cleared before the next event";
    a.CallsEd->removeEventFilter(&paints);
}

// The rows share one log, so each compares with the count taken just before its save. The two
// written rows take the log from 3 records to 5.
TEST_F(SaveWindowTest, LogWindowSaveTable)
{
    startWith(3);
    InputWindow& a = *InputWindows[0];
    // "ask" also gives the number of boxes expected. The last row sets the answer to No to show
    // that it plays no part when nothing is asked.
    const struct {
        const char* name;
        bool idle, ask, busy;
        QMessageBox::StandardButton answer;
        const char* call;
        SaveResult result;
        int added;
        bool cleared;
    } cases[] = {
        {"idle window", true, false, false, QMessageBox::Yes, "JA1NEW", SaveResult::Refused, 0, false},
        {"no callsign", false, false, false, QMessageBox::Yes, "", SaveResult::Refused, 0, false},
        {"another save running", false, false, true, QMessageBox::Yes, "JA1NEW", SaveResult::Busy, 0, false},
        {"asked, no", false, true, false, QMessageBox::No, "JA1NEW", SaveResult::Cancelled, 0, false},
        {"asked, yes", false, true, false, QMessageBox::Yes, "JA1NEW", SaveResult::Written, 1, true},
        {"not asked", false, false, false, QMessageBox::No, "JA2NEW", SaveResult::Written, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fill(a, QString::fromLatin1(c.call));
        // Must follow fill(), which clears Idle.
        a.Idle = c.idle;
        TheEnvSettings.KSet13 = c.ask;
        LogBusy = c.busy ? 1 : 0;
        Answer box;
        box.answer = c.answer;
        const int before = LOG.RecordCount();
        EXPECT_EQ(a.SaveBtnClick(a.SaveBtn), c.result);
        EXPECT_EQ(LogBusy, c.busy ? 1 : 0) << "a refused nested save leaves the first one's flag";
        LogBusy = 0;
        EXPECT_EQ(LOG.RecordCount(), before + c.added);
        EXPECT_EQ(box.texts.size(), c.ask ? 1u : 0u);
        if (c.ask) {
            EXPECT_EQ(box.texts[0], QStringLiteral("登録しますか？"));
        }
        // The row without a callsign has an empty field although nothing was cleared, hence the
        // second condition.
        EXPECT_EQ(a.CallsEd->text().isEmpty(), c.cleared || !*c.call);
        if (c.result == SaveResult::Written) {
            EXPECT_EQ(callOf(LOG.RecordCount()), c.call);
            // Record n sits in grid row n, with row 0 above the first. After the first written row
            // there are 4 records, 5 grid rows, and row 4 is selected.
            EXPECT_EQ(grid->RowCount(), LOG.RecordCount() + 1);
            EXPECT_EQ(grid->Row(), LOG.RecordCount()) << "the new QSO is the selected row";
            EXPECT_EQ(rowTexts(LOG.RecordCount())[1], c.call);
            EXPECT_TRUE(a.Idle);
        }
    }
    // A data tool holding the QSO file (import, width change, replace) refuses it too.
    fill(a, QStringLiteral("JA3NEW"));
    a.Idle = false;
    TheEnvSettings.KSet13 = false;
    // Separate from LogBusy but with the same result. TearDown does not reset it, so it goes back
    // to 0 right after the call.
    ToolBusy = 1;
    const int before = LOG.RecordCount();
    EXPECT_EQ(a.SaveBtnClick(a.SaveBtn), SaveResult::Busy);
    ToolBusy = 0;
    EXPECT_EQ(LOG.RecordCount(), before);
}

// Saving from the edit window rewrites record 2 in place, so the count stays at 3. The window then
// shows the saved record, where a LOG window would be cleared.
TEST_F(SaveWindowTest, EditWindowRewritesAndRefills)
{
    startWith(3);
    InputWindow& e = *InputWindows[kEditWindowNo];
    openEdit(2);
    e.NameEd->SetTextLimited(QStringLiteral("Hanako"));
    e.Check2->setChecked(true);
    Answer box;
    EXPECT_EQ(e.SaveBtnClick(e.SaveBtn), SaveResult::Written);
    EXPECT_EQ(LOG.RecordCount(), 3);
    QsoRecord q{};
    ASSERT_EQ(ZVK_readv(&LOG, 2, &q), 0);
    EXPECT_EQ(enginetest::trim(q.Name()), "Hanako");
    // Masked so that other flags in the record do not matter.
    EXPECT_EQ(q.Flags & kFlagFree2, kFlagFree2);
    EXPECT_EQ(e.NameEd->text(), QStringLiteral("Hanako"));
    EXPECT_EQ(rowTexts(2)[11], "Hanako");
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(SaveWindowTest, SavesReachTheMirrorOpenedAtTheStart)
{
    // The folder and both settings have to be there before startWith(), because the start opens
    // the mirror.
    QDir().mkpath(dir("mirror"));
    setting("Kankyo", "QDB2", toCp932(dir("mirror")));
    // 2048 is 2 to the power of 11, which switches on RigComUse[11], checked after the start.
    setting("RigCom", "Use", "2048");
    startWith(2);
    ASSERT_TRUE(TheEnvSettings.RigComUse[11]);
    ASSERT_GT(TheEnvSettings.MirrorDbf.FileHandle, 0);
    InputWindow& a = *InputWindows[0];
    fill(a, QStringLiteral("JA3MIR"));
    Answer box;
    ASSERT_EQ(a.SaveBtnClick(a.SaveBtn), SaveResult::Written);
    // Two records from the start plus the one just saved.
    EXPECT_EQ(int(TheEnvSettings.MirrorDbf.RecordCount), 3);
    const std::string qdb = QsoDataPath(dataPath());
    const std::string mirror = QFile::encodeName(dir("mirror/NUBRIX.qdb")).toStdString();
    // Flushed first, because the comparison reads the file from disk and not through the engine.
    // The first 32 bytes of both files are left out; everything after them must be equal.
    ASSERT_EQ(ZVK_flush(&LOG), 0);
    EXPECT_EQ(enginetest::readFile(qdb).substr(32), enginetest::readFile(mirror).substr(32));
    // The start's message about creating the mirror came before the watch.
    EXPECT_TRUE(box.texts.empty());
    main->close();
    EXPECT_EQ(int(TheEnvSettings.MirrorDbf.FileHandle), 0) << "the close query closes the mirror";
}

// A confirmed delete only sets DeletePending and shows the notice. The record stays, so the count
// is still 4 until the window closes and the pack brings it to 3.
TEST_F(SaveWindowTest, DeleteWaitsForThePackAtClose)
{
    startWith(4);
    InputWindow& e = *InputWindows[kEditWindowNo];
    openEdit(2);
    const std::string gone = callOf(2);
    {
        // The block ends this watch before the next one starts, so each sees only its own
        // question.
        Answer box;
        box.answer = QMessageBox::No;
        e.KK2Click();
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_EQ(box.texts[0], QStringLiteral("削除してよろしいですか？\n\nNo2　") + QString::fromStdString(gone));
        EXPECT_FALSE(e.DeletePending);
    }
    Answer box;
    e.KK2Click();
    EXPECT_TRUE(e.DeletePending);
    EXPECT_FALSE(e.Panel0->isHidden());
    EXPECT_EQ(e.Panel0->text(), QStringLiteral("このウインドウを閉じるときに削除します"));
    EXPECT_EQ(LOG.RecordCount(), 4);
    e.close();
    // Runs the events that closing left behind before the log is counted.
    QApplication::processEvents();
    EXPECT_FALSE(e.DeletePending);
    EXPECT_TRUE(e.Panel0->isHidden());
    EXPECT_EQ(LOG.RecordCount(), 3);
    EXPECT_EQ(grid->RowCount(), 4);
    for (int n = 1; n <= 3; ++n)
        EXPECT_NE(callOf(n), gone);
}

// Here the edit window is still open with its delete pending, so closing the main window has to do
// the pack.
TEST_F(SaveWindowTest, APendingDeleteIsPackedWhenTheMainWindowCloses)
{
    startWith(4);
    InputWindow& e = *InputWindows[kEditWindowNo];
    openEdit(3);
    Answer box;
    e.KK2Click();
    ASSERT_TRUE(e.DeletePending);
    main->close();
    // The main window is gone before the file is opened again through a separate block, so the
    // count comes from what was written to disk.
    main.reset();
    auto b = std::make_unique<LogBlock>();
    ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 0), 0);
    EXPECT_EQ(b->RecordCount(), 3);
    NubrixClose(b.get(), 0);
}

// The rows build on each other, as each key changes the mark that the last one left in record 1.
// Shift with a letter stores the capital and Ctrl added to it the small letter, while a digit
// needs no modifier. After Shift+C the mark stays pending until the next key.
TEST_F(SaveWindowTest, QslKeysMarkTheRecord)
{
    startWith(2);
    TheEnvSettings.Ins = "J=Y;B=N";
    InputWindow& e = *InputWindows[kEditWindowNo];
    openEdit(1);
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        char mark;
        bool pending;
    } cases[] = {
        {Qt::Key_A, Qt::ShiftModifier, 'A', false},
        {Qt::Key_C, Qt::ShiftModifier, 'C', true},
        {Qt::Key_Y, Qt::ShiftModifier | Qt::ControlModifier, 'y', false},
        {Qt::Key_7, Qt::NoModifier, '7', false},
        // The received mark now is '7': no entry maps it.
        {Qt::Key_Insert, Qt::NoModifier, '*', false},
        {Qt::Key_B, Qt::NoModifier, '*', false},
    };
    for (const auto& c : cases) {
        QKeyEvent key(QEvent::KeyPress, c.key, c.mods);
        // sendEvent returns after the key is handled, so the record can be read at once.
        QApplication::sendEvent(e.ScrBar1, &key);
        QsoRecord q{};
        ASSERT_EQ(ZVK_readv(&LOG, 1, &q), 0);
        EXPECT_EQ(q.QSL[2], c.mark) << c.key;
        EXPECT_EQ(e.QslMarkPending, c.pending) << c.key;
        EXPECT_EQ(e.QslEd->text().toStdString(), std::string(q.QSL, 3)) << c.key;
    }
    // Insert maps the received mark through the setting.
    ASSERT_EQ(QSL_Rcv(&LOG, 1, 'J'), 0);
    // The 'J' was stored through the engine, not by a key in the window. Getting 'Y' from the
    // entry J=Y shows that Insert starts from the stored record.
    QKeyEvent ins(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    QApplication::sendEvent(e.ScrBar1, &ins);
    QsoRecord q{};
    ASSERT_EQ(ZVK_readv(&LOG, 1, &q), 0);
    EXPECT_EQ(q.QSL[2], 'Y');
    // The log has two records, so 99 cannot be read and gives '*'.
    EXPECT_EQ(main->MappedQslMark(99), '*');
}

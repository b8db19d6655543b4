// The input window's lookup pieces over a real log: the call memo line
// file by its keys, the QTH history menu, bearing and distance, the
// superseded lookup and the busy flag.
#include "core/LookupRules.h"
#include "platform/Flash.h"
#include "platform/text/Cp932.h"
#include "test_input_window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace inputtest;

namespace {

// Drives an input window's lookup code against a temporary folder and checks what it writes, asks
// for and shows. InputWindow::ProgramFolder, FlashWindowSeam(), MainWindow::StartPrevQsoSearch and
// LogBusy outlive a single test, so SetUp redirects the first two and TearDown puts the four back.
// A test opens window 0, fills its edits, then presses a key or calls a lookup method. Results
// come back through the memo file, the recorded flashes, the search requests caught by a lambda,
// or the window's own controls.
class LookupWindowTest : public InputWindowTest {
protected:
    void SetUp() override
    {
        InputWindowTest::SetUp();
        savedFolder_ = InputWindow::ProgramFolder;
        InputWindow::ProgramFolder = dir_.path();
        // Calls land in flashes with their arguments, so a test can count them without watching a
        // real window.
        FlashWindowSeam() = [this](QWidget* w, int count, int interval) { flashes.push_back({w, count, interval}); };
    }
    void TearDown() override
    {
        FlashWindowSeam() = nullptr;
        InputWindow::ProgramFolder = savedFolder_;
        // Tests put lambdas here that capture their locals by reference; a call after the test
        // would reach variables that are gone.
        MainWindow::StartPrevQsoSearch = nullptr;
        LogBusy = 0;
        InputWindowTest::TearDown();
    }
    // A file that cannot be opened reads as empty, the same as a file with nothing in it.
    QByteArray memoFile() const
    {
        QFile f(QDir(dir_.path()).filePath(QStringLiteral("ZezUvar.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    struct Flash {
        QWidget* w;
        int count, interval;
    };
    std::vector<Flash> flashes;
    QString savedFolder_;
};

} // namespace

// A memo line is a quote mark, callsign, name, code and QTH in fixed byte widths, then one remark.
// 1 + 6 + 12 + 6 + 28 puts the remark at byte 53, counted from 0, and JA1ABCDE is cut to JA1ABC.
TEST_F(LookupWindowTest, CallMemoLineByItsKeys)
{
    InputWindow& w = open(0);
    w.AttachLookup();
    w.CallsEd->setText(QStringLiteral("JA1ABCDE"));
    w.NameEd->setText(QString::fromUtf8("山田太郎です長い名前"));
    w.CodeEd->setText(QStringLiteral("100110"));
    w.QthEd->setText(QString::fromUtf8("東京都"));
    w.Rmk1Ed->setText(QStringLiteral("first"));
    w.Rmk2Ed->setText(QStringLiteral("second"));
    w.CallsEd->setFocus();
    // Page Up writes the line with Rmk1Ed and Page Down the one with Rmk2Ed, appended behind the
    // first.
    QTest::keyClick(w.CallsEd, Qt::Key_PageUp, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(w.CallsEd, Qt::Key_PageDown, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Name is 12 bytes: the kanji at bytes 12-13 stays out whole.
    const std::string name = cp932::padRight(sj("山田太郎です"), 12);
    const std::string common = "'JA1ABC" + name + "100110" + cp932::padRight(sj("東京都"), 28);
    EXPECT_EQ(memoFile().toStdString(), common + "first\r\n" + common + "second\r\n");
    ASSERT_EQ(flashes.size(), 2u);
    EXPECT_EQ(flashes[0].w, &w);
    EXPECT_EQ(flashes[0].count, 8);
    EXPECT_EQ(flashes[0].interval, 50);

    // A blank callsign writes nothing; an unwritable folder writes nothing, silently.
    w.CallsEd->clear();
    w.AppendCallMemoLine(true);
    InputWindow::ProgramFolder = dir_.filePath(QStringLiteral("missing"));
    w.CallsEd->setText(QStringLiteral("JA1ABC"));
    w.AppendCallMemoLine(true);
    // The flash goes with a written line, so the count stays at two after both refusals.
    EXPECT_EQ(flashes.size(), 2u);
    InputWindow::ProgramFolder = dir_.path();
    EXPECT_EQ(memoFile().count('\n'), 2);
}

// Codes 1011 to 1016 go into five items, newest first: QT0 shows 1016, QT4 shows 1012, and 1011
// has dropped out.
TEST_F(LookupWindowTest, QthHistoryMenuAndItsEntries)
{
    InputWindow& w = open(0);
    for (int i = 1; i <= 6; ++i)
        w.UpdateQthHistoryMenu("10" + std::to_string(10 + i), sj("市") + std::to_string(i));
    w.UpdateQthHistoryMenu("1016", "again"); // already there
    w.UpdateQthHistoryMenu("1", "short code");
    for (int i = 0; i < 5; ++i) {
        QAction* a = w.Item(QStringLiteral("QT%1").arg(i).toLatin1().constData());
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->isVisible());
        // Item i takes the letter Q + i as its accelerator, so QT0 reads "&Q．1016  市6". The name
        // 市6 also shows that the repeated 1016 did not replace the first text.
        EXPECT_EQ(toCp932(a->text()),
                  std::string("&") + char('Q' + i) + sj("．") + "10" + std::to_string(16 - i) + "  " + sj("市") +
                      std::to_string(6 - i));
    }
    w.Item("QT1")->trigger();
    EXPECT_EQ(w.CodeEd->text(), QStringLiteral("1015"));
    EXPECT_EQ(w.QthEd->text(), QString::fromUtf8("市5"));
}

TEST_F(LookupWindowTest, BearingAndDistance)
{
    InputWindow& w = open(0);
    TheEnvSettings.KSet22 = TheEnvSettings.KSet23 = true;
    MasterRecord m{};
    // Osaka 34°41'N 135°30'E from a home in Tokyo 35°41'N 139°41'E.
    const unsigned char pos[6] = {34, 41, 0, 135, 30, 0};
    std::memcpy(m.Position, pos, 6);
    // Glid holds longitude before latitude, the reverse of Position; swapping them would move the
    // home.
    TheEnvSettings.Glid = {139, 41, 0, 35, 41, 0, 1};
    w.ShowBearingDistance(m);
    EXPECT_FALSE(w.IchiLbl->text().isEmpty());
    EXPECT_TRUE(w.IchiLbl->text().contains(QStringLiteral("km")));
    EXPECT_FALSE(w.Paint1->isHidden());
    EXPECT_GE(w.BearingStep, 24); // about west-south-west
    EXPECT_LE(w.BearingStep, 26);

    // A latitude byte of 255 counts as no position, and what the previous call showed must be
    // cleared.
    m.Position[0] = 255;
    w.ShowBearingDistance(m);
    EXPECT_TRUE(w.IchiLbl->text().isEmpty());
    EXPECT_TRUE(w.Paint1->isHidden());

    // No home set: no bearing from 0°N 0°E.
    m.Position[0] = 34;
    TheEnvSettings.Glid = {};
    w.ShowBearingDistance(m);
    EXPECT_TRUE(w.IchiLbl->text().isEmpty());
    EXPECT_EQ(w.BearingStep, -1);
}

TEST_F(LookupWindowTest, LookupKeepsTheBusyFlagAndTheHistory)
{
    InputWindow& w = open(0);
    std::vector<MainWindow::PrevQsoRequest> asked;
    std::vector<bool> paintedDuring;
    // The hook runs inside the lookup, which is the one moment when the window's update state
    // during the work can be seen.
    MainWindow::StartPrevQsoSearch = [&](const MainWindow::PrevQsoRequest& r) {
        asked.push_back(r);
        paintedDuring.push_back(w.updatesEnabled());
        return 1;
    };
    // Both starting values are tried because the lookup must put back the flag it found, not
    // simply clear it.
    for (unsigned char before : {0, 1}) {
        LogBusy = before;
        w.CallsEd->setText(QStringLiteral("KH6/JA1ABC"));
        EXPECT_FALSE(w.LookUpCallsign(true));
        EXPECT_EQ(LogBusy, before);
        // Painted all along: the lookup's pumps serve the keyboard, and a
        // window with its updates off across a pump is never painted again
        // under a window manager.
        EXPECT_TRUE(paintedDuring.back());
        EXPECT_TRUE(w.updatesEnabled());
    }
    ASSERT_EQ(asked.size(), 2u);
    // The search key drops the KH6/ prefix, while the title below keeps the callsign as typed.
    EXPECT_EQ(asked[0].Key, cp932::padRight("JA1ABC", 20));
    EXPECT_EQ(asked[0].Window, 0);
    EXPECT_EQ(asked[0].Title.rfind("KH6/JA1ABC" + sj("局との交信  "), 0), 0u);
    // With DxChk set and this log version the key keeps the prefix too.
    w.DxChk->setChecked(true);
    LOG.QsoDbf.Version = 26;
    w.LookUpCallsign(true);
    EXPECT_EQ(asked.back().Key, cp932::padRight("KH6/JA1ABC", 20));
    EXPECT_EQ(w.CallBox->item(0)->text(), QStringLiteral("KH6/JA1ABC"));
    EXPECT_EQ(w.CallBox->count(), 1) << "the same callsign is not listed twice";

    // 64 entries at most, cut after the insert.
    w.CallBox->clear();
    // JA1X0 to JA1X63 fill the list. The new call goes on top as the 65th entry, JA1X63 is cut,
    // and JA1X62 ends up at index 63.
    for (int i = 0; i < 64; ++i)
        w.CallBox->addItem(QStringLiteral("JA1X%1").arg(i));
    w.CallsEd->setText(QStringLiteral("JA9NEW"));
    w.LookUpCallsign(true);
    EXPECT_EQ(w.CallBox->count(), 64);
    EXPECT_EQ(w.CallBox->item(0)->text(), QStringLiteral("JA9NEW"));
    EXPECT_EQ(w.CallBox->item(63)->text(), QStringLiteral("JA1X62"));

    // The partial search leaves early: the window is drawn all the same.
    std::string partial;
    InputWindow::SearchPartialCall = [&](QLineEdit&, const std::string& key, int) { partial = key; };
    w.CallsEd->setText(QStringLiteral("JA1A*"));
    EXPECT_TRUE(w.LookUpCallsign(true));
    // TearDown of this class does not clear this hook, and the lambda refers to the local string
    // above.
    InputWindow::SearchPartialCall = nullptr;
    EXPECT_FALSE(partial.empty());
    EXPECT_TRUE(w.updatesEnabled());
}

TEST_F(LookupWindowTest, ALookupStartedInsideAnotherOnesPumpWins)
{
    InputWindow& w = open(0);
    std::vector<std::string> asked;
    MainWindow::StartPrevQsoSearch = [&](const MainWindow::PrevQsoRequest& r) {
        asked.push_back(std::string(cp932::trimRight(r.Key)));
        return 1;
    };
    // The first lookup pumps before its seek; a second Enter arrives then.
    w.CallsEd->setText(QStringLiteral("JA1AAA"));
    // A zero timer fires as soon as events are processed, which is inside the first lookup. The
    // second lookup then runs to its end before the first one resumes.
    QTimer::singleShot(0, &w, [&w] {
        w.CallsEd->setText(QStringLiteral("JA2BBB"));
        w.LookUpCallsign(true);
    });
    w.LookUpCallsign(true);
    EXPECT_EQ(asked, std::vector<std::string>{"JA2BBB"}) << "the superseded lookup stops after its pump";
    // The early return of the first lookup must still undo what it had set.
    EXPECT_EQ(w.PanelCount, 0);
    EXPECT_EQ(LogBusy, 0);
    EXPECT_TRUE(w.updatesEnabled());
}

// The input window's commands through real events: the window menu and its
// hooks, the item buttons' double clicks, the Code field's two forms, copy
// and paste of whole entries, undo of a clear, dropping an info panel and
// the edit window's record scroll.
#include "core/test_input_window_fixture.h"

#include "core/InputWindowKeys.h"
#include "platform/text/Cp932.h"

#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QtTest/QTest>
#include <cstring>

using namespace inputtest;

namespace {

// Drives input windows through menu, mouse, key, drop and scroll events and checks the item texts,
// the focus and the calls that result. Work done by other windows is reached through static hooks
// on InputWindow and MainWindow; a test installs lambdas there which record their arguments and
// give a prepared answer. Menu items take up newly installed hooks when UpdateHookItems is called,
// so that call comes between installing and triggering. Records are built in the global LOG and
// appended before the window that shows them reads. The hint below is the tooltip of a menu item
// whose hook is not set.
const QString kWaitingHint = QString::fromUtf8("この機能はまだありません");

class CommandsTest : public InputWindowTest {
protected:
    void TearDown() override
    {
        // The modifiers of the last mouse event stay the application's
        // until another comes: a plain one for the next test.
        QWidget plain;
        QTest::mouseClick(&plain, Qt::LeftButton, Qt::NoModifier);
        // The hooks are static and outlive the test, while the lambdas in them refer to its locals
        // and to the fixture. Left in place, they would be called with dangling references by a
        // later test, and its menu items would no longer start out waiting.
        InputWindow::InputJccCode = nullptr;
        InputWindow::ShowBandMatrix = nullptr;
        InputWindow::ChooseRigAntRow = nullptr;
        InputWindow::QuickQslPrint = nullptr;
        MainWindow::ShowInputSettingsDialog = nullptr;
        InputWindow::ShowCallMemo = nullptr;
        InputWindow::FindQthByCode = nullptr;
        InputWindow::ShowIndexList = nullptr;
        InputWindowTest::TearDown();
    }

    // The area-code entry as the hook sees it: every call, and what it hands back.
    struct JccCall {
        std::string start, digit;
        int kind = 0, mode = 0;
    };
    std::vector<JccCall> jccCalls;
    // An empty answer plays a cancelled dialog: the hook returns 1 and changes nothing. Otherwise
    // it returns 0. The text is CP932 and may carry a name after a tab, as in "1101", tab, name.
    std::string jccAnswer; // put into the window's Code and handed back
    // The hook keeps a reference to w, so w has to stay open as long as the hook may be called.
    void recordAreaCodeEntry(InputWindow& w)
    {
        InputWindow::InputJccCode = [this, &w](const std::string& start, int kind, std::string& inout,
                                               const std::string& digit, int mode) {
            jccCalls.push_back({start, digit, kind, mode});
            if (jccAnswer.empty())
                return 1;
            inout = jccAnswer;
            // Only the part before the tab goes into Code. Without a tab find gives npos, and
            // substr then takes the whole answer.
            w.CodeEd->setText(fromCp932(jccAnswer.substr(0, jccAnswer.find('\t'))));
            return 0;
        };
    }

    // Builds the record in LOG's own Master buffer, so whatever was there is overwritten. The
    // widths 6 and 34 count CP932 bytes, not characters: a name of three kanji takes six bytes and
    // is followed by 28 blanks.
    void addMaster(const std::string& code, const std::string& name)
    {
        MasterRecord& r = LOG.Master;
        // Blanks first, since the text fields are blank-padded; the binary fields are then set to
        // zero one by one.
        std::memset(&r, ' ', sizeof r);
        const std::string c = cp932::padRight(code, 6), n = cp932::padRight(name, 34);
        std::memcpy(r.Code, c.data(), 6);
        std::memcpy(r.QTH, n.data(), 34);
        std::memset(r.WkdCfm, 0, sizeof r.WkdCfm);
        std::memset(r.Position, 0, 6);
        r.Position[0] = 0xFF;
        int answer = 0;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(ZVK_append(&LOG, 34, &answer), 0);
    }
    // Date and time are the same for each record made here, so records differ only in callsign,
    // code, QTH and the order of appending.
    void appendQso(const std::string& call, const std::string& code, const std::string& qth = "Tokyo")
    {
        enginetest::fillQso(LOG, call, "24/05/01", "12:00J", code);
        LOG.PointFields();
        // The QTH is not among fillQso's arguments, so it is put in afterwards, into the filled
        // record and before the append.
        enginetest::setVar(LOG.Qso, VQth, qth);
        int answer = 0;
        ASSERT_EQ(ZVK_append(&LOG, 16, &answer), 0);
    }
    static void click(QWidget* w, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(w, Qt::LeftButton, mods, w->rect().center());
    }
    // A double click as the desktop delivers it: press, release, then the
    // second press as a double-click event, release.
    static void doubleClick(QWidget* w, Qt::KeyboardModifiers mods = {})
    {
        const QPoint at = w->rect().center();
        QTest::mousePress(w, Qt::LeftButton, mods, at);
        QTest::mouseRelease(w, Qt::LeftButton, mods, at);
        // Built by hand so that the second press arrives only as a double-click event. A further
        // plain press in between would count as another click, which matters for the Clear button,
        // where each click acts.
        QMouseEvent second(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(w, &second);
        QTest::mouseRelease(w, Qt::LeftButton, mods, at);
        // Lets work that the handlers posted to the event loop finish before the caller looks at
        // the window.
        QApplication::processEvents();
    }
};

// Looks at the same window twice, first without hooks and then with them. The first state has to
// be read before any hook is installed.
TEST_F(CommandsTest, WindowMenuInOrderWithHookedItemsWaitingForTheirWindows)
{
    InputWindow& w = open(0);
    QStringList names;
    // Separators are skipped, and a submenu is listed by the name of the menu, not of the action
    // that opens it.
    for (QAction* a : w.PopMenu->actions())
        if (!a->isSeparator())
            names << (a->menu() ? a->menu()->objectName() : a->objectName());
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("KB1 Sv1 Wc1 KK2 Dup1 Code5 Code0 Code1 Code2 Code3 Code4 X0 Pop9 KK1 KC1 KZC1 KP1 KQ1 V1 "
                             "QRZ2 KR0 RigFR GetRigs VFOc PTT1 N6 BM7"));
    EXPECT_EQ(w.Item("X1")->text(), QString::fromUtf8("そのまま検索（市・郡）"));
    EXPECT_EQ(w.Item("XX8")->text(), QString::fromUtf8("バンドモード（区町村）"));
    // Nothing set: each waits with a tooltip; plain commands work.
    for (const char* n : {"KK1", "KK2", "KQ1", "BM7", "Code5", "Code0", "Code4", "X1", "XX8", "Wc1"}) {
        EXPECT_FALSE(w.Item(n)->isEnabled()) << n;
        EXPECT_EQ(w.Item(n)->toolTip(), kWaitingHint) << n;
    }
    for (const char* n : {"Pop9", "KC1", "V1", "QRZ2"})
        EXPECT_TRUE(w.Item(n)->isEnabled()) << n;
    EXPECT_FALSE(w.Item("KZC1")->isEnabled()) << "paste waits for a copy";

    std::vector<int> settings, finds, indexKinds;
    std::vector<std::string> matrices;
    int memos = 0;
    MainWindow::ShowInputSettingsDialog = [&](int n) { settings.push_back(n); };
    InputWindow::ShowCallMemo = [&](InputWindow&) { ++memos; };
    InputWindow::FindQthByCode = [&](InputWindow&, int mode) {
        finds.push_back(mode);
        // The return value is an error code: 0 means found, anything else not found. Only mode 3
        // fails here.
        return mode == 3 ? 12 : 0;
    };
    InputWindow::ShowBandMatrix = [&](const std::string& code) { matrices.push_back(code); };
    recordAreaCodeEntry(w);
    // The states checked above were those without hooks; this makes the menu look at the hooks
    // again.
    w.UpdateHookItems();
    for (const char* n : {"KK1", "KK2", "BM7", "Code5", "Code0", "X1", "XX8"}) {
        EXPECT_TRUE(w.Item(n)->isEnabled()) << n;
        EXPECT_NE(w.Item(n)->toolTip(), kWaitingHint) << n;
    }
    w.Item("KK1")->trigger();
    w.Item("KK2")->trigger();
    EXPECT_EQ(settings, std::vector<int>{0});
    EXPECT_EQ(memos, 1);

    // QTH search only with a code; nothing found names code and QTH.
    w.Item("X2")->trigger();
    // Code is still empty, so the command has to stop before it reaches the hook.
    EXPECT_TRUE(finds.empty());
    w.CodeEd->setText(QStringLiteral("1001"));
    w.QthEd->setText(QString::fromUtf8("千代田区"));
    {
        BoxWatch boxes;
        // X1 to X8 pass modes 0 to 7, one less than their number, and XX4 passes 3 just as X4
        // does. Mode 3 therefore runs twice and fails twice, which accounts for the two boxes
        // expected below.
        for (int i = 1; i <= 8; ++i)
            w.Item(QStringLiteral("X%1").arg(i).toLatin1().constData())->trigger();
        w.Item("XX4")->trigger();
        EXPECT_EQ(finds, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 3}));
        ASSERT_EQ(boxes.texts.size(), 2u);
        EXPECT_EQ(boxes.texts[0], QString::fromUtf8("該当データがありません"));
        // Three blanks follow 1001: two fill the code up to six places and one separates it from
        // the QTH.
        EXPECT_EQ(boxes.captions[0], QString::fromUtf8("1001   千代田区"));
    }
    w.Item("BM7")->trigger();
    EXPECT_EQ(matrices, std::vector<std::string>{"1001"});

    // The QTH search menu beside the window.
    w.Item("Pop9")->trigger();
    // The menu is open although trigger has already returned, so it must be shown without a modal
    // loop; otherwise the test would hang here.
    EXPECT_TRUE(w.PopMenu2->isVisible());
    w.PopMenu2->hide();
}

TEST_F(CommandsTest, AreaCodeEntryStartsInTheCallsignsArea)
{
    InputWindow& w = open(0);
    recordAreaCodeEntry(w);
    w.UpdateHookItems();
    // The area digit to fall back on when the callsign gives none, used by the last of the four
    // calls.
    TheEnvSettings.Glid[6] = 4;
    TheEnvSettings.KSet30 = true;
    std::vector<std::string> matrices;
    InputWindow::ShowBandMatrix = [&](const std::string& code) { matrices.push_back(code); };
    w.CallsEd->setText(QStringLiteral("JA8ABC/3"));
    w.Item("Code0")->trigger();
    w.CallsEd->setText(QStringLiteral("JA8ABC"));
    w.Item("Code2")->trigger();
    w.CallsEd->setText(QStringLiteral("7K1XYZ"));
    w.Item("Code4")->trigger();
    w.CallsEd->setText(QStringLiteral("JA"));
    jccAnswer = "0101";
    w.Item("Code5")->trigger();
    ASSERT_EQ(jccCalls.size(), 4u);
    // The digit after a slash wins over the one in the call, so JA8ABC/3 gives 3. 7K1XYZ gives 1,
    // not its leading 7. JA has no digit and takes the 4 from Glid[6]. The second value follows
    // the menu item: Code0 gives 0, Code5 gives 5.
    const std::pair<std::string, int> want[4] = {{"3", 0}, {"8", 2}, {"1", 4}, {"4", 5}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(jccCalls[i].kind, 36);
        EXPECT_EQ(jccCalls[i].digit, want[i].first) << i;
        EXPECT_EQ(jccCalls[i].mode, want[i].second) << i;
    }
    // Only a pick brings the band/mode status.
    EXPECT_EQ(matrices, std::vector<std::string>{"0101"});
}

TEST_F(CommandsTest, CodeFieldPlainOpensTheEntrySecondFormCutsThePrefecture)
{
    // The names try the cut at the prefecture ending. The first has its reading in brackets, which
    // must go. The second holds the ending of the first as its second character and must not be
    // cut there. The last has no such ending, so nothing can be cut from it.
    addMaster("10", toCp932(QString::fromUtf8("東京都 [とうきょうと]")));
    addMaster("26", toCp932(QString::fromUtf8("京都府")));
    addMaster("01", toCp932(QString::fromUtf8("北海道")));
    addMaster("48", toCp932(QString::fromUtf8("ｵｷﾅﾜ")));
    InputWindow& w = open(0);
    recordAreaCodeEntry(w);
    w.CallsEd->setText(QStringLiteral("JA1ABC"));
    // Worked out from the window's own stops, so the test does not depend on which items have
    // theirs switched on.
    const int afterCode = NextStopItem(ItCode, w.EnterStops, true);

    const struct {
        const char* code;
        const char* qth; // nullptr: the dialog opens
    } cases[] = {{"10", "東京都"}, {"26", "京都府"}, {"01", "北海道"},
                 {"48", nullptr},  {"99", nullptr},  {"1001", nullptr}};
    // The dialog opens when the master name has no prefecture ending (48), when there is no master
    // record (99) and for a four-digit code (1001). The hook answers cancelled each time, yet the
    // focus must move on as it does after a fill.
    for (const auto& c : cases) {
        jccCalls.clear();
        w.QthEd->clear();
        w.CodeEd->setText(QString::fromLatin1(c.code));
        w.FocusItemAt(ItCode, 0);
        press(w.CodeEd, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"));
        if (c.qth) {
            EXPECT_EQ(w.QthEd->text(), QString::fromUtf8(c.qth)) << c.code;
            EXPECT_TRUE(jccCalls.empty()) << c.code;
        } else {
            ASSERT_EQ(jccCalls.size(), 1u) << c.code;
            EXPECT_EQ(jccCalls[0].kind, 34);
            EXPECT_EQ(jccCalls[0].start, cp932::padRight(c.code, 6));
        }
        EXPECT_EQ(focusedItem(w), afterCode) << "advanced from " << c.code;
    }
    // Plain Down: the entry with the padded code, even for a prefecture.
    jccCalls.clear();
    w.CodeEd->setText(QStringLiteral("10"));
    w.FocusItemAt(ItCode, 0);
    press(w.CodeEd, Qt::Key_Down, Qt::NoModifier);
    ASSERT_EQ(jccCalls.size(), 1u);
    EXPECT_EQ(jccCalls[0].start, "10    ");
    // An empty Code only moves on.
    jccCalls.clear();
    w.CodeEd->clear();
    w.FocusItemAt(ItCode, 0);
    press(w.CodeEd, Qt::Key_Down, Qt::NoModifier);
    EXPECT_TRUE(jccCalls.empty());
    EXPECT_EQ(focusedItem(w), afterCode);
}

TEST_F(CommandsTest, ItemButtonsSingleClickFocusesDoubleClickActs)
{
    InputWindow& w = open(0);
    recordAreaCodeEntry(w);
    click(w.Qbtn[ItHis]);
    EXPECT_EQ(focusedItem(w), ItHis);
    EXPECT_EQ(w.DateEd->text(), QStringLiteral("  /  /  "));
    doubleClick(w.Qbtn[ItDate]);
    // The fixed clock stands at 20:30 UTC on 1 May; nine hours more make it 05:30 on 2 May in
    // Japan.
    EXPECT_EQ(w.DateEd->text(), QStringLiteral("24/05/02")) << "JST from the fixed clock";
    doubleClick(w.Qbtn[ItFreq]);
    EXPECT_TRUE(w.FreqBox->isVisible());
    w.FreqBox->hide();
    w.CodeEd->setText(QStringLiteral("1001"));
    doubleClick(w.Qbtn[ItCode]);
    ASSERT_EQ(jccCalls.size(), 1u);
    EXPECT_EQ(jccCalls[0].start, "1001  ");

    // Ctrl on a remarks button: the own portable location at the caret.
    TheEnvSettings.Glid[6] = 1;
    jccAnswer = "1101\t" + toCp932(QString::fromUtf8("横浜市"));
    jccCalls.clear();
    w.CodeEd->clear();
    w.Rmk1Ed->setText(QStringLiteral("ab"));
    w.Rmk1Ed->setCursorPosition(1);
    click(w.Qbtn[ItRemarks1], Qt::ControlModifier);
    ASSERT_EQ(jccCalls.size(), 1u);
    EXPECT_EQ(jccCalls[0].kind, 36) << "no code: the class entry";
    EXPECT_EQ(jccCalls[0].digit, "1");
    // The insert is made of the digit, the name after the tab and the code before it, set between
    // double percent signs. With the caret at 1 it lands between a and b.
    EXPECT_EQ(w.Rmk1Ed->text(), QString::fromUtf8("a%%/1 横浜市#1101%%b"));
}

TEST_F(CommandsTest, RemarksShiftDownAndUpInsertTheRigAntRow)
{
    InputWindow& w = open(0);
    int asked = 0;
    InputWindow::ChooseRigAntRow = [&] {
        ++asked;
        return std::pair<int, std::string>(3, "IC-7300 100W");
    };
    w.FocusItemAt(ItRemarks2, 0);
    press(w.Rmk2Ed, Qt::Key_Down, Qt::ShiftModifier);
    press(w.Rmk2Ed, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(asked, 2);
    // Shift+Down puts in the row's number and Shift+Up its text, so the two inserts stand one
    // after the other at the moving caret.
    EXPECT_EQ(w.Rmk2Ed->text(), QStringLiteral("Rig#3Rig=IC-7300 100W"));
    // A negative row number means that nothing was chosen.
    InputWindow::ChooseRigAntRow = [] { return std::pair<int, std::string>(-1, std::string()); };
    press(w.Rmk2Ed, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(w.Rmk2Ed->text(), QStringLiteral("Rig#3Rig=IC-7300 100W")) << "no row chosen: nothing";
}

TEST_F(CommandsTest, CopyAndPasteAllThroughTheItemsLimitsAndFilters)
{
    InputWindow& a = open(0);
    InputWindow& b = open(1);
    TheEnvSettings.InChk[1] = true;
    a.CallsEd->setText(QStringLiteral("JA1ABC"));
    a.NameEd->setText(QString::fromUtf8("太郎"));
    a.Item("KC1")->trigger();
    const QString copied = QApplication::clipboard()->text();
    // One line end for each of the 14 items, the last included, so empty items keep their place
    // and the line number gives the item.
    EXPECT_EQ(copied.count(QLatin1Char('\n')), 14);
    EXPECT_TRUE(copied.startsWith(QStringLiteral("JA1ABC\n  /  /  \n  :  \n")));
    // The copy was made in window a, but paste must become available in both windows.
    for (InputWindow* w : {&a, &b}) {
        EXPECT_TRUE(w->Item("KZC1")->isEnabled());
        EXPECT_TRUE(w->Item("KP1")->isEnabled());
    }
    b.Item("KZC1")->trigger();
    for (int i = 1; i <= 14; ++i)
        EXPECT_EQ(b.Items[std::size_t(i)]->text(), a.Items[std::size_t(i)]->text()) << i;

    // Each line as typing would take it: case, limits.
    QStringList lines = {QStringLiteral("ja2xyz"),       QStringLiteral("24/05/03"),
                         QStringLiteral("12:34J"),       QStringLiteral("599"),
                         QStringLiteral("579"),          QStringLiteral("7.026"),
                         QStringLiteral("cw"),           QStringLiteral("1001"),
                         QStringLiteral("pm95"),         QStringLiteral("J"),
                         QString(100, QLatin1Char('N')), QStringLiteral("QTH"),
                         QStringLiteral("r1"),           QString()};
    // CR LF line ends and lower case test the paste of text that did not come from a copy here.
    // The final line end leaves an empty fifteenth piece, which must not make the count wrong.
    QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    b.Item("KZC1")->trigger();
    EXPECT_EQ(b.CallsEd->text(), QStringLiteral("JA2XYZ"));
    EXPECT_EQ(b.TimeEd->text(), QStringLiteral("12:34J"));
    EXPECT_EQ(b.ModeEd->text(), QStringLiteral("CW"));
    EXPECT_EQ(b.GlEd->text(), QStringLiteral("PM95"));
    // The line is 100 single-byte letters, so the number of characters left equals the byte limit.
    EXPECT_EQ(b.NameEd->text().size(), b.NameEd->ByteLimit()) << "held to the Name width";
    EXPECT_EQ(b.Rmk2Ed->text(), QString());

    // Tag 1 fills only empty items among 1, 8, 9, 11-14.
    b.ClrBtnClick(nullptr);
    b.CallsEd->setText(QStringLiteral("JA3KEEP"));
    b.HisEd->setText(QStringLiteral("55"));
    b.Item("KP1")->trigger();
    EXPECT_EQ(b.CallsEd->text(), QStringLiteral("JA3KEEP"));
    EXPECT_EQ(b.HisEd->text(), QStringLiteral("55"));
    // The clipboard does hold a date, but item 2 is not among those this command fills.
    EXPECT_EQ(b.DateEd->text(), QStringLiteral("  /  /  "));
    EXPECT_EQ(b.CodeEd->text(), QStringLiteral("1001"));
    EXPECT_EQ(b.QthEd->text(), QStringLiteral("QTH"));
    EXPECT_EQ(b.Rmk1Ed->text(), QStringLiteral("r1"));

    // Other line counts do nothing; characters the items cannot hold say so.
    const QString before = b.CallsEd->text();
    // Fifteen lines joined this way contain 14 line ends, as many as a proper copy. They are
    // refused because the last piece is not empty, so counting line ends alone would not do.
    for (int n : {13, 15}) {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << QStringLiteral("X");
        QApplication::clipboard()->setText(l.join(QLatin1Char('\n')));
        b.Item("KZC1")->trigger();
        EXPECT_EQ(b.CallsEd->text(), before) << n;
    }
    BoxWatch boxes;
    // Index 11 is item 12, the QTH. The omega exists in CP932 and the euro sign does not, so the
    // box must name the euro sign. The callsign comes earlier in the text and is still unchanged,
    // which shows that the whole text is checked before the first item is set.
    lines[11] = QString::fromUtf8("Ωmega€");
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    b.Item("KZC1")->trigger();
    EXPECT_EQ(b.CallsEd->text(), before);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].contains(QChar(0x20AC))) << boxes.texts[0].toStdString();
}

TEST_F(CommandsTest, UndoOfAClearByARealDoubleClickCountsAsStarted)
{
    InputWindow& w = open(0);
    w.CallsEd->setText(QStringLiteral("JA1ABC"));
    w.FocusItemAt(1, 6);
    press(w.CallsEd, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_FALSE(w.Idle);
    w.FreqEd->setText(QStringLiteral("7.026"));
    w.Rmk1Ed->setText(QStringLiteral("kept remark"));
    const QString date = w.DateEd->text(), time = w.TimeEd->text();
    ASSERT_NE(date, QStringLiteral("  /  /  "));
    // The press that clears, then a real double click (press, release,
    // double-click event, release): the double-click event restores.
    doubleClick(w.Qbtn[15]);
    EXPECT_EQ(w.UndoText[1], QStringLiteral("JA1ABC")) << "the first press cleared";
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA1ABC"));
    EXPECT_EQ(w.Rmk1Ed->text(), QStringLiteral("kept remark"));
    EXPECT_FALSE(w.Idle);
    // Later, Enter in the restored callsign dates nothing anew.
    InputWindow::Now = [] { return kFixedClock + 3 * 3600; };
    w.FocusItemAt(1, 6);
    press(w.CallsEd, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(w.DateEd->text(), date);
    EXPECT_EQ(w.TimeEd->text(), time);
    EXPECT_EQ(w.Rmk1Ed->text(), QStringLiteral("kept remark"));
}

TEST_F(CommandsTest, LastRecordsCodeAndQthOnlyWhenThereIsOne)
{
    InputWindow& w = open(0);
    w.CodeEd->setText(QStringLiteral("KEEP"));
    w.QthEd->setText(QStringLiteral("here"));
    // With no record to take from, the items must keep their text rather than be emptied.
    w.Item("V1")->trigger();
    EXPECT_EQ(w.CodeEd->text(), QStringLiteral("KEEP")) << "empty log";
    appendQso("JA1AAA", "1001", "Chiyoda");
    appendQso("JA1BBB", "110101", "Yokohama");
    TheEnvSettings.KSet30 = true;
    std::vector<std::string> matrices;
    InputWindow::ShowBandMatrix = [&](const std::string& code) { matrices.push_back(code); };
    w.Item("V1")->trigger();
    EXPECT_EQ(w.CodeEd->text(), QStringLiteral("110101"));
    EXPECT_EQ(w.QthEd->text(), QStringLiteral("Yokohama"));
    EXPECT_EQ(matrices, std::vector<std::string>{"110101"});
}

TEST_F(CommandsTest, OnlyAnInfoPanelDropsAndOnlyOnItsItems)
{
    InputWindow& w = open(0);
    UserHit first{"JA1ABC", "Taro", "1001", "Chiyoda", "QSL via bureau", false};
    UserHit second{"JA1ABC", "Jiro", "X", "Minato", "", true};
    w.PanelHits[1] = {first, second};
    // Counted from one: 2 shows the second hit of panel 1, so Jiro is expected and not Taro.
    w.HitIndex[1] = 2;
    w.PanelHits[0] = {first};
    // Sends the drop even when the enter event was refused, so the checks on the items' text also
    // cover the drop handler itself. Returns whether the enter event was accepted.
    const auto drop = [&](ByteLimitedEdit* e, const QByteArray& panel, const QString& format) {
        QMimeData data;
        data.setData(format, panel);
        const QPoint at = e->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(e, &enter);
        const bool accepted = enter.isAccepted();
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(e, &dropped);
        return accepted;
    };
    const QString mime = QStringLiteral("application/x-nubrix-info-panel");
    EXPECT_TRUE(drop(w.NameEd, "1", mime));
    EXPECT_EQ(w.NameEd->text(), QStringLiteral("Jiro")) << "the shown hit of panel 1";
    EXPECT_TRUE(drop(w.CodeEd, "1", mime));
    EXPECT_EQ(w.CodeEd->text(), QString()) << "one character is not set";
    // Code and QTH are filled as a pair. The hit's code is the single letter X, so its QTH,
    // Minato, is left out as well. Further down, a drop on QTH sets both items.
    EXPECT_EQ(w.QthEd->text(), QString());
    EXPECT_TRUE(drop(w.QthEd, "0", mime));
    EXPECT_EQ(w.QthEd->text(), QStringLiteral("Chiyoda"));
    EXPECT_EQ(w.CodeEd->text(), QStringLiteral("1001"));
    EXPECT_TRUE(drop(w.Rmk2Ed, "0", mime));
    EXPECT_EQ(w.Rmk2Ed->text(), QStringLiteral("QSL via bureau"));
    EXPECT_FALSE(drop(w.HisEd, "0", mime)) << "not a drop target";
    EXPECT_FALSE(drop(w.Rmk1Ed, "plain", QStringLiteral("text/plain")));
    EXPECT_EQ(w.Rmk1Ed->text(), QString());
    EXPECT_TRUE(drop(w.NameEd, "2", mime)) << "an empty panel sets nothing";
    EXPECT_EQ(w.NameEd->text(), QStringLiteral("Jiro"));
}

TEST_F(CommandsTest, CtrlOnNextShowsTheWindowMenu)
{
    InputWindow& w = open(0);
    click(w.Qbtn[16], Qt::ControlModifier);
    // As with the search menu, the click has to return while the menu is open.
    EXPECT_TRUE(w.PopMenu->isVisible());
    w.PopMenu->hide();
    EXPECT_TRUE(w.isVisible()) << "no other window came forward";
}

TEST_F(CommandsTest, NextFromTheEditWindowShowsItsIndexList)
{
    appendQso("JA1AAA", "1001");
    InputWindow& e = open(kEditWindowNo);
    std::vector<int> kinds;
    InputWindow::ShowIndexList = [&](int kind) {
        kinds.push_back(kind);
        return 0;
    };
    // The number of the list the record came from is handed to the hook as it stands. Opening the
    // list also has to end the watch mode set below.
    e.EditSource = 17;
    e.WatchMode = true;
    e.NextBtnClick();
    EXPECT_EQ(kinds, std::vector<int>{17});
    EXPECT_FALSE(e.WatchMode);
}

// The parameter is the order to scroll in: 16 by callsign, 17 by code, 24 by record number. The
// whole test runs once for each.
class ScrollTest : public CommandsTest, public ::testing::WithParamInterface<int> { };

TEST_P(ScrollTest, RecordScrollStepsPagesAndWraps)
{
    const int kind = GetParam();
    // Record order, callsign order and code order all differ.
    const char* calls[12] = {"JA1L", "JA1C", "JA1K", "JA1A", "JA1J", "JA1B",
                             "JA1I", "JA1D", "JA1H", "JA1E", "JA1G", "JA1F"};
    const char* codes[12] = {"1003", "1011", "1001", "1007", "1012", "1005",
                             "1002", "1010", "1004", "1009", "1006", "1008"};
    for (int i = 0; i < 12; ++i)
        appendQso(calls[i], codes[i]);
    // The order the scroll must follow along kind.
    std::vector<int> order(12);
    for (int i = 0; i < 12; ++i)
        order[std::size_t(i)] = i + 1;
    if (kind != 24)
        std::sort(order.begin(), order.end(), [&](int x, int y) {
            const char* const* by = kind == 16 ? calls : codes;
            return std::strcmp(by[x - 1], by[y - 1]) < 0;
        });
    InputWindow& e = open(kEditWindowNo);
    e.ScrBar1->setEnabled(true); // as the main window makes it
    // Order and record number must both be set before ReadEditRecord, which loads the starting
    // position, 0.
    e.EditSource = kind;
    e.EditRecordNo = order[0];
    ASSERT_TRUE(e.ReadEditRecord(true));
    const auto shown = [&] { return e.CallsEd->text().toStdString(); };
    const auto at = [&](int pos) { return std::string(calls[order[std::size_t((pos % 12 + 12) % 12)] - 1]); };

    e.ScrBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(shown(), at(1));
    // A page is ten records: from position 1 to 11, the last of the twelve.
    e.ScrBar1->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(shown(), at(11));
    e.ScrBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(shown(), at(0)) << "past the end: the first";
    e.ScrBar1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(shown(), at(11)) << "before the first: the last";
    e.ScrBar1->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(shown(), at(1));
    // Ten back from position 1 would be -9. The scroll stops at the last record, 11, and does not
    // carry the rest over, which would give 3.
    e.ScrBar1->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(shown(), at(11)) << "ten back from the second wraps to the last";
    // Keys and the wheel step as the arrows do.
    e.ScrBar1->setFocus();
    QTest::keyClick(e.ScrBar1, Qt::Key_Down);
    EXPECT_EQ(shown(), at(0));
    // A turn of -120 is one notch of a common wheel towards the user, so it has to move exactly
    // one record forward.
    QWheelEvent wheel(QPointF(5, 5), e.ScrBar1->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(e.ScrBar1, &wheel);
    EXPECT_EQ(shown(), at(1));

    // Edits on screen are not thrown away unasked: No stays.
    e.NameEd->setText(QStringLiteral("Changed"));
    {
        BoxWatch boxes;
        boxes.answer = QMessageBox::No;
        e.ScrBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_EQ(shown(), at(1));
    EXPECT_EQ(e.NameEd->text(), QStringLiteral("Changed"));
    {
        BoxWatch boxes;
        // The watch's preset answer lets the step go ahead. Taro is the name stored in the
        // records, so its return below shows that the typed text was dropped.
        e.ScrBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_EQ(shown(), at(2));
    EXPECT_EQ(e.NameEd->text(), QStringLiteral("Taro"));

    // The first step after a load from a list is the list's, not the operator's.
    e.IgnoreNextScroll = true;
    e.ScrBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(shown(), at(2));
    // Esc on the bar closes the window.
    e.ScrBar1->setFocus();
    QTest::keyClick(e.ScrBar1, Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScrollTest, ::testing::Values(16, 17, 24));

} // namespace

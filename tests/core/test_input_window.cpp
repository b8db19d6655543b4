// The input window on a real log, offscreen: key rules, date and time
// fills, the mode's RST, Enter stops, byte limits, the edit window and
// what a window keeps in its section.
#include "test_input_window_fixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace inputtest;

namespace {

struct KeyCase {
    const char* name;
    int item;
    int key;
    Qt::KeyboardModifiers mods;
    const char* typed; // the key's text (UTF-8), empty for none
    const char* text; // the item's text before (UTF-8)
    int caret;
    const char* wantText; // after
    int wantCaret; // -1: not checked
    int wantFocus; // item number, -1 = the save ran
    bool wantIdle;
    bool wantDx;
};

constexpr auto None = Qt::NoModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;

// Stops of a section without keys: Time, His, My, Freq, Mode, Code, Name,
// QTH, Remarks1, Remarks2; not Date, G-L, QSL.
const KeyCase kKeyCases[] = {
    // Date: digits over the character at the caret, over the separators.
    {"date digit", 2, Qt::Key_2, None, "2", "  /  /  ", 0, "2 /  /  ", 1, 2, true, false},
    {"date digit jumps separator", 2, Qt::Key_3, None, "3", "24/05/01", 1, "23/05/01", 3, 2, true, false},
    {"date at separator", 2, Qt::Key_7, None, "7", "24/05/01", 5, "24/05/71", 7, 2, true, false},
    {"date end of yy/mm/d", 2, Qt::Key_1, None, "1", "24/05/0", 7, "24/05/01", 8, 2, true, false},
    {"date full", 2, Qt::Key_1, None, "1", "24/05/01", 8, "24/05/01", 8, 2, true, false},
    {"date letter", 2, Qt::Key_A, None, "a", "24/05/01", 0, "24/05/01", 0, 2, true, false},
    {"date backspace", 2, Qt::Key_Backspace, None, "\b", "24/05/01", 3, "24/05/01", 3, 2, true, false},
    {"date delete", 2, Qt::Key_Delete, None, "", "24/05/01", 3, "24/05/01", 3, 2, true, false},
    // Time: digits at 0-4 over ':', the zone letter J, U or Z at 5.
    {"time digit jumps colon", 3, Qt::Key_5, None, "5", "  :  ", 1, " 5:   ", 3, 3, true, false},
    {"time minute", 3, Qt::Key_4, None, "4", "12:3 ", 4, "12:34 ", 5, 3, true, false},
    {"time zone z", 3, Qt::Key_Z, None, "z", "12:34 ", 5, "12:34Z", 6, 3, true, false},
    {"time zone other letter", 3, Qt::Key_X, None, "x", "12:34 ", 5, "12:34 ", 5, 3, true, false},
    {"time digit at zone", 3, Qt::Key_1, None, "1", "12:34J", 5, "12:34J", 5, 3, true, false},
    // Items 1-9 upper case, half-width kana keys to their Latin keys.
    {"call upper case", 1, Qt::Key_J, None, "j", "", 0, "J", 1, 1, true, false},
    {"call kana key", 1, Qt::Key_unknown, None, "ﾁ", "JA", 2, "JAA", 3, 1, true, false},
    {"call overwrite", 1, Qt::Key_X, None, "x", "JA1ABC", 2, "JAXABC", 3, 1, true, false},
    {"call full width dropped", 1, Qt::Key_unknown, None, "Ａ", "JA", 2, "JA", 2, 1, true, false},
    {"code upper", 8, Qt::Key_A, None, "a", "", 0, "A", 1, 8, true, false},
    {"freq blank dropped", 6, Qt::Key_Space, None, " ", "7.0", 3, "7.0", 3, 6, true, false},
    // QSL: lower case with Shift after the first place; Backspace blanks.
    {"qsl shift lower", 10, Qt::Key_N, Shift, "N", "J  ", 1, "Jn ", 2, 10, true, false},
    {"qsl shift first place", 10, Qt::Key_N, Shift, "N", "J  ", 0, "N  ", 1, 10, true, false},
    {"qsl backspace blanks", 10, Qt::Key_Backspace, None, "\b", "JNN", 2, "J N", 1, 10, true, false},
    {"qsl delete blanks", 10, Qt::Key_Delete, None, "", "JNN", 1, "J N", 1, 10, true, false},
    // Name keeps Japanese text.
    {"name japanese", 11, Qt::Key_unknown, None, "山", "", 0, "山", 1, 11, true, false},
    // Enter in the callsign: the prefix decides DX, date and time fill, idle ends.
    {"enter domestic", 1, Qt::Key_Return, None, "\r", "JA1ABC", 6, "JA1ABC", -1, 3, false, false},
    {"enter dx", 1, Qt::Key_Return, None, "\r", "W1AW", 4, "W1AW", -1, 3, false, true},
    {"shift enter marks dx", 1, Qt::Key_Return, Shift, "\r", "JA1ABC", 6, "JA1ABC", -1, 3, false, true},
    {"alt enter domestic", 1, Qt::Key_Return, Alt, "\r", "W1AW", 4, "W1AW", -1, 3, false, false},
    {"ctrl enter stays idle", 1, Qt::Key_Return, Ctrl, "\r", "JA1ABC", 6, "JA1ABC", 6, 1, true, false},
    {"enter short call no guess", 1, Qt::Key_Return, None, "\r", "W1", 2, "W1", -1, 3, false, false},
    // Enter elsewhere: the next item whose stop is on; past the last, save.
    {"enter his to my", 4, Qt::Key_Return, None, "\r", "59", 2, "59", -1, 5, true, false},
    {"enter mode skips code stop off", 7, Qt::Key_Return, None, "\r", "CW", 2, "CW", -1, 8, true, false},
    {"enter code skips gl qsl", 8, Qt::Key_Return, None, "\r", "1001", 4, "1001", -1, 11, true, false},
    {"enter last item saves", 14, Qt::Key_Return, None, "\r", "x", 1, "x", -1, -1, true, false},
    // Left and Right: separators, wrap to the previous item, advance at the end.
    {"left over separator", 2, Qt::Key_Left, None, "", "24/05/01", 3, "24/05/01", 1, 2, true, false},
    {"right over separator", 2, Qt::Key_Right, None, "", "24/05/01", 1, "24/05/01", 3, 2, true, false},
    {"left at start", 4, Qt::Key_Left, None, "", "59", 0, "59", -1, 3, true, false},
    {"left wraps", 1, Qt::Key_Left, None, "", "JA", 0, "JA", -1, 14, true, false},
    {"right at end advances", 4, Qt::Key_Right, None, "", "59", 2, "59", -1, 5, true, false},
    {"right at end no skip", 9, Qt::Key_Right, None, "", "PM95", 4, "PM95", -1, 10, true, false},
    // Up: the previous item with its stop on.
    {"up to previous stop", 11, Qt::Key_Up, None, "", "", 0, "", -1, 8, true, false},
    {"up from time to callsign", 3, Qt::Key_Up, None, "", "", 0, "", -1, 1, true, false},
    // Esc on an unchanged item goes to the callsign.
    {"esc unchanged", 6, Qt::Key_Escape, None, "\x1b", "7.0", 3, "7.0", -1, 1, true, false},
    // Down in Date fills JST for a domestic station and advances.
    {"down in date", 2, Qt::Key_Down, None, "", "  /  /  ", 0, "24/05/02", -1, 3, true, false},
    {"shift down in date", 2, Qt::Key_Down, Shift, "", "  /  /  ", 0, "24/05/01", -1, 3, true, false},
};

class KeyTable : public InputWindowTest, public ::testing::WithParamInterface<KeyCase> { };

TEST_P(KeyTable, KeyGivesTextCaretFocusIdleDx)
{
    const KeyCase& c = GetParam();
    InputWindow& w = open(0);
    ASSERT_TRUE(w.isActiveWindow());
    ByteLimitedEdit* e = w.Items[static_cast<std::size_t>(c.item)];
    w.FocusItemAt(c.item, 0);
    e->setText(QString::fromUtf8(c.text));
    e->setCursorPosition(c.caret);
    w.EnterText[static_cast<std::size_t>(c.item)] = e->text();
    press(e, c.key, c.mods, QString::fromUtf8(c.typed));
    QApplication::processEvents();
    EXPECT_EQ(e->text().toStdString(), c.wantText);
    if (c.wantCaret >= 0) {
        EXPECT_EQ(e->cursorPosition(), c.wantCaret);
    }
    if (c.wantFocus == -1) {
        EXPECT_TRUE(saveRan(w));
    } else {
        EXPECT_EQ(focusedItem(w), c.wantFocus);
    }
    EXPECT_EQ(bool(w.Idle), c.wantIdle);
    EXPECT_EQ(w.DxChk->isChecked(), c.wantDx);
}

INSTANTIATE_TEST_SUITE_P(InputWindow, KeyTable, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Enter in the callsign fills date and time by the window's zone rule.
struct ZoneCase {
    int rule;
    bool dx;
    bool zulu;
    const char* date;
    const char* time;
};
const ZoneCase kZoneCases[] = {
    {0, false, false, "24/05/02", "05:30J"}, {0, true, false, "24/05/02", "05:30J"},
    {1, false, false, "24/05/02", "05:30J"}, {1, true, false, "24/05/01", "20:30U"},
    {1, true, true, "24/05/01", "20:30Z"},   {2, false, false, "24/05/01", "20:30U"},
    {2, true, false, "24/05/01", "20:30U"},  {2, false, true, "24/05/01", "20:30Z"},
    {0, true, true, "24/05/02", "05:30J"},
};

TEST_F(InputWindowTest, EnterFillsDateAndTimeByZoneRuleOutsideJapan)
{
    for (const ZoneCase& z : kZoneCases) {
        SCOPED_TRACE(testing::Message() << "rule " << z.rule << " dx " << z.dx << " zulu " << z.zulu);
        inputSetting(0, "UTC", std::to_string(z.rule));
        TheEnvSettings.KSet10 = z.zulu;
        InputWindow& w = open(0);
        w.CallsEd->setText(z.dx ? QStringLiteral("W1AW") : QStringLiteral("JA1ABC"));
        w.FocusItemAt(1, 0);
        press(w.CallsEd, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        EXPECT_EQ(w.DateEd->text().toStdString(), z.date);
        EXPECT_EQ(w.TimeEd->text().toStdString(), z.time);
        closeWindows();
    }
}

TEST_F(InputWindowTest, EditWindowConvertsShownTimeBetweenZones)
{
    struct Case {
        const char *date, *time;
        int mode;
        bool zulu;
        const char *wantDate, *wantTime;
    } cases[] = {
        {"24/05/02", "05:30J", 1, false, "24/05/01", "20:30U"}, // JST to UTC across midnight
        {"24/05/01", "20:30U", 0, false, "24/05/02", "05:30J"}, // back
        {"24/05/01", "20:30Z", 1, true, "24/05/01", "20:30Z"}, // UTC stays UTC
        {"24/05/02", "05:30J", 0, false, "24/05/02", "05:30J"}, // JST stays JST
        {"24/01/01", "03:00J", 2, true, "23/12/31", "18:00Z"}, // across the year
        {"  /  /  ", "  :  ", 1, false, "  /  /  ", "  :  "}, // nothing to convert
        {"24/02/30", "05:30J", 1, false, "24/02/30", "05:30J"}, // no such day: unchanged
    };
    InputWindow& w = open(kEditWindowNo);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        TheEnvSettings.KSet10 = c.zulu;
        w.DateEd->setText(QString::fromLatin1(c.date));
        w.TimeEd->setText(QString::fromLatin1(c.time));
        w.FillDateTime(c.mode);
        EXPECT_EQ(w.DateEd->text().toStdString(), c.wantDate);
        EXPECT_EQ(w.TimeEd->text().toStdString(), c.wantTime);
    }
}

TEST_F(InputWindowTest, ModeSetsRstFromWholeEntriesOnly)
{
    struct Case {
        const char* setRst;
        bool kset3;
        const char *his, *mode, *wantHis;
    } cases[] = {
        {"SSB,FM=5*;CW,A1=5*9;SSTV=5*5", false, "57", "CW", "579"},
        {"SSB,FM=5*;CW,A1=5*9;SSTV=5*5", false, "579", "FM", "579"},
        {"SSB,FM=5*;CW,A1=5*9;SSTV=5*5", false, "57", "A1", "579"},
        {"SSB,FM=5*;CW,A1=5*9;SSTV=5*5", false, "44", "SSTV", "545"},
        {"SSB=5*9", false, "57", "SB", "57"}, // part of an entry is no entry
        {"SSB=5*9", false, "57", "SSBX", "57"},
        {"SSB=5*9", true, "57", "SB", "59"}, // not found: the default RST
        {"SSB,FM=5*;CW=5*9", true, "57", "FM", "57"}, // found: pattern, not the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setRst) + " " + c.mode);
        TheEnvSettings.KSet9 = true;
        TheEnvSettings.KSet3 = c.kset3;
        TheEnvSettings.SetRST = c.setRst;
        TheEnvSettings.RST = "59";
        InputWindow& w = open(0);
        w.HisEd->setText(QString::fromLatin1(c.his));
        w.MyEd->setText(QString::fromLatin1(c.his));
        w.ModeEd->setText(QString::fromLatin1(c.mode));
        EXPECT_EQ(w.HisEd->text().toStdString(), c.wantHis);
        EXPECT_EQ(w.MyEd->text().toStdString(), c.wantHis);
        closeWindows();
    }
}

TEST_F(InputWindowTest, MissingXYLeavesDesignedPlaceOverwriteAndBoxesOff)
{
    InputWindow& w = open(1);
    for (int i = 1; i <= 14; ++i)
        EXPECT_TRUE(w.Overwrite[static_cast<std::size_t>(i)]) << i;
    for (QCheckBox* c : {w.DxChk, w.CQchk, w.Check1, w.Check2})
        EXPECT_FALSE(c->isChecked());

    // A stored XY gives place, flags and typing modes; Date, Time and QSL stay overwrite.
    closeWindows();
    const std::uint32_t flags = 1u | (1u << 1) | (1u << 2) | (1u << 10) | (1u << 11) | (1u << 15) | (1u << 16);
    inputSetting(1, "XY", "120,80," + std::to_string(flags));
    InputWindow& v = open(1);
    EXPECT_EQ(v.pos(), QPoint(120, 80));
    EXPECT_TRUE(v.DxChk->isChecked());
    EXPECT_TRUE(v.CQchk->isChecked());
    EXPECT_TRUE(v.Check1->isChecked());
    EXPECT_FALSE(v.Overwrite[1]);
    EXPECT_TRUE(v.Overwrite[2]);
    EXPECT_TRUE(v.Overwrite[10]);
    EXPECT_FALSE(v.Overwrite[11]);
    EXPECT_TRUE(v.Overwrite[12]);
}

TEST_F(InputWindowTest, EnterStopsFollowInputField)
{
    struct Case {
        int inputField;
        int from;
        int want; // -1 = the save ran
    } cases[] = {
        {7806, 4, 5}, {0, 4, -1}, {1 << 5, 4, 7}, {1 << 5, 7, -1}, {(1 << 0) | (1 << 12), 2, 14}, {1 << 7, 3, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inputField << " from " << c.from);
        inputSetting(0, "InputField", std::to_string(c.inputField));
        InputWindow& w = open(0);
        w.FocusItemAt(c.from, 0);
        press(w.Items[static_cast<std::size_t>(c.from)], Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        if (c.want == -1) {
            EXPECT_TRUE(saveRan(w));
        } else {
            EXPECT_EQ(focusedItem(w), c.want);
        }
        closeWindows();
    }
    // The condition form goes back to the callsign instead of saving.
    inputSetting(7, "InputField", "0");
    InputWindow& f = open(kConditionFormNo);
    f.FocusItemAt(14, 0);
    press(f.Rmk2Ed, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(focusedItem(f), 1);
}

TEST_F(InputWindowTest, DoubleByteNameHeldToItsBytesWhateverBringsIt)
{
    InputWindow& w = open(0);
    ASSERT_EQ(w.NameEd->ByteLimit(), 12);
    w.FocusItemAt(11, 0);
    w.SetInsertMode(11, true);
    // Typing: six double-byte characters fill twelve bytes; the seventh is refused.
    type(w.NameEd, QString::fromUtf8("あいうえおかき"));
    EXPECT_EQ(w.NameEd->text(), QString::fromUtf8("あいうえおか"));
    // Eleven bytes leave no room for a double-byte character, but for one byte.
    w.NameEd->setText(QString::fromUtf8("あいうえおA"));
    w.NameEd->end(false);
    type(w.NameEd, QString::fromUtf8("かB"));
    EXPECT_EQ(w.NameEd->text(), QString::fromUtf8("あいうえおAB"));
    // Paste: cut on a character boundary.
    w.NameEd->setText(QStringLiteral("AB"));
    w.NameEd->end(false);
    QApplication::clipboard()->setText(QString::fromUtf8("山田太郎左衛門"));
    press(w.NameEd, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
    EXPECT_EQ(w.NameEd->text(), QString::fromUtf8("AB山田太郎左"));
    EXPECT_LE(toCp932(w.NameEd->text()).size(), 12u);
    // Input-method text likewise.
    w.NameEd->setText(QStringLiteral("ABC"));
    w.NameEd->end(false);
    QInputMethodEvent im;
    im.setCommitString(QString::fromUtf8("東京都千代田区"));
    QApplication::sendEvent(w.NameEd, &im);
    EXPECT_EQ(w.NameEd->text(), QString::fromUtf8("ABC東京都千"));
    // Fills from settings or records are cut too.
    w.NameEd->SetTextLimited(QString::fromUtf8("abcdefghijkあ"));
    EXPECT_EQ(w.NameEd->text(), QStringLiteral("abcdefghijk"));
    // The record's own width rules: a 20-byte Name field takes ten characters.
    closeWindows();
    makeLog(0, 20);
    InputWindow& v = open(0);
    EXPECT_EQ(v.NameEd->ByteLimit(), 20);
}

// Clear by its mnemonic acts at once, as F2 does: the keys typed right
// after it go into the cleared entry and stay.
TEST_F(InputWindowTest, ClearByItsMnemonicActsAtOnce)
{
    InputWindow& w = open(0);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.FocusItemAt(1, 0);
    w.CallsEd->setText(QStringLiteral("JA1ABC"));
    QTest::keyClick(w.CallsEd, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(w.CallsEd->text(), QString()) << "cleared before any other event";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("JA2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA2"));
}

// An item button's mnemonic moves to its item at once: the digits typed
// right after Alt+E go into Code, and Time keeps what it held.
TEST_F(InputWindowTest, ItemButtonMnemonicsMoveAtOnce)
{
    InputWindow& w = open(0);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.TimeEd->setText(QStringLiteral("01:08J"));
    w.FocusItemAt(3, 0);
    QTest::keyClick(w.TimeEd, Qt::Key_E, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1002"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.CodeEd->text(), QStringLiteral("1002"));
    EXPECT_EQ(w.TimeEd->text(), QStringLiteral("01:08J"));
}

TEST_F(InputWindowTest, ClearKeepsFreqModeAndKeptRemarksAndOffersUndo)
{
    inputSetting(0, "UTC", std::to_string(1 | 4)); // keep Remarks1
    TheEnvSettings.KSet3 = TheEnvSettings.KSet5 = true;
    TheEnvSettings.RST = "59";
    TheEnvSettings.QSL = "J";
    InputWindow& w = open(0);
    w.CallsEd->setText(QStringLiteral("JA1ABC"));
    w.FocusItemAt(1, 6);
    press(w.CallsEd, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_FALSE(w.Idle);
    w.HisEd->setText(QStringLiteral("57"));
    w.FreqEd->setText(QStringLiteral("7.026"));
    w.QslEd->setText(QStringLiteral("N  "));
    w.NameEd->setText(QString::fromUtf8("太郎"));
    w.Rmk1Ed->setText(QStringLiteral("kept"));
    w.Rmk2Ed->setText(QStringLiteral("gone"));
    w.Check2->setChecked(true);
    w.CQchk->setChecked(true);
    w.Qbtn[15]->click();
    EXPECT_TRUE(w.Idle);
    EXPECT_EQ(w.CallsEd->text(), QString());
    EXPECT_EQ(w.DateEd->text(), QStringLiteral("  /  /  "));
    EXPECT_EQ(w.TimeEd->text(), QStringLiteral("  :  "));
    EXPECT_EQ(w.HisEd->text(), QStringLiteral("59"));
    EXPECT_EQ(w.FreqEd->text(), QStringLiteral("7.026"));
    EXPECT_EQ(w.QslEd->text(), QStringLiteral("J"));
    EXPECT_EQ(w.NameEd->text(), QString());
    EXPECT_EQ(w.Rmk1Ed->text(), QStringLiteral("kept"));
    EXPECT_EQ(w.Rmk2Ed->text(), QString());
    EXPECT_FALSE(w.Check2->isChecked());
    EXPECT_TRUE(w.CQchk->isChecked());
    EXPECT_EQ(w.FirstLbl->text(), QStringLiteral("ｺｰﾙｻｲﾝを入力しEnterを押して下さい"));
    EXPECT_EQ(w.UndoText[1], QStringLiteral("JA1ABC"));
    EXPECT_EQ(w.UndoText[11], QString::fromUtf8("太郎"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral(" ＬＯＧ-[Ａ]　　　"));
    EXPECT_EQ(focusedItem(w), 1);
    // A clear of an idle window keeps the undo copy it had.
    w.CallsEd->setText(QStringLiteral("JA1XYZ"));
    w.ClrBtnClick(nullptr);
    EXPECT_EQ(w.UndoText[1], QStringLiteral("JA1ABC"));
}

TEST_F(InputWindowTest, InvalidDateRefusedWhenLeft)
{
    InputWindow& w = open(0);
    BoxWatch boxes;
    w.FocusItemAt(2, 0);
    w.DateEd->setText(QStringLiteral("24/02/30"));
    w.TimeEd->setText(QStringLiteral("12:00J"));
    w.FocusItemAt(4, 0);
    for (int i = 0; i < 50 && boxes.texts.empty(); ++i)
        QApplication::processEvents();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], QStringLiteral("不正な日付／時間です"));
    EXPECT_EQ(boxes.captions[0], QStringLiteral("24/02/30 12:00J"));
    QApplication::processEvents();
    EXPECT_EQ(focusedItem(w), 2);
    // A valid pair, or one not yet filled, passes.
    w.DateEd->setText(QStringLiteral("24/02/29"));
    w.FocusItemAt(4, 0);
    w.FocusItemAt(2, 0);
    w.DateEd->setText(QStringLiteral("  /  /  "));
    w.FocusItemAt(4, 0);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(InputWindowTest, EditWindowShowsRecordAndEmptiesWhenItCannotBeRead)
{
    makeLog(3);
    InputWindow& w = open(kEditWindowNo);
    w.EditRecordNo = 2;
    w.EditSource = 24;
    w.FormActivate(&w);
    EXPECT_TRUE(w.RecordLoaded);
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA1AB"));
    EXPECT_EQ(w.FreqEd->text(), QStringLiteral("7.026"));
    EXPECT_EQ(w.FirstLbl->text(), QStringLiteral("No2"));
    EXPECT_EQ(EditWindowActive, 1);
    // Coming back to the window keeps what was typed into it.
    w.NameEd->setText(QStringLiteral("typed"));
    w.FormActivate(&w);
    EXPECT_EQ(w.NameEd->text(), QStringLiteral("typed"));
    // A record that does not read leaves nothing of the one before.
    w.EditRecordNo = 9;
    w.FormActivate(&w);
    EXPECT_FALSE(w.RecordLoaded);
    for (int i = 1; i <= 14; ++i)
        EXPECT_EQ(w.Items[static_cast<std::size_t>(i)]->text(), QString()) << i;
    // Esc reloads the record after an edit.
    w.EditRecordNo = 3;
    w.FormActivate(&w);
    w.CallsEd->setText(QStringLiteral("XX"));
    w.FocusItemAt(1, 0);
    press(w.CallsEd, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA1AC"));
    w.close();
    EXPECT_EQ(EditWindowActive, 0);
}

TEST_F(InputWindowTest, ShiftEscEmptiesStationItemsOnly)
{
    TheEnvSettings.KSet9 = false;
    InputWindow& w = open(0);
    const char* texts[15] = {"",     "JA1ABC", "24/05/01", "12:00J", "59",    "59", "7.0", "CW",
                             "1001", "PM95",   "JNN",      "Taro",   "Tokyo", "r1", "r2"};
    for (int i = 1; i <= 14; ++i)
        w.Items[static_cast<std::size_t>(i)]->setText(QString::fromLatin1(texts[i]));
    w.FocusItemAt(4, 0);
    press(w.HisEd, Qt::Key_Escape, Qt::ShiftModifier, QStringLiteral("\x1b"));
    const char* want[15] = {"", "", "24/05/01", "12:00J", "59", "59", "7.0", "CW", "", "", "J", "", "", "", ""};
    for (int i = 1; i <= 14; ++i)
        EXPECT_EQ(w.Items[static_cast<std::size_t>(i)]->text().toStdString(), want[i]) << i;
}

TEST_F(InputWindowTest, InsertKeyTogglesTypingModeButNotForDateTimeQsl)
{
    InputWindow& w = open(0);
    w.FocusItemAt(12, 0);
    w.QthEd->setText(QStringLiteral("ab"));
    w.QthEd->setCursorPosition(0);
    press(w.QthEd, Qt::Key_Insert, Qt::NoModifier);
    EXPECT_FALSE(w.Overwrite[12]);
    EXPECT_TRUE(w.Inslbl->isVisible());
    type(w.QthEd, QStringLiteral("X"));
    EXPECT_EQ(w.QthEd->text(), QStringLiteral("Xab"));
    for (int item : {2, 3, 10}) {
        w.FocusItemAt(item, 0);
        press(w.Items[static_cast<std::size_t>(item)], Qt::Key_Insert, Qt::NoModifier);
        EXPECT_TRUE(w.Overwrite[static_cast<std::size_t>(item)]) << item;
    }
    // The typing mode returns with XY.
    EXPECT_EQ(w.XYFlags() & (1u << 12), 1u << 12);
}

TEST_F(InputWindowTest, SpaceInCallsignBecomesSlashWithTheOption)
{
    InputWindow& w = open(0);
    w.FocusItemAt(1, 0);
    w.SetInsertMode(1, true);
    type(w.CallsEd, QStringLiteral("JA1ABC 1"));
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA1ABC 1"));
    TheEnvSettings.QCount[1] |= 0x04;
    w.CallsEd->clear();
    type(w.CallsEd, QStringLiteral("JA1ABC 1"));
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA1ABC/1"));
}

TEST_F(InputWindowTest, UpInCallsignShowsNewestRecordInEditWindow)
{
    makeLog(3);
    InputWindow& edit = open(kEditWindowNo);
    edit.hide();
    InputWindow& w = open(0);
    w.FocusItemAt(1, 0);
    // Without the main window there is nothing to show it; the slot is set all the same.
    press(w.CallsEd, Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(edit.EditRecordNo, 3);
    EXPECT_EQ(edit.EditSource, 24);
    EXPECT_EQ(LOG.CurRecNo(), 3);
}

TEST_F(InputWindowTest, PullDownListsFillTheirItems)
{
    TheEnvSettings.PulDown.FreqBox[0] = "7.000";
    TheEnvSettings.PulDown.FreqBox[2] = ".025"; // an empty entry between is left out
    TheEnvSettings.PulDown.ModeBox[0] = "CW";
    TheEnvSettings.PulDown.RmksBox[0] = "QSL via bureau";
    inputSetting(0, "FreqBox", "1");
    InputWindow& w = open(0);
    ASSERT_EQ(w.FreqBox->count(), 2);
    EXPECT_EQ(w.FreqBox->currentRow(), 1);
    // ".025" keeps the MHz part of the frequency.
    w.FreqEd->setText(QStringLiteral("7.000"));
    w.FocusItemAt(6, 0);
    press(w.FreqEd, Qt::Key_Down, Qt::NoModifier);
    ASSERT_TRUE(w.FreqBox->isVisible());
    press(w.FreqBox, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(w.FreqEd->text(), QStringLiteral("7.025"));
    EXPECT_TRUE(w.FreqChanged);
    EXPECT_FALSE(w.FreqBox->isVisible());
    EXPECT_EQ(focusedItem(w), 6);
    w.FreqBox->setCurrentRow(0);
    w.ListBoxPick(w.FreqBox);
    EXPECT_EQ(w.FreqEd->text(), QStringLiteral("7.000"));
    // A remark is put in at the caret.
    w.Rmk1Ed->setText(QStringLiteral("ab"));
    w.FocusItemAt(13, 1);
    press(w.Rmk1Ed, Qt::Key_Down, Qt::NoModifier);
    press(w.RmksBox, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(w.Rmk1Ed->text(), QStringLiteral("aQSL via bureaub"));
    // The call history: Enter puts the entry into the callsign, Delete
    // takes it out of every enabled LOG window.
    TheEnvSettings.InChk[1] = true;
    InputWindow& b = open(1);
    w.CallBox->addItems({QStringLiteral("JA1ABC"), QStringLiteral("W1AW")});
    w.CopyCallHistory();
    ASSERT_EQ(b.CallBox->count(), 2);
    w.FocusItemAt(1, 0);
    press(w.CallsEd, Qt::Key_Down, Qt::NoModifier);
    w.CallBox->setCurrentRow(1);
    press(w.CallBox, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("W1AW"));
    w.CallBox->setCurrentRow(0);
    press(w.CallBox, Qt::Key_Delete, Qt::NoModifier);
    ASSERT_EQ(b.CallBox->count(), 1);
    EXPECT_EQ(b.CallBox->item(0)->text(), QStringLiteral("W1AW"));
}

TEST_F(InputWindowTest, SecondPressOfClearRestoresTheEntryOnlyWhileCallsignEmpty)
{
    InputWindow& w = open(0);
    w.CallsEd->setText(QStringLiteral("JA1ABC"));
    w.FocusItemAt(1, 6);
    press(w.CallsEd, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    w.FreqEd->setText(QStringLiteral("7.026"));
    w.NameEd->setText(QStringLiteral("Taro"));
    const QPoint mid = w.Qbtn[15]->rect().center();
    QTest::mouseClick(w.Qbtn[15], Qt::LeftButton, {}, mid);
    EXPECT_EQ(w.CallsEd->text(), QString());
    QTest::mouseClick(w.Qbtn[15], Qt::LeftButton, {}, mid);
    EXPECT_EQ(w.CallsEd->text(), QStringLiteral("JA1ABC"));
    EXPECT_EQ(w.NameEd->text(), QStringLiteral("Taro"));
    // With a callsign on screen a quick further press is a clear.
    QTest::mouseClick(w.Qbtn[15], Qt::LeftButton, {}, mid);
    EXPECT_EQ(w.CallsEd->text(), QString());
}

} // namespace

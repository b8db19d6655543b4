/*
 * Drives the line input dialog and its input history against a temporary ini. AskLineInput blocks
 * in a modal loop, so ask() queues a callback that acts as the user once the dialog is up, and
 * that callback has to close the dialog or the test never returns. The tests then compare the
 * result code, the text handed back and the history. The dialog writes its history to the ini when
 * it is destroyed, so the ini is declared first and outlives it.
 */
#include "core/LineInputDialog.h"

#include "platform/Help.h"
#include "platform/TextCodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "TempIni.h"

using namespace nubrix;

namespace {

// Runs act once the dialog is up, then returns AskLineInput's result.
int ask(LineInputDialog& dlg, std::string& text, int keyMode, std::function<void(LineInputDialog&)> act)
{
    // Queued before the blocking call below, so the dialog's own event loop runs it.
    QTimer::singleShot(0, [&dlg, act] {
        ASSERT_EQ(QApplication::activeModalWidget(), &dlg);
        act(dlg);
    });
    return dlg.AskLineInput(QStringLiteral("コールサイン検索"), QStringLiteral("コールサイン"), keyMode, text);
}

// Qt's key codes for ASCII letters are those of the capitals, so 'a' is sent as Key_A with the
// text "a". Other characters go as Key_unknown and are known only by their text.
void type(LineInputDialog& dlg, const QString& keys)
{
    for (QChar c : keys) {
        // Key events that carry the typed character, as a keyboard gives them.
        const int code = c.unicode() < 0x80 ? int(QChar(c).toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(dlg.Combo()->lineEdit(), &press);
    }
}
// Always goes to the text field. A test that means the open list sends its keys to the list's
// view.
void press(LineInputDialog& dlg, Qt::Key key) { QTest::keyClick(dlg.Combo()->lineEdit(), key); }

} // namespace

// The two texts differ only in the blank and are kept as two entries. The newer one comes first,
// so the one with the blank lands under key 1.
TEST(InputHistory, TrailingBlankSurvivesTheStore)
{
    TempIni ini;
    {
        InputHistory h;
        h.Add("JA1ABC ");
        h.Add("JA1ABC");
        h.Save(ini);
    }
    // The added mark makes the stored value end in something other than a blank. Load takes it off
    // again.
    EXPECT_EQ(ini.Get("Inputs", "1"), "JA1ABC ;\\");
    InputHistory again;
    again.Load(ini);
    EXPECT_EQ(again.Entries(), (std::vector<std::string>{"JA1ABC", "JA1ABC "}));
}

TEST(InputHistory, NewestFirstWithoutDuplicatesAndLimits)
{
    TempIni ini;
    InputHistory h;
    // 70 texts go in and 62 are kept, E69 down to E8. Adding E50 again moves it to the front
    // without a second copy, and the empty text is ignored.
    for (int i = 0; i < 70; ++i)
        h.Add("E" + std::to_string(i));
    h.Add("E50");
    h.Add("");
    ASSERT_EQ(h.Entries().size(), 62u);
    EXPECT_EQ(h.Entries()[0], "E50");
    EXPECT_EQ(h.Entries()[1], "E69");
    EXPECT_EQ(std::count(h.Entries().begin(), h.Entries().end(), "E50"), 1);
    ini.WriteString("Inputs", "35", "beyond");
    h.Save(ini);
    // With E50 in front, places 1 to 19 hold E69 to E51 and place 20 holds E49, so place 29 holds
    // E40.
    EXPECT_EQ(ini.Get("Inputs", "29"), "E40");
    InputHistory back;
    // Only 30 entries come back, and the value planted under key 35 does not add to them.
    back.Load(ini);
    EXPECT_EQ(back.Entries().size(), 30u);

    // A shorter list removes the keys it no longer fills.
    InputHistory small;
    small.Add("ONE");
    small.Save(ini);
    EXPECT_EQ(ini.Has("Inputs", "1"), false);
    EXPECT_EQ(ini.Get("Inputs", "0"), "ONE");
}

TEST(LineInput, EnterAcceptsAndRemembers)
{
    TempIni ini;
    ini.WriteString("Inputs", "0", "JA1XYZ");
    {
        // The inner block destroys the dialog before the ini is checked.
        LineInputDialog dlg(ini);
        std::string text = "JA1";
        // Without End the typed letters would replace the selected "JA1" instead of following it.
        const int r = ask(dlg, text, 0, [](LineInputDialog& d) {
            press(d, Qt::Key_End); // the initial text comes selected
            type(d, QStringLiteral("ABC"));
            press(d, Qt::Key_Return);
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(text, "JA1ABC");
        // The new text goes in front of the entry loaded from the ini.
        EXPECT_EQ(dlg.History().Entries(), (std::vector<std::string>{"JA1ABC", "JA1XYZ"}));
    }
    // Written back when the dialog goes.
    EXPECT_EQ(ini.Get("Inputs", "0"), "JA1ABC");
    EXPECT_EQ(ini.Get("Inputs", "1"), "JA1XYZ");
}

// The three function keys here return their number less one, so F4 gives 3, and they store the
// text as Enter does. Esc gives 0 and stores nothing.
TEST(LineInput, ResultsOfKeys)
{
    struct Case {
        Qt::Key key;
        int result;
        bool remembered;
    };
    const Case cases[] = {
        {Qt::Key_F4, 3, true},
        {Qt::Key_F6, 5, true},
        {Qt::Key_F9, 8, true},
        {Qt::Key_Escape, 0, false},
    };
    for (const auto& c : cases) {
        // A new ini and dialog for each key, so the history can hold only what that key stored.
        TempIni ini;
        LineInputDialog dlg(ini);
        std::string text = "日本語 ";
        // AskLineInput takes and returns CP932 bytes, so the text is converted on the way in and
        // back for the check. The blank at its end must survive too.
        text = toCp932(QString::fromUtf8(text.c_str()));
        const int r = ask(dlg, text, 0, [&](LineInputDialog& d) { press(d, c.key); });
        EXPECT_EQ(r, c.result) << c.key;
        EXPECT_EQ(fromCp932(text), QStringLiteral("日本語 ")); // the text comes back whatever the result
        EXPECT_EQ(dlg.History().Entries().size(), c.remembered ? 1u : 0u);
    }
}

// Button1 answers like Enter and Button2 like Esc. The same dialog is asked twice, so it must be
// usable again after a result.
TEST(LineInput, ButtonsAndEmptyText)
{
    TempIni ini;
    LineInputDialog dlg(ini);
    std::string text;
    EXPECT_EQ(
        ask(dlg, text, 0, [](LineInputDialog& d) { d.findChild<QPushButton*>(QStringLiteral("Button1"))->click(); }),
        1);
    EXPECT_TRUE(dlg.History().Entries().empty()); // an empty text is not kept
    text = "X";
    EXPECT_EQ(
        ask(dlg, text, 0, [](LineInputDialog& d) { d.findChild<QPushButton*>(QStringLiteral("Button2"))->click(); }),
        0);
}

TEST(LineInput, EscWithTheListOpenOnlyClosesTheList)
{
    TempIni ini;
    ini.WriteString("Inputs", "0", "AAA");
    ini.WriteString("Inputs", "1", "BBB");
    LineInputDialog dlg(ini);
    std::string text;
    bool stillOpen = false;
    const int r = ask(dlg, text, 0, [&](LineInputDialog& d) {
        d.Combo()->showPopup();
        QAbstractItemView* view = d.Combo()->view();
        // Row 1 is BBB, loaded from key 1.
        view->setCurrentIndex(view->model()->index(1, 0));
        QTest::keyClick(view, Qt::Key_Delete); // drops BBB from the history
        QTest::keyClick(view, Qt::Key_Escape);
        // Read between the two Esc keys: the first may close only the list, and the second ends
        // the dialog with 0.
        stillOpen = d.isVisible();
        press(d, Qt::Key_Escape);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(dlg.History().Entries(), std::vector<std::string>{"AAA"});
}

// Mode 0 lets everything through unchanged. Mode 1 turns letters into capitals and kana into the
// character on the same key. Mode 2 keeps digits, '-' and '/', mode 3 keeps letters and digits as
// capitals, and mode 9 makes capitals.
TEST(LineInput, KeyFilterModes)
{
    struct Case {
        int mode;
        const char* keys;
        const char* want;
    };
    // The literal with the full-width digit is split because a hex escape takes in every hex digit
    // after it, so the '3' would become part of \x92.
    const Case cases[] = {
        {0, "ja1-x/9", "ja1-x/9"},
        {1, "ja1abc/p", "JA1ABC/P"},
        {1, "\xef\xbd\xba\xef\xbd\xb1", "B3"}, // half-width kana keys at the B and 3 positions
        {2, "12a-/b3.", "12-/3"},
        {2,
         "1\xef\xbc\x92"
         "3",
         "13"}, // a full-width digit is not a digit key
        {3, "ja1-/x", "JA1X"},
        {9, "img", "IMG"},
    };
    for (const auto& c : cases) {
        TempIni ini;
        LineInputDialog dlg(ini);
        std::string text;
        ask(dlg, text, c.mode, [&](LineInputDialog& d) {
            type(d, QString::fromUtf8(c.keys));
            press(d, Qt::Key_Return);
        });
        EXPECT_EQ(text, c.want) << "mode " << c.mode;
    }
}

// The default 14 is 8+4+2. Unticking the box takes away only the 2, so 12 is stored and the other
// bits stay. The second argument shows or hides the box.
TEST(LineInput, ImeOptionKeepsItsBit)
{
    TempIni ini;
    LineInputDialog dlg(ini);
    dlg.SetImeOption(2, true); // default 14 has bit 2
    auto* box = dlg.findChild<QCheckBox*>(QStringLiteral("ImeChk"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    dlg.SetImeOption(2, false);
    EXPECT_EQ(ini.Get("Fukugo", "Ime"), "12");
    EXPECT_TRUE(box->isHidden());
}

TEST(LineInput, ModeNineEndsTheSelectionAndPlacesTheCaret)
{
    // Mode9Caret stands for the search-result list: absent, plain, suffix search.
    struct Case {
        std::function<int()> caret;
        const char* text;
        int want;
    };
    // The date, the time and the blank after each take 20 characters, so caret 20 stands right
    // before the callsign. In the six-character text the same 20 stops at the end, 6, and without
    // a function the caret is at 0.
    const Case cases[] = {
        {nullptr, "JA1ABC_01.jpg", 0},
        {[] { return 20; }, "2026/01/16 12:34:56 JA1ABC", 20},
        {[] { return 20; }, "JA1ABC", 6},
        {[] { return 0; }, "2026/01/16 12:34:56 JA1ABC", 0},
    };
    for (const auto& c : cases) {
        TempIni ini;
        LineInputDialog dlg(ini);
        // Set before the dialog opens, since the caret is already checked before any key is
        // pressed.
        dlg.Mode9Caret = c.caret;
        std::string text = c.text;
        // These starting values fail the checks below if the callback never runs.
        int caret = -1;
        bool selected = true;
        ask(dlg, text, 9, [&](LineInputDialog& d) {
            QApplication::processEvents(); // the activation that the window system reports
            ASSERT_TRUE(d.isActiveWindow());
            caret = d.Combo()->lineEdit()->cursorPosition();
            selected = d.Combo()->lineEdit()->hasSelectedText();
            press(d, Qt::Key_Escape);
        });
        EXPECT_FALSE(selected) << c.text;
        EXPECT_EQ(caret, c.want) << c.text;
        // Mode 9 makes capitals only of what is entered, so ".jpg" given by the caller keeps its
        // small letters.
        EXPECT_EQ(text, c.text); // nothing typed, nothing changed
    }
}

TEST(LineInput, TextWithoutKeysFollowsTheModes)
{
    // Pasted text and text committed by an input method.
    enum Channel { Paste, InputMethod };
    struct Case {
        int mode;
        const char* text;
        const char* want;
    };
    // Mode 2 drops the full-width digits here as well, so only "-/3" is left of that text.
    const Case cases[] = {
        {0, "ja1 \xef\xbc\xa1", "ja1 \xef\xbc\xa1"}, {1, "ja1abc/p", "JA1ABC/P"}, {1, "\xef\xbd\xba\xef\xbd\xb1", "B3"},
        {2, "\xef\xbc\x91\xef\xbc\x92-a/3", "-/3"},  {3, "ja1-/x", "JA1X"},       {9, "img.jpg", "IMG.JPG"},
    };
    for (Channel channel : {Paste, InputMethod}) {
        for (const auto& c : cases) {
            TempIni ini;
            LineInputDialog dlg(ini);
            std::string text;
            ask(dlg, text, c.mode, [&](LineInputDialog& d) {
                QLineEdit* edit = d.Combo()->lineEdit();
                if (channel == Paste) {
                    // insert() brings the text in whole and without key events, as a paste does.
                    edit->insert(QString::fromUtf8(c.text));
                } else {
                    QInputMethodEvent im;
                    im.setCommitString(QString::fromUtf8(c.text));
                    QCoreApplication::sendEvent(edit, &im);
                }
                press(d, Qt::Key_Return);
            });
            // Decoded first, because the mode 0 text is not plain ASCII.
            EXPECT_EQ(fromCp932(text), QString::fromUtf8(c.want)) << "mode " << c.mode << " channel " << channel;
        }
    }

    // Only what comes in is held to the mode: the caller's text stays, and
    // the caret stays behind what was let in.
    TempIni ini;
    LineInputDialog dlg(ini);
    std::string text = "12.jpg";
    int caret = -1;
    ask(dlg, text, 2, [&](LineInputDialog& d) {
        QLineEdit* edit = d.Combo()->lineEdit();
        // Also drops the initial selection, which insert() would otherwise replace. Of "a3b" only
        // the 3 gets in after the "1", giving "132.jpg" with the caret at 1+1=2.
        edit->setCursorPosition(1);
        edit->insert(QStringLiteral("a3b"));
        caret = edit->cursorPosition();
        press(d, Qt::Key_Return);
    });
    EXPECT_EQ(text, "132.jpg");
    EXPECT_EQ(caret, 2);
}

TEST(LineInput, ButtonsSitBelowTheTextBoxAtAnyFont)
{
    // Declared before the dialog so that it is destroyed after it. A parent that went first would
    // delete its child, which here lives on the stack.
    QWidget owner;
    TempIni ini;
    LineInputDialog dlg(ini, &owner);
    struct Case {
        int points;
    };
    // One dialog serves all three sizes, so the layout has to be worked out anew at each call and
    // not only when it is built.
    const Case cases[] = {{20}, {8}, {14}}; // growing and shrinking
    int lastHeight = 0;
    for (const auto& c : cases) {
        QFont f = owner.font();
        f.setPointSize(c.points);
        owner.setFont(f);
        std::string text;
        ask(dlg, text, 0, [&](LineInputDialog& d) {
            dlg.SetImeOption(2, true);
            auto* combo = d.Combo();
            auto* ok = d.findChild<QPushButton*>(QStringLiteral("Button1"));
            auto* cancel = d.findChild<QPushButton*>(QStringLiteral("Button2"));
            auto* ime = d.findChild<QCheckBox*>(QStringLiteral("ImeChk"));
            EXPECT_EQ(combo->font().pointSize(), c.points + 4);
            // The button row starts 48 below the text box and the dialog ends 12 below the
            // buttons. Both follow from the real heights, so they hold at any font size.
            const int top = combo->y() + combo->height() + 48;
            EXPECT_EQ(ok->y(), top) << c.points;
            EXPECT_EQ(cancel->y(), top);
            EXPECT_EQ(ime->y(), top);
            EXPECT_EQ(d.height(), top + ok->height() + 12) << c.points;
            lastHeight = d.height();
            // At width 500 the buttons start at 424 and 340 and the box is 484 wide, as the
            // offsets are taken from the right edge.
            d.resize(500, d.height());
            QApplication::processEvents();
            EXPECT_EQ(ok->x(), 500 - 76);
            EXPECT_EQ(cancel->x(), 500 - 160);
            EXPECT_EQ(combo->width(), 500 - 16);
            EXPECT_EQ(ok->y(), top); // a resize keeps the rows
            dlg.SetImeOption(2, false);
            press(d, Qt::Key_Escape);
        });
        EXPECT_GT(lastHeight, 0);
    }
}

// The first call passes help context 4 and the second none. The second request must be the plain
// topic, which shows that the 4 is not kept.
TEST(LineInput, F1AsksForTheCallersHelpContextOfThatCallOnly)
{
    TempIni ini;
    LineInputDialog dlg(ini);
    InstallHelpKey();
    std::vector<std::pair<unsigned, quintptr>> requests;
    SetHelpHook([&requests](unsigned command, quintptr data) {
        requests.emplace_back(command, data);
        return true;
    });
    // F1 leaves the dialog open, so Esc is needed to end the call.
    const auto f1ThenEsc = [](LineInputDialog& d) {
        press(d, Qt::Key_F1);
        press(d, Qt::Key_Escape);
    };
    std::string text;
    // ask() has no parameter for a help context, so this call queues its own callback.
    QTimer::singleShot(0, [&dlg, f1ThenEsc] { f1ThenEsc(dlg); });
    EXPECT_EQ(dlg.AskLineInput(QStringLiteral("QSOデータ一括削除"), QStringLiteral("1-2"), 0, text, 4),
              LineInputDialog::Cancelled);
    EXPECT_EQ(ask(dlg, text, 0, f1ThenEsc), LineInputDialog::Cancelled); // a caller that gives none
    // The hook refers to the local list of requests, so it is removed before that list goes out of
    // scope.
    SetHelpHook({});
    EXPECT_EQ(requests, (std::vector<std::pair<unsigned, quintptr>>{{HH_HELP_CONTEXT, 4}, {HH_DISPLAY_TOPIC, 0}}));
}

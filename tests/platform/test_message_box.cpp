/*
 * Opens real message boxes, answers them from inside their own event loop and compares the
 * returned codes with the Windows ones. A zero timer is queued first; it fires once the modal box
 * runs its loop, finds the box as the active modal widget and inspects or closes it. The call that
 * opened the box then returns the code. The tests need a running QApplication and an action that
 * closes the box, since the opening call waits for that.
 */
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Runs act on the box once it is shown, then returns the box's result.
int withBox(unsigned flags, std::function<void(QMessageBox*)> act)
{
    // The timer has to be queued before the call below, because that call blocks until the box is
    // closed. The empty title passed there selects the default title, which ButtonsGiveTheirCodes
    // checks.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(box);
    });
    return hhMessageBox(QStringLiteral("本文"), QString(), flags);
}

// Looks the button up by its standard code, not by its caption, so the result does not depend on
// the language of the texts. It is null when the box has no such button.
QPushButton* buttonWithText(QMessageBox* box, QMessageBox::StandardButton which)
{
    return qobject_cast<QPushButton*>(box->button(which));
}

} // namespace

TEST(MessageBox, ButtonsGiveTheirCodes)
{
    struct Case { unsigned flags; QMessageBox::StandardButton press; int code; };
    const Case cases[] = {
        {MB_OK, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
        {MB_ABORTRETRYIGNORE, QMessageBox::Ignore, IDIGNORE},
        {MB_YESNOCANCEL, QMessageBox::No, IDNO},
        {36, QMessageBox::Yes, IDYES},   // Yes/No with the question icon
        {36, QMessageBox::No, IDNO},
        {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY},
    };
    for (const auto& c : cases) {
        const int got = withBox(c.flags, [&](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Vemox NUBRIX/Win"));
            buttonWithText(box, c.press)->click();
        });
        EXPECT_EQ(got, c.code) << "flags " << c.flags;
    }
}

TEST(MessageBox, SecondButtonDefaultAndIcons)
{
    // 292 is 256 + 32 + 4, that is MB_DEFBUTTON2, MB_ICONQUESTION and MB_YESNO.
    withBox(292, [](QMessageBox* box) {   // Yes/No, question, second button default
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        box->defaultButton()->click();
    });
    withBox(MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_ICONERROR, [](QMessageBox* box) {
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->defaultButton()->click();
    });
    withBox(MB_OK | MB_TOPMOST, [](QMessageBox* box) {
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        box->defaultButton()->click();
    });
}

TEST(MessageBox, TheFirstButtonIsTheDefault)
{
    struct Case { unsigned flags; QMessageBox::StandardButton first; };
    const Case cases[] = {
        {MB_OK, QMessageBox::Ok},
        {MB_OKCANCEL, QMessageBox::Ok},
        {MB_ABORTRETRYIGNORE, QMessageBox::Abort},
        {MB_YESNOCANCEL, QMessageBox::Yes},
        {MB_YESNO, QMessageBox::Yes},
        {MB_RETRYCANCEL, QMessageBox::Retry},
    };
    for (const auto& c : cases) {
        withBox(c.flags, [&](QMessageBox* box) {
            EXPECT_EQ(box->defaultButton(), box->button(c.first)) << "flags " << c.flags;
            box->defaultButton()->click();
        });
    }
}

TEST(MessageBox, EscapeAnswersCancel)
{
    // reject() is what QDialog runs for the Escape key. A box with nothing but OK has no cancel
    // answer, so dismissing it counts as OK.
    EXPECT_EQ(withBox(MB_YESNOCANCEL, [](QMessageBox* box) { box->reject(); }), IDCANCEL);
    EXPECT_EQ(withBox(MB_OK, [](QMessageBox* box) { box->reject(); }), IDOK);
}

TEST(MessageBox, Cp932TextsAreShownAsUnicode)
{
    // withBox opens the Unicode version, so this test queues its own timer for the byte-string
    // one.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The bytes 93 FA 96 7B are the two characters of the first line in CP932, and the lone
        // carriage return after them must arrive as a line feed.
        EXPECT_EQ(box->text(), QStringLiteral("日本\n2行目"));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("題"));
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(hhMessageBoxA("\x93\xfa\x96\x7b\r2\x8d\x73\x96\xda", "\x91\xe8", MB_OK), IDOK);
}

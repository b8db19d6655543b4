// Buttons that keep their picture look as the plain ones in every state and
// draw again exactly when something they show changed.
#include "core/CachedPaintButtons.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// The largest difference of any channel between two pictures (256: sizes differ).
int largestDifference(const QImage& a, const QImage& b)
{
    // The loops below use one size for both pictures, so unequal sizes must leave here. 256 lies
    // above 255, the largest difference two channels can have, and so cannot be taken for a real
    // one.
    if (a.size() != b.size())
        return 256;
    // One common format with unmultiplied alpha puts both pictures on the same scale before their
    // channels are compared.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return most;
}

// Holds a plain and a cached button with the same text in one window. The window is declared first
// because the buttons take it as their parent while they are constructed; as their parent it also
// deletes them, so the pointers here own nothing.
template <typename Plain, typename Cached>
struct Pair {
    QWidget window;
    Plain* plain;
    Cached* cached;
    Pair(const QString& text) : plain(new Plain(text, &window)), cached(new Cached(text, &window))
    {
        // The casts give both list entries one type, without which the braced list could not be
        // deduced.
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(plain), static_cast<QAbstractButton*>(cached)})
            b->resize(90, 26);
        // Both away from the pointer, which would light one of them up.
        plain->move(20, 60);
        cached->move(20, 120);
        window.resize(200, 200);
        window.show();
        // Lets the events of showing and resizing run before the first picture is taken.
        QApplication::processEvents();
    }
    // Both buttons get the change before the events run, so a later comparison sees them in the
    // same state.
    void both(const std::function<void(QAbstractButton&)>& change)
    {
        change(*plain);
        change(*cached);
        QApplication::processEvents();
    }
    void expectSameLook(const char* what)
    {

        // The difference cannot be negative, so a limit of 0 asks for equal pixels, alpha
        // included.
        EXPECT_LE(largestDifference(plain->grab().toImage(), cached->grab().toImage()), 0) << what;
    }
};

struct StateCase {
    const char* what;
    std::function<void(QAbstractButton&)> change;
};

// The changes are applied in this order to the same pair and add up. "released" and "enabled" undo
// the case before them, but the caption, the check mark, the font and the size stay, so "colour"
// is compared on a large, checked button with a bold font.
std::vector<StateCase> stateCases()
{
    return {
        {"caption", [](QAbstractButton& b) { b.setText(QStringLiteral("ｺｰﾄﾞ")); }},
        {"mnemonic", [](QAbstractButton& b) { b.setText(QStringLiteral("&Save")); }},
        {"pressed", [](QAbstractButton& b) { b.setDown(true); }},
        {"released", [](QAbstractButton& b) { b.setDown(false); }},
        {"checked",
         [](QAbstractButton& b) {
             // Qt ignores setChecked on a button that is not checkable, so this must come first.
             b.setCheckable(true);
             b.setChecked(true);
         }},
        {"disabled", [](QAbstractButton& b) { b.setEnabled(false); }},
        {"enabled", [](QAbstractButton& b) { b.setEnabled(true); }},
        {"font",
         [](QAbstractButton& b) {
             QFont f = b.font();
             f.setPointSize(f.pointSize() + 5);
             f.setBold(true);
             b.setFont(f);
         }},
        {"size", [](QAbstractButton& b) { b.resize(140, 34); }},
        {"colour",
         [](QAbstractButton& b) {
             QPalette p = b.palette();
             // Several roles change so that both kinds of button have something to show: styles
             // commonly draw a push button's caption with ButtonText and a check box's with
             // WindowText.
             p.setColor(QPalette::Button, Qt::yellow);
             p.setColor(QPalette::ButtonText, Qt::red);
             p.setColor(QPalette::WindowText, Qt::blue);
             b.setPalette(p);
         }},
    };
}

TEST(CachedPaintButtons, PushButtonLooksAsThePlainOneThroughEveryChange)
{
    Pair<QPushButton, CachedPushButton> pair(QStringLiteral("Call"));
    pair.expectSameLook("first");
    for (const StateCase& c : stateCases()) {
        pair.both(c.change);
        pair.expectSameLook(c.what);
    }
    // Only push buttons have a default state, so it is tried here and not in the shared list.
    pair.both([](QAbstractButton& b) { static_cast<QPushButton&>(b).setDefault(true); });
    pair.expectSameLook("default");
}

TEST(CachedPaintButtons, CheckBoxLooksAsThePlainOneThroughEveryChange)
{
    Pair<QCheckBox, CachedCheckBox> pair(QStringLiteral("D&X"));
    pair.expectSameLook("first");
    for (const StateCase& c : stateCases()) {
        pair.both(c.change);
        pair.expectSameLook(c.what);
    }
    // Asking for the partial state also turns on the box's third state, so no setTristate is
    // needed.
    pair.both([](QAbstractButton& b) { static_cast<QCheckBox&>(b).setCheckState(Qt::PartiallyChecked); });
    pair.expectSameLook("partly checked");
}

TEST(CachedPaintButtons, DrawsAgainOnlyWhenWhatItShowsChanged)
{
    QWidget window;
    auto* button = new CachedPushButton(QStringLiteral("Clear"), &window);
    window.show();
    QApplication::processEvents();
    button->repaint();
    // Showing the window may already have drawn the button, so later counts are measured from this
    // number.
    const int drawn = button->Picture().Draws();
    ASSERT_GE(drawn, 1);
    // Repainting the window paints its child button too, which must then be served from the kept
    // picture.
    for (int i = 0; i < 5; ++i)
        window.repaint();
    EXPECT_EQ(button->Picture().Draws(), drawn) << "a repaint with nothing changed drew again";
    button->setText(QStringLiteral("Clear"));
    button->repaint();
    EXPECT_EQ(button->Picture().Draws(), drawn) << "the same caption set again";
    QPalette same = button->palette();
    // Writes back the colour that is already there: the palette is set anew but looks the same, so
    // the count must stay.
    same.setColor(QPalette::Active, QPalette::ButtonText, same.color(QPalette::Active, QPalette::ButtonText));
    button->setPalette(same);
    button->repaint();
    EXPECT_EQ(button->Picture().Draws(), drawn) << "a palette of the same colours set again";
    button->setText(QStringLiteral("Save"));
    button->repaint();
    EXPECT_EQ(button->Picture().Draws(), drawn + 1);

    // Two looks in turn (pressed and not) are both kept; a third is drawn.
    button->setDown(true);
    button->repaint();
    EXPECT_EQ(button->Picture().Draws(), drawn + 2);
    // The button goes up, down, up, down, and both looks were drawn before, so the count stays at
    // drawn + 2.
    for (int i = 0; i < 4; ++i) {
        button->setDown(i % 2 == 1);
        button->repaint();
    }
    EXPECT_EQ(button->Picture().Draws(), drawn + 2);
    button->setEnabled(false);
    button->repaint();
    EXPECT_EQ(button->Picture().Draws(), drawn + 3);
}

} // namespace

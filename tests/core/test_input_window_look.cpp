// What the operator sees of an input window: the laid-out controls at
// several fonts and display widths, the input method per item, and
// pictures of LOG A and the edit window with Japanese text.
#include "test_input_window_fixture.h"

#include "core/ClockWindow.h"
#include "platform/Ime.h"

#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRawFont>

using namespace inputtest;

namespace {

// A global because the conversion handler is a plain function and cannot capture a counter. Only
// switching on is counted.
int g_conversions = 0;
void countConversion(bool on)
{
    if (on)
        ++g_conversions;
}

// Lists 39 controls, whether shown or not: 14 items with their buttons, and 11 others. The
// rectangles are in parent coordinates, so comparing them with the window's rect() relies on the
// controls being its direct children.
std::vector<std::pair<QString, QRect>> visibleParts(InputWindow& w)
{
    std::vector<std::pair<QString, QRect>> parts;
    for (int i = 1; i <= 14; ++i) {
        parts.emplace_back(w.Items[static_cast<std::size_t>(i)]->objectName(),
                           w.Items[static_cast<std::size_t>(i)]->geometry());
        parts.emplace_back(w.Qbtn[static_cast<std::size_t>(i)]->objectName(),
                           w.Qbtn[static_cast<std::size_t>(i)]->geometry());
    }
    // The element type is spelled out because the pointers have different classes and a bare
    // braced list would not deduce a common one.
    for (QWidget* c : std::initializer_list<QWidget*>{w.Qbtn[15], w.Qbtn[16], w.SaveBtn, w.DxChk, w.CQchk, w.Check1,
                                                      w.Check2, w.Inslbl, w.FirstLbl, w.IchiLbl, w.Paint1})
        parts.emplace_back(c->objectName(), c->geometry());
    return parts;
}

TEST_F(InputWindowTest, LayoutAtSeveralFontsAndWidthsKeepsEverythingApartAndInside)
{
    const struct {
        const char* fontSize;
        std::array<std::int16_t, 8> keta;
    } cases[] = {
        {"9", {10, 3, 3, 7, 4, 12, 28, 54}},       {"14", {10, 3, 3, 7, 4, 12, 28, 54}},
        {"20", {10, 3, 3, 7, 4, 12, 28, 54}},      {"14", {20, 12, 12, 16, 16, 64, 128, 254}},
        {"11,0,1", {15, 5, 5, 10, 8, 20, 40, 80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSize);
        // The digits and the font size are set before the window is made, and each case gets a new
        // window.
        TheEnvSettings.InKeta = c.keta;
        inputSetting(0, "FontSize", c.fontSize);
        InputWindow& w = open(0);
        const QRect client = w.rect();
        EXPECT_EQ(client.height(), w.BaseHeight);
        const auto parts = visibleParts(w);
        for (std::size_t a = 0; a < parts.size(); ++a) {
            EXPECT_TRUE(client.contains(parts[a].second)) << parts[a].first.toStdString();
            // Starting at a + 1 takes each pair once. Rectangles that merely touch share no pixel
            // and do not count as intersecting.
            for (std::size_t b = a + 1; b < parts.size(); ++b)
                EXPECT_FALSE(parts[a].second.intersects(parts[b].second))
                    << parts[a].first.toStdString() << " / " << parts[b].first.toStdString();
        }
        // A wider font or more digits give wider item edits.
        const QFontMetrics fm(w.CallsEd->font());
        // The call edit follows the first digit count: 10 asks for the width of ten X plus 8
        // pixels, 20 for twenty X plus 8. The date edit is held to eight X in all cases.
        EXPECT_EQ(w.CallsEd->width(), fm.horizontalAdvance(QString(c.keta[0], QLatin1Char('X'))) + 8);
        EXPECT_EQ(w.DateEd->width(), fm.horizontalAdvance(QStringLiteral("XXXXXXXX")) + 8);
        closeWindows();
    }
}

TEST_F(InputWindowTest, InputMethodOpensOnlyWhereTheWindowSaysAndNotForDx)
{
    // The handler is shared by the whole process, so the previous one is kept and put back at the
    // end.
    const ImeConversionRequest old = SetImeConversionHandler(&countConversion);
    g_conversions = 0;
    InputWindow& w = open(0); // IME_Open 7: Name and QTH open, remarks closed
    // Items 11 and 12 open the input method. With the DX box checked item 11 stays closed, unless
    // KSet21 is set as well.
    const struct {
        int item;
        bool dx;
        bool kset21;
        bool open;
    } cases[] = {{1, false, false, false}, {8, false, false, false},  {11, false, false, true},
                 {12, false, false, true}, {13, false, false, false}, {14, false, false, false},
                 {11, true, false, false}, {11, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        w.DxChk->setChecked(c.dx);
        TheEnvSettings.KSet21 = c.kset21;
        w.FocusItemAt(c.item, 0);
        QApplication::processEvents();
        EXPECT_EQ(ImeOpen(w.Items[static_cast<std::size_t>(c.item)]), c.open);
        // Leaves the item before the next case. The last two cases both use item 11, and a widget
        // that already has the focus gets no new focus-in event.
        w.FocusItemAt(4, 0);
        QApplication::processEvents();
    }
    EXPECT_GE(g_conversions, 1);
    SetImeConversionHandler(old);
}

// Pictures with Japanese text: every character has a glyph in the font
// the item draws with, and the text leaves ink where it stands.
TEST_F(InputWindowTest, PicturesOfLogAAndEditWindowShowJapaneseText)
{
    makeLog(1);
    const QString name = QString::fromUtf8("山田太郎"), qth = QString::fromUtf8("東京都千代田区");
    for (int tag : {0, kEditWindowNo}) {
        SCOPED_TRACE(tag);
        InputWindow& w = open(tag);
        w.CallsEd->setText(QStringLiteral("JA1ABC"));
        w.NameEd->setText(name);
        w.QthEd->setText(qth);
        w.FirstLbl->setText(QStringLiteral("ｺｰﾙｻｲﾝを入力しEnterを押して下さい"));
        QApplication::processEvents();
        const QImage shot = w.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // Written under the build folder, not the fixture's temporary one, so the pictures outlive
        // the test; the tag in the name keeps the two apart.
        const QString out = QStringLiteral(NUBRIX_BUILD_DIR "/screens");
        QDir().mkpath(out);
        shot.save(out + QStringLiteral("/input_window_%1.png").arg(tag));
        // A raw font is one physical font without fallback, so a character that QFont would borrow
        // from another family fails here.
        const QRawFont raw = QRawFont::fromFont(w.NameEd->font());
        for (QChar ch : name + qth)
            EXPECT_TRUE(raw.supportsCharacter(ch)) << int(ch.unicode());
        // Ink inside the Name edit: darker pixels than its background.
        const QRect r = w.NameEd->geometry().adjusted(4, 4, -4, -4);
        const QRgb base = w.NameEd->palette().color(QPalette::Base).rgb();
        int ink = 0;
        // The image may have more pixels than the window has units, so coordinates are scaled: at
        // double density x = 10 reads pixel 20. A pixel is ink when its grey is more than 60 below
        // the background, so under 195 on white.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(shot.pixel(x * shot.width() / w.width(), y * shot.height() / w.height())) + 60 < qGray(base))
                    ++ink;
        EXPECT_GT(ink, 20);
        closeWindows();
    }
}

TEST_F(InputWindowTest, ClockRidesOnTheActiveWindowInItsZone)
{
    ClockWindow clock(main_.get());
    TheClockWindow = &clock;
    // Written for window 0 only; window 1 keeps its default, which is why the kinds checked below
    // differ, 100 and 0.
    inputSetting(0, "GetRmk", std::to_string(192 | 256)); // the clock in UTC
    InputWindow& a = open(0);
    // Called directly, so the result does not hang on when the window system reports activation.
    a.WMNCActivate(true);
    EXPECT_EQ(clock.Attached, &a);
    EXPECT_EQ(clock.Kind, 100);
    // The offset counts back from the right edge: a window at x = 100, 600 wide, with OffsetX 150
    // puts the clock at x = 550.
    EXPECT_EQ(clock.pos(), QPoint(a.x() + a.width() - clock.OffsetX, a.y() + clock.OffsetY));
    a.WMNCActivate(false);
    EXPECT_EQ(clock.Attached, nullptr);
    InputWindow& b = open(1);
    b.WMNCActivate(true);
    EXPECT_EQ(clock.Kind, 0);
    a.WMNCActivate(false); // another window's going leaves the clock where it is
    EXPECT_EQ(clock.Attached, &b);
    // The windows close while the clock still exists, and the global pointer is cleared before the
    // local clock goes out of scope.
    closeWindows();
    TheClockWindow = nullptr;
}

} // namespace

// The clock on the input window: its place from the stored offsets, the
// moves of its menu, and local time or UTC on a fixed instant.
#include "TempIni.h"
#include "core/ClockWindow.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

TEST(ClockWindow, SitsOnTheWindowAndMovesByItsMenu)
{
    TempIni ini;
    ClockWindow clock(&ini.access);
    clock.show();
    EXPECT_EQ(clock.OffsetX, 139);
    EXPECT_EQ(clock.OffsetY, 0);
    // The window is the label's natural width plus 8 pixels.
    EXPECT_EQ(clock.width(), clock.Label1->sizeHint().width() + 8);
    EXPECT_LE(clock.height(), clock.Label1->sizeHint().height() + 2);
    QWidget input;
    clock.AttachClock(900, 200, &input, false);
    // The horizontal offset is subtracted from the given x and the vertical one added to y: 900 -
    // 139 is 761.
    EXPECT_EQ(clock.pos(), QPoint(900 - 139, 200));
    EXPECT_TRUE(clock.Timer1->isActive());
    struct {
        int tag;
        QPoint pos;
        const char* stored;
    } rows[] = {
        {0, {760, 200}, "140,0"},  {0, {759, 200}, "141,0"}, {1, {760, 200}, "140,0"},
        {2, {760, 199}, "140,-1"}, {3, {760, 200}, "140,0"}, {3, {760, 201}, "140,1"},
    };
    // The rows build on each other. Tags 0 and 1 move one pixel left and right, 2 and 3 up and
    // down, and each click stores the offsets at once. A move to the left raises the first number:
    // 139 becomes 140 and x becomes 760.
    for (const auto& r : rows) {
        clock.N1Click(r.tag);
        EXPECT_EQ(clock.pos(), r.pos) << r.tag;
        EXPECT_EQ(ini.Get("Config", "Clock"), r.stored) << r.tag;
    }
    // Tag 10 goes back to the default offsets, from (760, 201) to (761, 200).
    clock.N1Click(10);
    EXPECT_EQ(clock.pos(), QPoint(761, 200));
    EXPECT_FALSE(ini.Has("Config", "Clock")) << "N5 deletes the key";

    // Stored offsets are read at showing.
    ini.WriteString("Config", "Clock", "100,5");
    ClockWindow second(&ini.access);
    second.show();
    second.AttachClock(900, 200, &input, false);
    EXPECT_EQ(second.pos(), QPoint(800, 205));

    // Without a window the clock is parked far above the screen and its timer stops.
    clock.AttachClock(0, 0, nullptr, false);
    EXPECT_EQ(clock.y(), -10000);
    EXPECT_FALSE(clock.Timer1->isActive());
}

TEST(ClockWindow, ComesWithTheFirstWindowItRidesOn)
{
    TempIni ini;
    ini.WriteString("Config", "Clock", "100,5");
    ClockWindow clock(&ini.access);
    ASSERT_FALSE(clock.isVisible());
    // The clock was not shown by the test, so AttachClock itself has to show it. The input window
    // is made active first to let the check below notice a clock that takes the focus.
    QWidget input;
    input.show();
    input.activateWindow();
    // The second round attaches again after parking, which must bring the clock back to the same
    // place.
    for (int round = 0; round < 2; ++round) {
        clock.AttachClock(900, 200, &input, false);
        EXPECT_TRUE(clock.isVisible()) << round;
        EXPECT_EQ(clock.pos(), QPoint(800, 205)) << "the stored offsets, read as it shows";
        EXPECT_NE(QApplication::activeWindow(), &clock) << "the keyboard stays with the window";
        clock.AttachClock(0, 0, nullptr, false);
        EXPECT_EQ(clock.y(), -10000) << round;
    }
}

TEST(ClockWindow, LocalOrUtcOnAFixedInstantAndAWindowThatGoesFirst)
{
    qputenv("TZ", "Asia/Tokyo");
    // The C library takes over a changed TZ with this call. Tokyo is nine hours ahead of UTC, so
    // 3:04:05 reads 12:04:05 there.
    tzset();
    ClockWindow clock(nullptr);
    // 2026-01-16 03:04:05 UTC
    clock.FixedNow = std::chrono::system_clock::time_point(std::chrono::seconds(1768532645));
    auto input = std::make_unique<QWidget>();
    clock.AttachClock(500, 100, input.get(), true);
    EXPECT_EQ(clock.Label1->text(), QStringLiteral(" 3:04:05"));
    clock.AttachClock(500, 100, input.get(), false);
    EXPECT_EQ(clock.Label1->text(), QStringLiteral("12:04:05"));
    // The window goes while the clock is still attached. Attached turns null by itself, and the
    // two handlers called next must cope with that.
    input.reset();
    EXPECT_TRUE(clock.Attached.isNull());
    clock.FormActivate(); // nothing to give the focus back to
    clock.Timer1Timer();
    EXPECT_EQ(clock.Label1->text(), QStringLiteral("12:04:05"));
    qunsetenv("TZ");
    tzset();
}

} // namespace

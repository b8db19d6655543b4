// Stored window frames kept on a screen, and a window placed by its frame
// saves the same rectangle it was given.
#include "platform/FramePlacement.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

TEST(FramePlacement, FramesAreKeptInsideTheScreen)
{
    const QRect screen(0, 0, 1024, 768), right(1024, 0, 1280, 1024);
    const struct {
        QRect frame, screen, expected;
        const char* why;
    } rows[] = {
        {{100, 100, 400, 300}, screen, {100, 100, 400, 300}, "inside stays"},
        {{-4, -20, 661, 300}, screen, {-4, 0, 661, 300}, "title bar above the top"},
        {{900, 700, 400, 300}, screen, {900, 700, 400, 300}, "partly beyond the right and bottom stays"},
        {{1000, 760, 400, 300}, screen, {924, 728, 400, 300}, "too little left on the screen"},
        {{-500, 50, 400, 300}, screen, {-300, 50, 400, 300}, "too far left"},
        {{50, 50, 3000, 2000}, screen, {50, 50, 3000, 2000}, "larger than the screen keeps its size"},
        {{1100, -30, 400, 300}, right, {1100, 0, 400, 300}, "a second screen's own top"},
        {{1000, 10, 60, 30}, screen, {964, 10, 60, 30}, "a small window wholly"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(FrameOnScreen(r.frame, r.screen), r.expected) << r.why;
}

TEST(FramePlacement, ANeverShownWindowStoresWhatItWasGiven)
{
    QWidget w;
    PlaceFrame(&w, 20, 30, 300, 200);
    EXPECT_EQ(StoredFrame(&w), QRect(20, 30, 300, 200));
    // Position only: the size stays the window's own.
    QWidget v;
    v.resize(150, 100);
    PlaceFrame(&v, 40, 50);
    EXPECT_EQ(StoredFrame(&v).topLeft(), QPoint(40, 50));
    EXPECT_EQ(v.size(), QSize(150, 100));
    // Twice round: the same rectangle.
    const QRect once = StoredFrame(&w);
    PlaceFrame(&w, once);
    EXPECT_EQ(StoredFrame(&w), once);
}

} // namespace

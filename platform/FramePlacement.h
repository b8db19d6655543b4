#pragma once
// Stored window placements are the outer frame's rectangle, as the operator
// sees the window: restored and saved in that one geometry, and kept on a
// screen, so that no window creeps at each start or opens with its title
// bar above the screen.
#include <QRect>

class QWidget;

namespace nubrix {

// frame moved so that its title bar lies on screen: never above its top,
// and at least 100 pixels of it across and 40 down on the screen.
QRect FrameOnScreen(const QRect& frame, const QRect& screen);

// Places a top-level window by its frame rectangle; a frame without a size
// (width or height 0 or less) moves the window only. The rectangle is kept
// on the screen that holds most of it. The window manager's decoration is
// known only once the window is shown: until then the frame's size is
// estimated, and the first show puts the frame exactly where it was asked.
// A window stored with its title bar above the screen comes back below it.
void PlaceFrame(QWidget* window, const QRect& frame);
inline void PlaceFrame(QWidget* window, int left, int top, int width = 0, int height = 0)
{
    PlaceFrame(window, QRect(left, top, width, height));
}

// The frame rectangle to store: the one asked for while the window has not
// been shown since, else the frame as it is.
QRect StoredFrame(const QWidget* window);

} // namespace nubrix

#pragma once
// Flashing a window to draw the operator's eye (caption and taskbar entry).
#include <functional>

class QWidget;

namespace nubrix {

// Asks the desktop to flash window count times, intervalMs apart; the
// desktop decides how (QApplication::alert).
void FlashWindow(QWidget* window, int count, int intervalMs);

// Tests put a recorder here; while set it takes every call instead.
std::function<void(QWidget*, int, int)>& FlashWindowSeam();

} // namespace nubrix

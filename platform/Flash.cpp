// Window flash over the desktop's attention request.
#include "platform/Flash.h"

#include <QApplication>
#include <QWidget>

namespace nubrix {

std::function<void(QWidget*, int, int)>& FlashWindowSeam()
{
    static std::function<void(QWidget*, int, int)> seam;
    return seam;
}

void FlashWindow(QWidget* window, int count, int intervalMs)
{
    if (!window || count <= 0)
        return;
    if (auto& seam = FlashWindowSeam()) {
        seam(window, count, intervalMs);
        return;
    }
    // The desktop flashes until the window is active or the time runs out.
    QApplication::alert(window->window(), count * intervalMs);
}

} // namespace nubrix

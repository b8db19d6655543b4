#pragma once
// ClockWindow: the small clock that rides on the caption of the active input
// window, in local time or UTC as that window shows its times.
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QTimer;

namespace nubrix {

class IniAccess;

class ClockWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultX = 139, kDefaultY = 0;

    explicit ClockWindow(IniAccess* mainIni, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* Popup1 = nullptr;
    int OffsetX = kDefaultX; // from the right end of the window's client area, leftwards
    int OffsetY = kDefaultY; // from its top
    int Kind = 0; // 0 local time, 100 UTC
    QString LastText;
    QPointer<QWidget> Attached; // the window may go first
    // Replaces the clock (tests).
    std::optional<std::chrono::system_clock::time_point> FixedNow;

    // x: the window's left plus its client width; y: its top. Without a
    // window the clock goes out of sight and stops.
    void AttachClock(int x, int y, QWidget* window, bool utc);
    void FormShow();
    void Timer1Timer();
    void FormActivate();
    void N1Click(int tag);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    IniAccess* ini_;
};

// The one clock while it exists.
extern ClockWindow* TheClockWindow;

} // namespace nubrix

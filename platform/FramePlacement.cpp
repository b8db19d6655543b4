#include "platform/FramePlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace nubrix {

namespace {

constexpr const char* kAsked = "nubrixAskedFrame";
constexpr const char* kPlaced = "nubrixPlacedClient";
constexpr const char* kMargins = "nubrixFrameMargins";
constexpr int kKeepWidth = 100, kKeepHeight = 40;
// A loaded machine may answer a move late, after the next event came: a few
// more tries than one placement needs.
constexpr int kTries = 8;
constexpr int kSettleMs = 400;

// The decoration last seen on a shown window: the estimate for windows
// placed before their first show (all windows of one manager look alike).
QMargins lastMargins;

bool framed(const QWidget* w)
{
    const QWindow* h = w->windowHandle();
    if (!h || !w->isVisible())
        return false;
    // Between reparenting and placing, a manager's frame can show as
    // borders to the right and below only, the client in its corner.
    const QMargins m = h->frameMargins();
    return m.left() > 0 || m.top() > 0;
}

// A window's own margins once it was framed (kept for when it is hidden
// again), else the estimate.
QMargins marginsOf(const QWidget* w)
{
    if (framed(w)) {
        const QMargins m = w->windowHandle()->frameMargins();
        lastMargins = m;
        const_cast<QWidget*>(w)->setProperty(kMargins,
                                             QVariant::fromValue(QRect(m.left(), m.top(), m.right(), m.bottom())));
        return m;
    }
    const QVariant own = w->property(kMargins);
    if (own.isValid()) {
        const QRect r = own.toRect();
        return QMargins(r.x(), r.y(), r.width(), r.height());
    }
    return lastMargins;
}

// The frame from the window manager's own margins: QWidget's frame
// geometry (and pos(), x(), y()) lag behind them and can still be the
// client's rectangle after the window was framed.
QRect frameOf(const QWidget* w) { return w->geometry().marginsAdded(marginsOf(w)); }

QRect screenFor(const QRect& frame)
{
    QScreen* best = QGuiApplication::primaryScreen();
    int bestArea = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect in = s->availableGeometry().intersected(frame);
        const int area = in.isEmpty() ? 0 : in.width() * in.height();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best ? best->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Where the frame goes: the rectangle asked for (with the window's own
// size when none was asked), kept on its screen.
QRect target(const QWidget* w, const QRect& asked)
{
    const QSize own = frameOf(w).size();
    const QRect r(asked.topLeft(), asked.width() > 0 && asked.height() > 0 ? asked.size() : own);
    return FrameOnScreen(r, screenFor(r));
}

void apply(QWidget* w, const QRect& frame, bool withSize)
{
    const QMargins m = marginsOf(w);
    if (withSize)
        w->setGeometry(frame.marginsRemoved(m));
    else
        w->setGeometry(QRect(frame.topLeft() + QPoint(m.left(), m.top()), w->geometry().size()));
    w->setProperty(kPlaced, w->geometry());
}

// Puts the frame where it was asked once the window manager has framed
// the window (a few tries: a window may refuse a size); then it stops.
class FrameFixer : public QObject {
public:
    explicit FrameFixer(QWidget* w) : QObject(w), w_(w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        // The frame comes with no event of its own: the first paint after
        // the window was mapped is the first moment it is known.
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate: break;
        default: return false;
        }
        if (!framed(w_))
            return false;
        // Moved elsewhere by someone else while the frame settles: theirs
        // to keep. (The manager's late answer to an earlier move may put it
        // back where it was placed: that is checked again.)
        if (settling_ && !wherePlaced() && !right())
            finish();
        else
            check();
        return false;
    }
    void finish()
    {
        w_->setProperty(kAsked, QVariant());
        w_->setProperty(kPlaced, QVariant());
        w_->removeEventFilter(this);
        deleteLater();
    }

private:
    // As the last placement left it: not moved, resized or maximized since.
    bool wherePlaced() const
    {
        return w_->geometry() == w_->property(kPlaced).toRect() &&
               !(w_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    }
    bool right() const
    {
        const QRect asked = w_->property(kAsked).toRect();
        const QRect t = target(w_, asked), now = frameOf(w_);
        return now.topLeft() == t.topLeft() && (asked.width() <= 0 || asked.height() <= 0 || now.size() == t.size());
    }
    void check()
    {
        const QRect asked = w_->property(kAsked).toRect();
        const QRect t = target(w_, asked);
        const bool withSize = asked.width() > 0 && asked.height() > 0;
        if (right()) {
            // Right, as far as the decoration known now says: a loaded
            // machine may still change the decoration's size (the client
            // then stands where it was put, the frame not), so it is looked
            // at once more a while later.
            if (!settling_) {
                settling_ = true;
                QTimer::singleShot(kSettleMs, this, [this] {
                    settling_ = false;
                    if (!w_->isVisible() || !framed(w_) || right() || !wherePlaced())
                        finish();
                    else
                        check();
                });
            }
            return;
        }
        if (tries_ >= kTries) {
            finish();
            return;
        }
        ++tries_;
        settling_ = false;
        const QRect before = w_->geometry();
        apply(w_, t, withSize);
        // A size the window refuses (its limits) changes nothing, and no
        // event would come to end the tries. A move alone may still wait
        // for the manager, whose answer comes as an event.
        if (withSize && w_->geometry() == before)
            finish();
    }
    QWidget* w_;
    int tries_ = 0;
    bool settling_ = false;
};

} // namespace

QRect FrameOnScreen(const QRect& frame, const QRect& screen)
{
    // The title bar on the screen, and enough of the window beside and
    // below it to take hold of.
    const int keepWidth = std::min(kKeepWidth, frame.width());
    const int keepHeight = std::min(kKeepHeight, frame.height());
    QRect r = frame;
    r.moveLeft(std::clamp(r.left(), screen.left() - r.width() + keepWidth, screen.right() + 1 - keepWidth));
    r.moveTop(std::clamp(r.top(), screen.top(), screen.bottom() + 1 - keepHeight));
    return r;
}

void PlaceFrame(QWidget* window, const QRect& frame)
{
    const bool withSize = frame.width() > 0 && frame.height() > 0;
    apply(window, target(window, frame), withSize);
    const bool fixing = window->property(kAsked).isValid();
    window->setProperty(kAsked, frame);
    if (!fixing)
        new FrameFixer(window);
}

QRect StoredFrame(const QWidget* window)
{
    // Until the window is framed the place asked for is the truth, unless
    // the window was placed elsewhere since.
    const QVariant asked = window->property(kAsked);
    if (asked.isValid() && window->geometry().topLeft() == window->property(kPlaced).toRect().topLeft()) {
        const QRect t = target(window, asked.toRect());
        return QRect(t.topLeft(), frameOf(window).size());
    }
    return frameOf(window);
}

} // namespace nubrix

/*
 * Draws a small frameless time label that rides on another window without taking the keyboard from
 * it. AttachClock is the way in: it records the window and the kind of time, shows the clock if
 * needed, places it and starts the timer whose ticks refresh the label. Showing runs FormShow,
 * which takes the colours and the stored offsets, so the placing has to come after it. The popup
 * menu shifts the clock by changing the same offsets and stores them for later showings.
 */
#include "core/ClockWindow.h"

#include "core/EnvSettings.h"
#include "core/Helpers.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTimer>

namespace nubrix {

ClockWindow* TheClockWindow = nullptr;

ClockWindow::ClockWindow(IniAccess* mainIni, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      ini_(mainIni)
{
    setObjectName(QStringLiteral("ClockF"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    Label1 = new QLabel(QStringLiteral("00:00:00"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Shorter than a second, so a change of second normally shows within 0.4 s; Timer1Timer
    // ignores ticks that bring the same text.
    Timer1->setInterval(400);
    connect(Timer1, &QTimer::timeout, this, &ClockWindow::Timer1Timer);
    Popup1 = new QMenu(this);
    Popup1->setObjectName(QStringLiteral("Popup1"));
    const struct {
        const char* name;
        const char* text;
        int tag;
    } items[] = {{"N1", "少し左へ", 0},
                 {"N2", "少し右へ", 1},
                 {"N3", "少し上へ", 2},
                 {"N4", "少し下へ", 3},
                 {"N5", "初期の位置へ", 10}};
    for (const auto& it : items) {
        QAction* a = Popup1->addAction(QString::fromUtf8(it.text));
        a->setObjectName(QString::fromLatin1(it.name));
        a->setData(it.tag);
        const int tag = it.tag;
        connect(a, &QAction::triggered, this, [this, tag] { N1Click(tag); });
    }
}

void ClockWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void ClockWindow::FormShow()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Active, QPalette::HighlightedText));
    setAutoFillBackground(true);
    setPalette(p);
    Label1->setPalette(p);
    if (ini_) {
        IntListReader r(ini_->ReadString("Config", "Clock", "139,0"));
        OffsetX = r.Next();
        OffsetY = r.Next();
    }
    Label1->adjustSize();
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // The title bar height is the upper limit: with a label of 16, a title bar of 30 gives 18 and
    // one of 15 gives 15.
    const int h = caption > 0 ? std::min(caption, Label1->height() + 2) : Label1->height() + 2;
    setFixedSize(Label1->width() + 8, h);
    Label1->setGeometry(0, 0, width(), h);
}

void ClockWindow::AttachClock(int x, int y, QWidget* window, bool utc)
{
    if (!window) {
        // Moved away rather than hidden: isVisible() stays true, so the next attach skips show()
        // and keeps the offsets in memory.
        move(this->x(), -10000);
        Timer1->stop();
        Attached = nullptr;
        return;
    }
    Attached = window;
    Kind = utc ? 100 : 0;
    // Nothing else shows the clock: it comes with the first window it rides
    // on, and its showing reads the stored offsets.
    if (!isVisible()) {
        show();
        // A platform that activates every window it shows must not leave
        // the keyboard with the clock.
        if (QApplication::activeWindow() == this)
            window->activateWindow();
    }
    // OffsetX counts leftwards: an edge at 1000 with OffsetX 139 puts the clock at 861.
    move(x - OffsetX, y + OffsetY);
    Timer1->start();
    Timer1Timer();
    raise();
}

void ClockWindow::Timer1Timer()
{
    const QString text = fromCp932(NowText(Kind, FixedNow));
    if (text != LastText) {
        LastText = text;
        Label1->setText(text);
    }
}

// Hands activation back after a click; Attached turns null by itself when its window is destroyed.
void ClockWindow::FormActivate()
{
    if (Attached && Attached->isVisible())
        Attached->activateWindow();
}

void ClockWindow::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    FormActivate();
}

void ClockWindow::contextMenuEvent(QContextMenuEvent* event) { Popup1->popup(event->globalPos()); }

void ClockWindow::N1Click(int tag)
{
    switch (tag) {
    case 0:
        ++OffsetX;
        move(x() - 1, y());
        break;
    case 1:
        --OffsetX;
        move(x() + 1, y());
        break;
    case 2:
        --OffsetY;
        move(x(), y() - 1);
        break;
    case 3:
        ++OffsetY;
        move(x(), y() + 1);
        break;
    case 10:
        // Needs the old offsets, so it runs before they are replaced: with the edge at 1000 and
        // OffsetX 150 the clock stands at 850, and 850 + 150 - 139 is 861.
        move(x() + OffsetX - kDefaultX, y() - OffsetY + kDefaultY);
        OffsetX = kDefaultX;
        OffsetY = kDefaultY;
        break;
    default: return;
    }
    if (!ini_)
        return;
    if (tag == 10)
        ini_->WriteOrDelete("Config", "Clock", "");
    else
        ini_->WriteString("Config", "Clock", std::to_string(OffsetX) + "," + std::to_string(OffsetY));
}

} // namespace nubrix

// A frameless, rounded yellow banner centred on the screen.
#include "maintenance/BackupBanner.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace nubrix {

// Builds a fixed 355 by 91 window that has no frame and stays on top, fills it with one yellow
// label and cuts its outline to rounded corners, all in the constructor, so the caller only has to
// show it.
BackupBanner::BackupBanner(QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("BackupBanner"));
    setFixedSize(355, 91);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QLabel(QStringLiteral("バックアップ処理中..."), this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::yellow);
    pal.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(pal);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(27);
    panel->setFont(font);
    layout->addWidget(panel);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, 355, 91), 16, 16);
    // The mask repeats the fixed size set above; if only one of the two changed, the banner would
    // be clipped or lose the rounding at its right and bottom.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace nubrix

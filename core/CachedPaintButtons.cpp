// Push buttons and check boxes that keep their last picture.
#include "core/CachedPaintButtons.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <utility>

namespace nubrix {

// Covers what the drawing in Paint depends on. A further property that changes the look must be
// added to Key, filled in Paint and compared here, or an outdated picture stays on screen.
bool ButtonPicture::Key::operator==(const Key& o) const
{
    return Element == o.Element && Style == o.Style && State == o.State && Features == o.Features &&
           Direction == o.Direction && Rect == o.Rect && IconSize == o.IconSize && Palette == o.Palette &&
           Icon == o.Icon && Scale == o.Scale && Text == o.Text && Font == o.Font;
}

// Two pictures are kept, so a button that goes back and forth between two looks, such as plain and
// hovered, is drawn by the style once for each and then only copied.
void ButtonPicture::Paint(QWidget& widget, int element, const QStyleOptionButton& option)
{
    Key key;
    key.Element = element;
    key.Style = widget.style();
    key.State = int(option.state);
    key.Features = int(option.features);
    key.Direction = int(option.direction);
    key.Rect = option.rect;
    key.IconSize = option.iconSize;
    key.Palette = option.palette;
    key.Icon = option.icon.isNull() ? 0 : option.icon.cacheKey();
    key.Scale = widget.devicePixelRatioF();
    key.Font = widget.font();
    key.Text = option.text;
    if (!kept_[1].Picture.isNull() && kept_[1].For == key)
        std::swap(kept_[0], kept_[1]);
    if (kept_[0].Picture.isNull() || !(kept_[0].For == key)) {
        // On a miss the front picture moves to the second place, and the one unused for longer
        // comes forward to be overwritten.
        std::swap(kept_[0], kept_[1]);
        const QSize size = option.rect.size();
        // Sized in device pixels: 80 by 24 at a scale of 1.5 gives 120 by 36, which keeps the copy
        // sharp.
        QPixmap picture((QSizeF(size) * key.Scale).toSize());
        picture.setDevicePixelRatio(key.Scale);
        picture.fill(Qt::transparent);
        if (!size.isEmpty()) {
            // What a painter opened on the widget itself starts with.
            QPainter p(&picture);
            p.setFont(widget.font());
            p.setPen(option.palette.color(widget.foregroundRole()));
            p.setBrush(option.palette.brush(widget.backgroundRole()));
            QStyleOptionButton at = option;
            // The picture has its own origin, so the option's offset is removed here and applied
            // again by drawPixmap.
            at.rect.moveTopLeft(QPoint(0, 0));
            widget.style()->drawControl(QStyle::ControlElement(element), &at, &p, &widget);
        }
        kept_[0] = Kept{std::move(key), std::move(picture)};
        ++draws_;
    }
    QPainter p(&widget);
    p.drawPixmap(option.rect.topLeft(), kept_[0].Picture);
}

CachedPushButton::CachedPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void CachedPushButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    picture_.Paint(*this, QStyle::CE_PushButton, option);
}

CachedCheckBox::CachedCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void CachedCheckBox::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    picture_.Paint(*this, QStyle::CE_CheckBox, option);
}

} // namespace nubrix

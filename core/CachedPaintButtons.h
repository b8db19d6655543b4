#pragma once
// Push buttons and check boxes that keep their last picture: a window full
// of them repaints without laying out and shaping every caption again.
#include <QCheckBox>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <array>

class QStyle;
class QStyleOptionButton;

namespace nubrix {

// The pictures of a button drawn by the style, kept until anything the
// style reads from its option (state, caption, icon, size, palette, font,
// scale) or the style itself changes. The last two are kept: a button goes
// back and forth between two looks (window active or not, pressed or not).
class ButtonPicture {
public:
    // Draws element for option on the widget's painter, from a kept
    // picture when one was drawn for the same option.
    void Paint(QWidget& widget, int element, const QStyleOptionButton& option);
    // How many times the style drew since the start (for tests).
    int Draws() const { return draws_; }

private:
    struct Key {
        int Element = -1;
        const QStyle* Style = nullptr;
        int State = 0, Features = 0, Direction = 0;
        QRect Rect;
        QSize IconSize;
        QPalette Palette; // by value: a palette set again with the same colours is the same look
        qint64 Icon = 0;
        qreal Scale = 0;
        QFont Font;
        QString Text;
        bool operator==(const Key& o) const;
    };
    struct Kept {
        Key For;
        QPixmap Picture;
    };
    std::array<Kept, 2> kept_; // [0] the last one drawn
    int draws_ = 0;
};

class CachedPushButton : public QPushButton {
    Q_OBJECT
public:
    CachedPushButton(const QString& text, QWidget* parent);
    const ButtonPicture& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ButtonPicture picture_;
};

class CachedCheckBox : public QCheckBox {
    Q_OBJECT
public:
    CachedCheckBox(const QString& text, QWidget* parent);
    const ButtonPicture& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ButtonPicture picture_;
};

} // namespace nubrix

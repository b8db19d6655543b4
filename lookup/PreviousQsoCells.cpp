// The previous-QSO list's cell painting.
#include "lookup/PreviousQsoCells.h"

#include <QPainter>

namespace nubrix {

// Paints list cells from texts laid out in advance. paint fills the background, picks the pen and
// asks laidOut for the text, which is prepared once and kept in texts_. The returned reference
// points into that hash, so it must be used before the next laidOut call.
const QStaticText& PrevQsoCellPainter::laidOut(const QString& text, const QFont& font) const
{
    // A layout fits one font only, so another font empties the store just as a full one does.
    if (font != font_ || texts_.size() >= kMaxTexts) {
        texts_.clear();
        font_ = font;
    }
    auto it = texts_.find(text);
    if (it == texts_.end()) {
        QStaticText st(text);
        // Keeps text with angle brackets from being read as markup.
        st.setTextFormat(Qt::PlainText);
        st.setPerformanceHint(QStaticText::AggressiveCaching);
        st.prepare(QTransform(), font);
        it = texts_.insert(text, st);
    }
    return *it;
}

void PrevQsoCellPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    } else if (const QVariant bg = index.data(Qt::BackgroundRole); bg.canConvert<QColor>()) {
        painter->fillRect(option.rect, bg.value<QColor>());
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    QColor pen = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // A selected cell keeps the highlight colours.
    if (!selected)
        if (const QVariant fg = index.data(Qt::ForegroundRole); fg.canConvert<QColor>())
            pen = fg.value<QColor>();
    const QStaticText& st = laidOut(text, option.font);
    const QRect r = option.rect.adjusted(2, 0, -2, 0);
    painter->save();
    painter->setClipRect(r);
    painter->setFont(option.font);
    painter->setPen(pen);
    // Centres vertically: 14 pixels of text in a 20 pixel cell start 3 down.
    painter->drawStaticText(QPointF(r.left(), r.top() + (r.height() - st.size().height()) / 2), st);
    painter->restore();
}

} // namespace nubrix

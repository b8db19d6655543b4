#pragma once
// How the previous-QSO list paints its cells: plain one-line texts, clipped
// to the cell, each text laid out once and kept for the next paints.
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace nubrix {

class PrevQsoCellPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Texts laid out and kept; the store starts again above kMaxTexts.
    static constexpr int kMaxTexts = 8192;
    int KeptTexts() const { return int(texts_.size()); }

private:
    const QStaticText& laidOut(const QString& text, const QFont& font) const;
    mutable QHash<QString, QStaticText> texts_;
    mutable QFont font_;
};

} // namespace nubrix

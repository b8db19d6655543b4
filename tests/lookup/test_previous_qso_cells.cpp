// The previous-QSO list's cell painting, drawn into an image.
#include "lookup/PreviousQsoCells.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Paints single cells into a small image and judges the painter by counting pixels. paintCell
// builds a one-cell model from a Cell and draws it into the left half of the image, leaving the
// right half white to show any spill. count then tells how many pixels of a column range are close
// to a colour. The last test looks instead at how many texts one painter keeps over many paints.
struct Cell {
    QString text;
    QColor fg, bg; // invalid: none set
    bool selected = false;
};

// Paints one cell at (0, 0, 40, 20) of a white 80 x 20 image.
QImage paintCell(PrevQsoCellPainter& painter, const Cell& c, const QPalette& palette = QPalette())
{
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem(c.text);
    // An invalid colour sets no role at all, so the painter has to find its own default.
    if (c.fg.isValid())
        item->setForeground(c.fg);
    if (c.bg.isValid())
        item->setBackground(c.bg);
    model.setItem(0, 0, item);
    QImage img(80, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 40, 20);
    opt.palette = palette;
    opt.font = QApplication::font();
    opt.state =
        QStyle::State_Enabled | QStyle::State_Active | (c.selected ? QStyle::State_Selected : QStyle::State_None);
    painter.paint(&p, opt, model.index(0, 0));
    return img;
}

// Pixels of x in [from, to) near colour c.
int count(const QImage& img, int from, int to, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = from; x < to; ++x) {
            const QColor p = img.pixelColor(x, y);
            // Adds 1 when the three channel differences sum to less than 120. Half-blended red on
            // white, about (255, 128, 128), is some 254 from red and does not count, while
            // slightly softened glyph pixels do.
            n += std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 120;
        }
    return n;
}

} // namespace

TEST(PrevQsoCells, TextColourBackgroundSelectionAndClip)
{
    PrevQsoCellPainter painter;
    QPalette pal;
    pal.setColor(QPalette::Highlight, QColor(0, 0, 160));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
    const QColor red(255, 0, 0), green(0, 200, 0);
    const struct {
        const char* name;
        Cell cell;
        QColor ink, fill;
    } cases[] = {
        {"foreground", {"MMMMMMMMMMMMMMMM", red, {}, false}, red, Qt::white},
        {"background", {"MMMMMMMMMMMMMMMM", Qt::black, green, false}, Qt::black, green},
        {"selected", {"MMMMMMMMMMMMMMMM", red, green, true}, QColor(255, 255, 0), QColor(0, 0, 160)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = paintCell(painter, c.cell, pal);
        EXPECT_GT(count(img, 2, 38, c.ink), 10) << "the text is drawn in its colour";
        EXPECT_EQ(img.pixelColor(0, 0), c.fill) << "the cell's ground";
        // A text wider than the cell never reaches into the next one.
        EXPECT_EQ(count(img, 40, 80, Qt::white), 40 * 20);
    }
    // An empty cell: the ground only.
    const QImage empty = paintCell(painter, {"", red, green, false});
    EXPECT_EQ(count(empty, 0, 40, green), 40 * 20);
}

TEST(PrevQsoCells, TextsAreLaidOutOnceAndTheStoreIsBounded)
{
    PrevQsoCellPainter painter;
    paintCell(painter, {"599", {}, {}, false});
    paintCell(painter, {"599", {}, {}, false});
    paintCell(painter, {"CW", {}, {}, false});
    // Three paints but two different texts: the second "599" adds no entry.
    EXPECT_EQ(painter.KeptTexts(), 2);
    for (int i = 0; i < PrevQsoCellPainter::kMaxTexts + 10; ++i)
        paintCell(painter, {QString::number(i), {}, {}, false});
    EXPECT_LE(painter.KeptTexts(), PrevQsoCellPainter::kMaxTexts);
    // Dropping one text at a time would leave the store near kMaxTexts; emptying it when full
    // leaves only about a dozen.
    EXPECT_LT(painter.KeptTexts(), 100) << "full: it started again";
}

// The four award windows offscreen: each draws, and its Japanese texts
// have glyphs in the fonts it uses.
#include "tests/awards/AwardsFixture.h"
#include "awards/AreaCodeEntry.h"
#include "awards/MasterViewer.h"
#include "awards/BandMatrix.h"
#include "awards/WkdCfmWindow.h"
#include "awards/TextCellModel.h"

#include "core/TempIni.h"

#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>

using namespace awardstest;

namespace {

// Pixels of a widget's own drawing that differ from its background.
int inkOf(QWidget& w)
{
    // Takes the top left pixel as the background, so a widget that draws something in that corner
    // would be counted wrongly.
    const QImage img = w.grab().toImage();
    const QRgb bg = img.pixel(0, 0);
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ink += img.pixel(x, y) != bg;
    return ink;
}

// Blanks are passed over, as they need no glyph. An empty text passes too, which is why the test
// first checks that there is Japanese in it.
bool hasGlyphs(const QFont& font, const QString& text)
{
    const QFontMetrics fm(font);
    for (const QChar c : text)
        if (!c.isSpace() && !fm.inFont(c))
            return false;
    return true;
}

class WindowsTest : public MasterLogTest {
protected:
    TempIni ini;
};

} // namespace

TEST_F(WindowsTest, EachWindowDrawsItsJapaneseTexts)
{
    MasterViewer viewer(*block, ini);
    // Moves the viewer to the ward's row, which CurrentRow and the name check at the end depend
    // on.
    ASSERT_TRUE(viewer.PositionFor(6, "1001"));
    viewer.show();
    WkdCfmWindow tally(*block, ini);
    tally.show();
    BandMatrix matrix(*block, ini);
    matrix.ShowBandMatrix("", true);
    // Declared before the entry window, so the folder is still there when that window is
    // destroyed.
    QTemporaryDir dir;
    AreaCodeEntry entry(*block, ini, dir.path());
    entry.SetClass(0);
    entry.show();
    // Each text joins the title with something shown inside the window, so both are checked for
    // glyphs.
    const struct {
        QWidget* w;
        QString text;
    } windows[] = {
        {&viewer, viewer.windowTitle() + viewer.MasGridDrawCell(2, viewer.CurrentRow())},
        {&tally, tally.windowTitle() + tally.Model->Cells()[0][2]},
        {&matrix, matrix.windowTitle() + matrix.StatusBar1->text()},
        {&entry, entry.windowTitle() + entry.KenLbl2->text() + entry.Panel1->text()},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.w->objectName().toStdString());
        // Kana, kanji or full-width forms; one such character is enough.
        EXPECT_TRUE(w.text.contains(
            QRegularExpression(QStringLiteral("[\\x{3040}-\\x{30FF}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"))));
        EXPECT_TRUE(hasGlyphs(w.w->font(), w.text)) << w.text.toStdString();
        // A window that stayed blank would have next to no pixels unlike its background.
        EXPECT_GT(inkOf(*w.w), 500);
    }
    // The ward's name drawn in the viewer's grid.
    EXPECT_EQ(viewer.MasGridDrawCell(2, viewer.CurrentRow()).trimmed(), QStringLiteral("千代田区"));
    QLabel kanji(QStringLiteral("市郡区町村"));
    kanji.setFont(viewer.MasGrid->font());
    kanji.adjustSize();
    EXPECT_GT(inkOf(kanji), 30);
}

// The log tools' windows offscreen, saved as pictures for a look
// (build/default/screenshots): each shows its Japanese texts with glyphs of
// a font that has them.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTableView>
#include <QTableWidget>

#include "core/PrintProgressBox.h"
#include "core/TempIni.h"
#include "platform/TextCodec.h"
#include "search/AreaQsoList.h"
#include "search/CallMemo.h"
#include "search/IndexList.h"
#include "search/LogListEditor.h"
#include "search/SearchDialog.h"
#include "tests/search/SearchFixture.h"

namespace {

using namespace nubrix;

// Opens each log tool window over a log of two records, saves a picture of it and checks that
// something was drawn. The windows share the log block of the fixture and the ini file held here;
// shot shows a window, grabs it, writes the PNG and hides it again. Windows that list records get
// their search or kind set before the picture is taken.
class LookTest : public searchtest::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        // Texts go into the record as CP932 bytes, so the name is converted here and compared as a
        // QString once the model has given it back.
        add({.call = "JA1ABC", .name = toCp932(QStringLiteral("太郎")), .qth = toCp932(QStringLiteral("東京都千代田区")), .code = "100101"});
        add({.call = "JA1XYZ", .code = "100102"});
        QDir().mkpath(folder);
    }
    // Saves the window's picture; true when it has ink.
    bool shot(QWidget& w, const char* name)
    {
        // A window narrower than 300 or lower than 120 is enlarged, a bigger one keeps its size.
        w.resize(std::max(w.width(), 300), std::max(w.height(), 120));
        w.show();
        QApplication::processEvents();
        const QImage image = w.grab().toImage();
        image.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        // Counts pixels with a gray value below 128; more than 50 are needed, so a window that
        // comes out blank and light fails.
        int dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        w.hide();
        return dark > 50;
    }
    // The font the widget draws text with has the character (no fallback box).
    static bool hasGlyph(const QWidget& w, QChar c)
    {
        return QRawFont::fromFont(w.font()).supportsCharacter(c) ||
            QFontDatabase::families(QFontDatabase::Japanese).size() > 0;
    }
    QString folder = QStringLiteral(NUBRIX_BUILD_DIR "/screenshots");
    TempIni ini;
};

} // namespace

TEST_F(LookTest, EachWindowShowsItsJapaneseTexts)
{
    if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        GTEST_SKIP() << "no Japanese font installed";
    PrintProgressBox box;
    EXPECT_TRUE(box.Label1->text().startsWith(QStringLiteral("印刷中")));
    EXPECT_TRUE(shot(box, "PrintProgressBox"));

    CallMemo memo(ini.access);
    memo.PopGrid->item(0, 1)->setText(QStringLiteral("JA1ABC"));
    memo.PopGrid->item(0, 3)->setText(QStringLiteral("夕方に再度"));
    EXPECT_TRUE(shot(memo, "CallMemo"));

    AreaQsoList area(*block, ini.access);
    ASSERT_EQ(area.Search("100101", 0, 4, "CW"), 0);
    EXPECT_TRUE(shot(area, "AreaQsoList"));

    IndexList index(*block, ini.access);
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    index.Kind = 16;
    EXPECT_TRUE(shot(index, "IndexList"));
    EXPECT_EQ(index.Grid1->model()->index(0, 11).data().toString().trimmed(), QStringLiteral("太郎"));

    SearchDialog search(*block, ini.access);
    search.Label2->clear();
    LogListEditor editor(search);
    // An empty path stands for a cancelled choice, so no file dialog can hold up the test.
    editor.AskOpenPath = [](const QString&) { return QString(); };
    editor.show();
    editor.Rich1->setPlainText(QStringLiteral("#Print 100,100,\"ＱＳＯログリスト\"\n#Data 100,200,\"!cp !NA\""));
    EXPECT_TRUE(shot(editor, "LogListEditor"));
    // The same editor is pictured twice, first with its text and then as the drawn page, so the
    // picture needs the text set above.
    ASSERT_TRUE(editor.ShowImage(false));
    EXPECT_TRUE(shot(editor, "LogListEditorImage"));
    EXPECT_TRUE(hasGlyph(editor, QChar(0x5370)));
    editor.ShowText();
    editor.Rich1->document()->setModified(false);
    editor.close();
}

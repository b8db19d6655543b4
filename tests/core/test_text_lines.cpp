/*
 * Checks that TextLines splits text into lines, joins them with CR LF, and saves and reloads them
 * with their bytes unchanged. Saving runs inside watchBox, which records whether a message box
 * appeared, because SaveToFile reports a failure to the user itself and returns false.
 */
#include "core/TextLines.h"
#include "test_settings_store_box.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nubrix;

TEST(TextLines, TextSplitsAtEveryLineBreak)
{
    // CR LF, LF and a lone CR each end a line. A final break adds no further line, so a single CR
    // LF gives one empty line, not two.
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r\n\r\nc", {"a", "b", "", "c"}},
        {"", {}},
        {"\r\n", {""}},
        {"\x83\x5c\n", {"\x83\x5c"}}, // CP932 bytes pass unchanged
    };
    for (const auto& c : cases) {
        TextLines list;
        list.SetText(c.text);
        EXPECT_EQ(list.Lines(), c.lines) << c.text;
    }
    TextLines list;
    list.Add("a");
    list.Add("");
    list.Insert(0, "z");
    // CR LF follows the last line too, so an empty last line survives being split again.
    EXPECT_EQ(list.Text(), "z\r\na\r\n\r\n");
    EXPECT_EQ(list.IndexOf("a"), 1);
    list.Delete(1);
    list.Delete(7); // out of range: nothing
    EXPECT_EQ(list.Text(), "z\r\n\r\n");
}

TEST(TextLines, SaveWritesCrLfAndLoadReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    TextLines list;
    list.Add("\x93\xfa\x96\x7b");
    list.Add("x");
    const SeenBox box = watchBox([&] { EXPECT_TRUE(list.SaveToFile(path)); });
    EXPECT_FALSE(box.shown);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x93\xfa\x96\x7b\r\nx\r\n"));

    TextLines back;
    EXPECT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Lines(), list.Lines());
    // back still holds two lines here; a failed load empties it.
    EXPECT_FALSE(back.LoadFromFile(dir.filePath("none")));
    EXPECT_TRUE(back.Empty());
}

TEST(TextLines, SaveFailureIsReportedNotRaised)
{
    QTemporaryDir dir;
    // The parent folders do not exist, so the file cannot be created.
    const QString path = dir.filePath("no/such/folder.txt");
    TextLines list;
    list.Add("x");
    // Starts as true so that false can only come from SaveToFile.
    bool result = true;
    const SeenBox box = watchBox([&] { result = list.SaveToFile(path); });
    EXPECT_FALSE(result);
    ASSERT_TRUE(box.shown);
    EXPECT_EQ(box.text, QStringLiteral("以下のファイルが書き込めません！\n\n") + path);
    EXPECT_EQ(box.title, QStringLiteral("Vemox NUBRIX/Win"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
}

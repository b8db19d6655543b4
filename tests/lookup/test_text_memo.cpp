// The text memos: the file a key names, plain and RTF memos read back by
// our reader and by unrtf, and the close query's outcomes on disk.
#include "core/EnvSettings.h"
#include "engine/EngineFixture.h"
#include "lookup/TextMemo.h"
#include "lookup/TextMemoRules.h"
#include "platform/TextCodec.h"
#include "support/BoxAnswerer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace nubrix;

namespace {

// Reads raw bytes with no text translation, so CR LF pairs and invalid CP932 reach the comparisons
// unchanged. A path that cannot be opened, whether absent or a folder, gives "<missing>", which
// keeps it apart from an empty file's "".
std::string readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), std::size_t(b.size()));
}

// Replaces the file's whole content. The bytes are on disk at return because the QFile closes as
// it leaves scope. A failed ASSERT_TRUE leaves only this helper, so the calling test goes on after
// the failure is recorded.
void writeBytes(const QString& path, const std::string& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
}

} // namespace

TEST(TextMemoRules, KeysNameFilesOnlyInsideTheFolder)
{
    QTemporaryDir tmp;
    const QString folder = tmp.path();
    // Trailing blanks go and both slashes become dashes, so "../x" turns into the harmless name
    // "..-x.txt" inside the folder, while "." and ".." name nothing. The control-character key is
    // written as two literals because a hex escape would otherwise take the following "1" as one
    // more digit.
    struct Case {
        std::string key;
        const char* file; // "" = no file
    } cases[] = {
        {"JA1ABC", "JA1ABC.txt"},
        {"JA1ABC/3   ", "JA1ABC-3.txt"},
        {"ABC", "ABC.txt"},
        {"../x", "..-x.txt"},
        {"a\\b", "a-b.txt"},
        {"/", "-.txt"},
        {".", ""},
        {"..", ""},
        {"   ", ""},
        {"JA\x01" "1", ""},
        {"\x95\x5c", "\xe8\xa1\xa8.txt"}, // a kanji whose trail byte is '\'
    };
    for (const Case& c : cases) {
        const QString path = MemoFilePath(folder, c.key);
        if (!*c.file) {
            EXPECT_TRUE(path.isEmpty()) << c.key;
        } else {
            // The expected names are UTF-8 while the keys are CP932 bytes. For the kanji key this
            // catches a replacement made byte by byte, which would turn its second byte 5C into a
            // dash and split the character.
            EXPECT_EQ(path, folder + QLatin1Char('/') + QString::fromUtf8(c.file)) << c.key;
        }
    }
    // Without a folder even a good key has no path.
    EXPECT_TRUE(MemoFilePath(QString(), "JA1ABC").isEmpty());
    // A missing name falls back to a case-insensitive match.
    writeBytes(folder + QStringLiteral("/ja1xyz.txt"), "x");
    EXPECT_EQ(ExistingMemoPath(folder + QStringLiteral("/JA1XYZ.txt")), folder + QStringLiteral("/ja1xyz.txt"));
    // With no match in any case the asked path comes back unchanged, so a new memo gets the name
    // as typed.
    EXPECT_EQ(ExistingMemoPath(folder + QStringLiteral("/JA1NEW.txt")), folder + QStringLiteral("/JA1NEW.txt"));
    // A digit matters as well as length: "J1A" and "ABC" both have three characters, but only the
    // first may start a memo. The last key has digits and is refused at 21 characters.
    for (const auto& [key, may] : std::vector<std::pair<std::string, bool>>{
             {"JA1ABC", true}, {"1001", true}, {"J1A", true}, {"ABC", false}, {"123456789012345678901", false}}) {
        EXPECT_EQ(MayStartMemo(key), may) << key;
    }
}

TEST(TextMemoRules, PlainMemosAreCp932Lines)
{
    // CR LF and a lone LF both become one LF in the editor's text, and writing turns each LF into
    // CR LF. No line end is added after a last line that has none.
    EXPECT_EQ(ReadPlainMemo("a\r\nb\nc"), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(ReadPlainMemo("\x93\xfa\x96\x7b\r\n"), QStringLiteral("日本\n"));
    EXPECT_EQ(WritePlainMemo(QStringLiteral("日本\nb")), "\x93\xfa\x96\x7b\r\nb");
    EXPECT_EQ(UnencodableChars(QStringLiteral("日本 abc")), QString());
    // Each character is reported once, in order of first appearance: 한 occurs twice in the input
    // and once in the result. The emoji takes two UTF-16 units and must come back as a whole pair.
    EXPECT_EQ(UnencodableChars(QStringLiteral("a한b😀c한")), QStringLiteral("한😀"));
}

namespace {

// A document with each tool-bar style, kanji and a character CP932 lacks.
void styledDocument(QTextDocument& doc)
{
    QTextCursor c(&doc);
    QTextCharFormat f;
    // Each call starts from an empty format, so a style set for one run cannot carry over into the
    // next, and differing formats keep the runs apart as separate fragments.
    const auto put = [&](const QString& t, const std::function<void(QTextCharFormat&)>& set) {
        QTextCharFormat g;
        set(g);
        c.insertText(t, g);
    };
    put(QStringLiteral("plain "), [](QTextCharFormat&) {});
    put(QStringLiteral("bold "), [](QTextCharFormat& g) { g.setFontWeight(QFont::Bold); });
    put(QStringLiteral("italic "), [](QTextCharFormat& g) { g.setFontItalic(true); });
    put(QStringLiteral("under "), [](QTextCharFormat& g) { g.setFontUnderline(true); });
    put(QStringLiteral("strike "), [](QTextCharFormat& g) { g.setFontStrikeOut(true); });
    // Braces and the backslash are RTF's own syntax, so this run survives only if the writer
    // escapes them.
    put(QStringLiteral("red{}\\"), [](QTextCharFormat& g) { g.setForeground(QColor(255, 0, 0)); });
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    // The new block carries the centring, so the first paragraph keeps its own alignment.
    c.insertBlock(centre);
    put(QStringLiteral("日本語 한 big"), [](QTextCharFormat& g) { g.setFontPointSize(20); });
}

// Font size is not a member, so the round-trip test checks it on its own.
struct Run {
    QString text;
    bool bold, italic, underline, strike;
    QColor color;
    bool operator==(const Run& o) const
    {
        return text == o.text && bold == o.bold && italic == o.italic && underline == o.underline &&
            strike == o.strike && color == o.color;
    }
};

// Flattens a document into its fragments, each a stretch of text with one format. Block borders
// leave no trace in the result, so two documents with equal runs may still break lines
// differently; callers compare the plain text as well.
std::vector<Run> runs(const QTextDocument& doc)
{
    std::vector<Run> r;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // An unset foreground is stored as an invalid QColor. Asking the format directly would
            // give the default brush's black, and text without a colour would then equal text made
            // black on purpose.
            r.push_back({it.fragment().text(), f.fontWeight() > QFont::Normal, f.fontItalic(), f.fontUnderline(),
                         f.fontStrikeOut(),
                         f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor()});
        }
    return r;
}

} // namespace

TEST(TextMemoRules, RtfKeepsTheToolBarStylesAndReadsBack)
{
    QTextDocument doc;
    styledDocument(doc);
    const std::string rtf = WriteMemoRtf(doc);
    EXPECT_TRUE(IsRtf(rtf));
    EXPECT_NE(rtf.find("\\'93\\'fa\\'96\\'7b"), std::string::npos) << "kanji as CP932 bytes";
    EXPECT_NE(rtf.find("\\u-"), std::string::npos) << "Hangul as \\uN";
    QTextDocument back;
    ReadMemoRtf(rtf, back);
    EXPECT_EQ(runs(back), runs(doc));
    EXPECT_EQ(back.toPlainText(), doc.toPlainText());
    // The mask drops the vertical alignment bits, which are held in the same value.
    EXPECT_EQ(back.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // RTF counts font sizes in half-points, so 20 returns only if writer and reader agree on the
    // factor of two.
    EXPECT_EQ(back.begin().next().begin().fragment().charFormat().fontPointSize(), 20);

    // Reading back with our own reader would miss an error that reader and writer share, so a
    // second program reads the same bytes. Where it is not installed the test ends as skipped,
    // after the checks above have run.
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty())
        GTEST_SKIP() << "unrtf missing";
    QTemporaryDir tmp;
    writeBytes(tmp.filePath(QStringLiteral("m.rtf")), rtf);
    QProcess p;
    p.start(unrtf, {QStringLiteral("--text"), tmp.filePath(QStringLiteral("m.rtf"))});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // Only the ASCII parts are looked for in unrtf's output; the kanji and Hangul between them are
    // left out.
    for (const char* part : {"plain bold italic under strike red{}\\", "big"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << text.toStdString();
}

TEST(TextMemoRules, OtherRtfGivesItsText)
{
    const std::string rtf = "{\\rtf1\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 "
                            "\\'82\\'6c\\'82\\'72 \\'83\\'53\\'83\\'56\\'83\\'62\\'83\\'4e;}}"
                            "{\\*\\generator Some editor 1.0;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
                            "\\viewkind4\\uc1\\pard\\lang1041\\f0\\fs20 First\\par\r\n"
                            "\\b Second\\b0  \\u26085?\\u26412?\\tab x\\line y\\par\r\n"
                            "{\\pict\\wmetafile8 0123abcd}\\'93\\'fa\\~end\\par\r\n}";
    QTextDocument doc;
    ReadMemoRtf(rtf, doc);
    EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("First\nSecond 日本\tx\ny\n日 end\n"));
    // The file's \f0 and \fs20 must not become the document's default font.
    EXPECT_EQ(doc.defaultFont(), QTextDocument().defaultFont());
}

namespace {

// Gives each test its own folder for both memo paths and a scripted save dialog, so no test waits
// for a user.
class TextMemoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        env.TxtPath = QFile::encodeName(tmp.path()).toStdString();
        env.TxtPath2 = env.TxtPath;
        // The hook is static and captures this fixture, so TearDown has to clear it before the
        // fixture is destroyed.
        TextMemo::AskSaveName = [this](QWidget*, const QString&) {
            asked++;
            return saveName;
        };
    }
    void TearDown() override { TextMemo::AskSaveName = nullptr; }
    QString file(const char* name) const { return tmp.filePath(QString::fromLatin1(name)); }

    QTemporaryDir tmp;
    EnvSettings env;
    // What the scripted dialog returns; empty plays a cancelled dialog.
    QString saveName;
    int asked = 0;
};

} // namespace

TEST_F(TextMemoTest, CloseQueryOutcomes)
{
    using B = QMessageBox::StandardButton;
    // One row for each way through the close query: whether the question is switched off, whether
    // the memo has a file yet, the answer, and whether the save works.
    struct Case {
        const char* what;
        bool noAsk, named;
        B answer; // NoButton: no question expected
        QString saveAs; // the name given to the save dialog ("" = cancelled)
        bool readOnly; // the memo's file cannot be written
        bool closes;
        const char* bytes; // the named file afterwards
    } cases[] = {
        {"yes saves", false, true, B::Yes, {}, false, true, "new\r\ntext"},
        {"no drops", false, true, B::No, {}, false, true, "old"},
        {"cancel keeps", false, true, B::Cancel, {}, false, false, "old"},
        {"yes unnamed asks a name", false, false, B::Yes, "given", false, true, "new\r\ntext"},
        {"yes unnamed, name cancelled", false, false, B::Yes, "", false, false, "<missing>"},
        {"no question, named", true, true, B::NoButton, {}, false, true, "new\r\ntext"},
        {"no question, unnamed asks a name", true, false, B::NoButton, "given", false, true, "new\r\ntext"},
        {"no question, name cancelled", true, false, B::NoButton, "", false, false, "<missing>"},
        {"write failure keeps", false, true, B::Yes, {}, true, false, "old"},
        {"write failure without question", true, true, B::NoButton, {}, true, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // A fresh folder for each row, set before the window is built, keeps one row's files out
        // of the next.
        env.TxtPath = QFile::encodeName(dir.path()).toStdString();
        const QString memo = dir.filePath(QStringLiteral("JA1ABC.txt"));
        const QString given = dir.filePath(QStringLiteral("given.txt"));
        if (c.named)
            writeBytes(memo, "old");
        TextMemo w(0, env, nullptr);
        w.NoAskItem->setChecked(c.noAsk);
        if (c.named)
            ASSERT_TRUE(w.LoadMemoText("JA1ABC", false));
        else
            w.OpenMemoText("ABC");
        ASSERT_TRUE(w.isVisible());
        // This comes after loading, which needs the real file, and the file has to go before a
        // folder can take its name.
        if (c.readOnly) { // a folder in the file's place: no rename lands there
            QFile::remove(memo);
            QDir().mkdir(memo);
        }
        w.Memo->setPlainText(QStringLiteral("new\ntext"));
        // The changed flag is set outright, so the outcome does not hang on what setPlainText
        // leaves in it.
        w.Memo->document()->setModified(true);
        saveName = c.saveAs.isEmpty() ? QString() : given;
        asked = 0;
        testsupport::BoxAnswerer boxes;
        if (c.answer != B::NoButton)
            boxes.plan.push_back(c.answer);
        w.close();
        EXPECT_EQ(!w.isVisible(), c.closes);
        // A memo that stays open must still count as changed, or the next close would drop the
        // text without asking. Answering No clears the flag along with the window.
        EXPECT_EQ(w.Memo->document()->isModified(), !c.closes);
        // In the write-failure rows a folder stands at the memo's path, so reading it gives
        // "<missing>" and the row's own bytes are not compared.
        EXPECT_EQ(readBytes(c.named ? memo : given), c.readOnly ? "<missing>" : c.bytes);
        EXPECT_EQ(QFileInfo(memo).isDir(), c.readOnly);
        // A named memo never asks for a file name. An unnamed one asks once when it is to be
        // saved, either by a Yes or because the question is off.
        EXPECT_EQ(asked, c.named ? 0 : (c.answer == B::Yes || c.noAsk ? 1 : 0));
        const bool questioned = c.answer != B::NoButton;
        EXPECT_EQ(!boxes.texts.filter(QStringLiteral("更新しますか？")).isEmpty(), questioned);
        if (c.readOnly) {
            EXPECT_TRUE(boxes.texts.last().startsWith(QStringLiteral("以下のファイルが書き込めません！")));
        }
        // Rows that keep the window open still hold a change; clearing it leaves nothing to ask
        // about when the window is destroyed.
        w.Memo->document()->setModified(false);
    }
}

TEST_F(TextMemoTest, LoadingAnotherAsksForAChangedMemoFirst)
{
    writeBytes(file("JA1ABC.txt"), "one");
    writeBytes(file("JA1XYZ.txt"), "two");
    TextMemo w(0, env, nullptr);
    ASSERT_TRUE(w.LoadMemoText("JA1ABC", true));
    EXPECT_EQ(w.windowTitle(), file("JA1ABC.txt"));
    w.Memo->setPlainText(QStringLiteral("changed"));
    w.Memo->document()->setModified(true);
    {
        testsupport::BoxAnswerer boxes;
        boxes.plan.push_back(QMessageBox::Cancel);
        // Cancel must stop the load before anything is replaced: text and file name both stay with
        // the first memo.
        EXPECT_FALSE(w.LoadMemoText("JA1XYZ", true));
        EXPECT_EQ(w.Memo->toPlainText(), QStringLiteral("changed"));
        EXPECT_EQ(w.FileName, file("JA1ABC.txt"));
    }
    testsupport::BoxAnswerer boxes;
    boxes.plan.push_back(QMessageBox::Yes);
    EXPECT_TRUE(w.LoadMemoText("JA1XYZ", true));
    EXPECT_EQ(w.Memo->toPlainText(), QStringLiteral("two"));
    // Yes saves the old text under the old name before the new memo takes over the editor.
    EXPECT_EQ(readBytes(file("JA1ABC.txt")), "changed");
}

TEST_F(TextMemoTest, MissingMemosByInstanceAndOption)
{
    struct Case {
        int tag;
        bool automatic, newOption;
        const char* key;
        bool shown;
    } cases[] = {
        {1, true, false, "100110", false},  // the input window's code lookup
        {1, false, false, "100110", true},  // the code from the menu
        {0, true, false, "JA9NEW", false},  // a call without the option
        {0, true, true, "JA9NEW", true},    // with "↑新規作成する"
        {0, true, true, "ABC", false},      // too short to start one
        {0, true, true, "J9A", true},       // a digit second
    };
    for (const Case& c : cases) {
        // The option is set before the window is built, as each row uses a new one.
        env.RigComUse[12] = c.newOption;
        TextMemo w(c.tag, env, nullptr);
        // Shown beforehand, so a row that expects a hidden window proves that the load hid it.
        w.show();
        // False in every row, even where a new memo is offered: the result tells whether a file
        // was loaded, not whether the window is in use.
        EXPECT_FALSE(w.LoadMemoText(c.key, c.automatic)) << c.key;
        EXPECT_EQ(w.isVisible(), c.shown) << c.tag << c.key;
        if (c.shown) {
            EXPECT_EQ(w.windowTitle(), file(c.key) + QStringLiteral(".txt（新規作成）"));
        }
    }
    // From the menu a portable call opens its base callsign's memo, a
    // short key an unnamed new one.
    writeBytes(file("JA1ABC.txt"), "base");
    TextMemo w(0, env, nullptr);
    w.OpenMemoText("JA1ABC/3");
    EXPECT_EQ(w.Memo->toPlainText(), QStringLiteral("base"));
    w.OpenMemoText("AB");
    EXPECT_EQ(w.windowTitle(), QStringLiteral("新規作成（コールサイン）"));
    // With no file name a later save has to ask for one, as the unnamed rows of the close test
    // rely on.
    EXPECT_TRUE(w.FileName.isEmpty());
}

TEST_F(TextMemoTest, FilesChangeOnlyBySavesAndSavesRefuseWhatCp932Lacks)
{
    // Invalid CP932 and a lone LF survive opening and closing.
    const std::string odd = "bad \x81\x20 \xfd\xfe end\nLF only\r\n";
    writeBytes(file("JA1ODD.txt"), odd);
    {
        TextMemo w(0, env, nullptr);
        // Decoding such bytes loses information, so they can survive only if closing an unchanged
        // memo writes nothing.
        ASSERT_TRUE(w.LoadMemoText("JA1ODD", false));
        w.close();
    }
    EXPECT_EQ(readBytes(file("JA1ODD.txt")), odd);

    writeBytes(file("JA1ABC.txt"), "old");
    TextMemo w(0, env, nullptr);
    ASSERT_TRUE(w.LoadMemoText("JA1ABC", false));
    w.Memo->setPlainText(QStringLiteral("日本 한"));
    {
        testsupport::BoxAnswerer boxes;
        // The refusal comes before the file is touched: one box names the character, and the old
        // bytes are still there afterwards.
        EXPECT_FALSE(w.SaveTo(w.FileName));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("한")));
    }
    EXPECT_EQ(readBytes(file("JA1ABC.txt")), "old");
    // Formatted saving writes RTF, which holds it, and reads back.
    w.FormattedItem->setChecked(true);
    ASSERT_TRUE(w.SaveTo(w.FileName));
    EXPECT_TRUE(IsRtf(readBytes(file("JA1ABC.txt"))));
    // A second window reads from disk, so the text cannot come from the first editor. It is given
    // no format and has to recognise the RTF by itself.
    TextMemo again(0, env, nullptr);
    ASSERT_TRUE(again.LoadMemoText("JA1ABC", false));
    EXPECT_EQ(again.Memo->toPlainText(), QStringLiteral("日本 한"));
}

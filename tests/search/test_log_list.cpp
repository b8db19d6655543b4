// Log-list definitions: the language's parsing table, text lists written
// over a real log and read back, printed PDFs read back by poppler, the
// preview's rows, and the output step of the result list.
#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/PrintPage.h"
#include "core/PrintProgressBox.h"
#include "core/TempIni.h"
#include "platform/TextCodec.h"
#include "search/ListWriters.h"
#include "search/LogList.h"
#include "search/LogListRules.h"
#include "search/ResultList.h"
#include "search/SearchDialog.h"
#include "tests/search/SearchFixture.h"
#include "tests/support/BoxAnswerer.h"
#include "tests/support/PdfTools.h"

namespace {

using namespace nubrix;
using namespace testsupport;

// A definition ending in a newline yields one more, empty entry at the end, because split keeps
// the part after the last separator. The lines go to LogList as cp932 bytes, so Japanese text in a
// definition is written here as UTF-8.
std::vector<std::string> linesOf(const std::string& utf8)
{
    std::vector<std::string> out;
    for (const QString& l : QString::fromStdString(utf8).split(QLatin1Char('\n')))
        out.push_back(toCp932(l));
    return out;
}

// An unreadable file gives a marker text instead of an empty string, so a comparison can tell a
// list that was never written from one written empty.
std::string readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// The month counts from 0 and the year from 1900, so 11 and 126 give December 2026. Fields not set
// here stay zero through the value initialisation.
std::tm fixedClock()
{
    std::tm t{};
    t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 5;
    return t;
}

} // namespace

// ---------------------------------------------------------------- the language

TEST(LogListRules, CommandsNumbersQuotesAndLetters)
{
    // The rows pin the parser's edge cases: command names ignore case, 99999999999 is held at
    // INT_MAX, and a colon ends the number list, so "1: 2" gives just {1}. Text runs from the
    // first quote to the last, which keeps inner quotes. A single quote counts as missing quotes.
    // An unknown command still has its numbers read, while a line without # yields nothing.
    const struct {
        const char* line;
        LogListOp op;
        std::vector<int> numbers;
        const char* text;
        bool quotesMissing;
    } cases[] = {
        {"#print 10,20,\"x\"", LogListOp::Print, {10, 20}, "x", false},
        {"#PrintK 10, 20, 32868, \"a b\"", LogListOp::PrintK, {10, 20, 32868}, "a b", false},
        {"#Printk 1,2,3,\"\"", LogListOp::PrintK, {1, 2, 3}, "", false},
        {"#Data 5,6,\"!cp\"", LogListOp::Data, {5, 6}, "!cp", false},
        {"#Data K 5,6,7,\"!cp\"", LogListOp::DataK, {5, 6, 7}, "!cp", false},
        {"#1stNum 100, 3", LogListOp::FirstNum, {100, 3}, "", false},
        {"#Print -5, 99999999999, \"a:b\"", LogListOp::Print, {-5, INT_MAX}, "a:b", false},
        {"#Print 1: 2,\"q\"", LogListOp::Print, {1}, "q", false},
        {"#Print 1,2 \"a\" \"b\"", LogListOp::Print, {1, 2}, "a\" \"b", false},
        {"#Print 1,2 text", LogListOp::Print, {1, 2}, "", true},
        {"#Print 1,2 \"text", LogListOp::Print, {1, 2}, "", true},
        {"#FontName \"IPAGothic\"", LogListOp::FontName, {}, "IPAGothic", false},
        {"#WHILE 500,40,10", LogListOp::While, {500, 40, 10}, "", false},
        {"#end", LogListOp::End, {}, "", false},
        {"#LineX 1,2,3", LogListOp::LineX, {1, 2, 3}, "", false},
        {"#liney 1,2,3", LogListOp::LineY, {1, 2, 3}, "", false},
        {"#LineR 1,2,3,4", LogListOp::LineR, {1, 2, 3, 4}, "", false},
        {"#LineC 1,2,3,4,5,6", LogListOp::LineC, {1, 2, 3, 4, 5, 6}, "", false},
        {"#LineZ 1,2,3,4", LogListOp::Line, {1, 2, 3, 4}, "", false},
        {"#Size 2100, 2970", LogListOp::Size, {2100, 2970}, "", false},
        {"#Yoko", LogListOp::Yoko, {}, "", false},
        {"#Trim", LogListOp::Trim, {}, "", false},
        {"Print 1,2,\"x\"", LogListOp::None, {}, "", false},
        {"#Unknown 1", LogListOp::None, {1}, "", false},
    };
    // The source line is streamed into each check, since a failure would otherwise not tell which
    // row of the table it came from.
    for (const auto& c : cases) {
        const LogListCommand got = ParseLogListLine(c.line);
        EXPECT_EQ(got.op, c.op) << c.line;
        EXPECT_EQ(got.numbers, c.numbers) << c.line;
        EXPECT_EQ(got.text, c.text) << c.line;
        EXPECT_EQ(got.quotesMissing, c.quotesMissing) << c.line;
    }
}

// Hexadecimal and decimal forms are both accepted. A command without a value leaves hasColour
// false, which keeps "no colour given" apart from black.
TEST(LogListRules, ColoursAreReadAsTheCardLanguageReadsThem)
{
    const LogListCommand font = ParseLogListLine("#FontColor 0x00FF8040");
    EXPECT_TRUE(font.hasColour);
    EXPECT_EQ(font.colour, 0xFF8040u);
    EXPECT_FALSE(ParseLogListLine("#FontColor").hasColour);
    EXPECT_EQ(ParseLogListLine("#FontColor 255").colour, 255u);
    const LogListCommand pen = ParseLogListLine("#LineS 3, 1, 0xFF");
    // The pen's colour is also the third entry of the number list, so reading it as a colour does
    // not take it out of numbers.
    EXPECT_EQ(pen.numbers.size(), 3u);
    EXPECT_EQ(pen.colour, 0xFFu);
}

TEST(LogListRules, PlaceholdersAndControlCharacters)
{
    LogListCounters n;
    n.sequence = 7, n.width = 3, n.page = 2;
    const std::tm now = fixedClock();
    // The two !B take successive numbers, 7 and 8, padded to the width of 3, while %N shows the
    // page without padding. The counter is passed by reference and is left at 9, the next number
    // to hand out.
    EXPECT_EQ(ReplaceLogListPlaceholders("!B|%D|%Y|%T|%N|!B", n, now), "  7|26/12/14|2026/12/14|09:05|2|  8");
    EXPECT_EQ(n.sequence, 9);
    // A width past the field's room does not overrun; the number saturates.
    n.sequence = INT_MAX, n.width = 1000;
    // Two numbers of width 1000 would need 2000 bytes, but the result stays within 511. Counting
    // on from INT_MAX would be signed overflow, so the sequence has to stay where it is.
    const std::string wide = ReplaceLogListPlaceholders("!B!B", n, now);
    EXPECT_LE(wide.size(), 511u);
    EXPECT_EQ(n.sequence, INT_MAX);
    // The literal is split after \x01 because c is a hexadecimal digit: written together, the
    // compiler would read one escape, \x01c. Tab and 0x7f are dropped along with 0x01.
    EXPECT_EQ(CleanLogListText("a\tb\x01" "c\x7f"), "abc");
    // The cut falls before a double-byte character, never inside it.
    std::string kana = "x";
    for (int i = 0; i < 300; ++i)
        kana += "\x83\x41";
    // With the single-byte x in front, 1 + 255 * 2 bytes fill the 511 exactly. Without it, 255
    // characters make 510 and the next one would be cut in half, so the text ends one byte short.
    EXPECT_EQ(CleanLogListText(kana).size(), 511u);
    EXPECT_EQ(CleanLogListText(kana.substr(1)).size(), 510u);
    // A lead byte's partner is not taken for a control character.
    EXPECT_EQ(CleanLogListText("\x83\x0a"), "\x83\x0a");
}

// ---------------------------------------------------------------- runs over a log

namespace {

// Gives the tests a log of five QSOs, a fixed print clock and a fixed screen resolution, so dates
// and pixel sizes can be compared literally. QSOs are addressed by their number in the log,
// starting at 1 for JA1AAA.
class LogListTest : public searchtest::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        const char* calls[] = {"JA1AAA", "JA1BBB", "JA1CCC", "JA1DDD", "JA1EEE"};
        for (const char* c : calls)
            add({.call = c});
        ASSERT_TRUE(tmp.isValid());
        const std::tm now = fixedClock();
        SetPrintClock(&now);
        SetScreenDpi(96);
    }
    void TearDown() override
    {
        // Clock and resolution are set through free functions and not held by the fixture, so they
        // are put back here to keep them from reaching the tests that follow.
        SetPrintClock(nullptr);
        SetScreenDpi(0);
        LogTest::TearDown();
    }
    // A text run of def over rows into a file; the file's bytes.
    std::string text(const char* def, std::vector<int> rows, bool* ok = nullptr)
    {
        LogList run(*block);
        run.Lines = linesOf(def);
        run.Rows = rows;
        // Text and caption are joined with a bar into one string, so a test can check both in a
        // single comparison.
        run.Message = [this](const QString& t, const QString& c) { messages << t + QLatin1Char('|') + c; };
        // The name is the same for every call within a test. A test can therefore place an older
        // file there first and see whether a failed run left it alone.
        const QString path = tmp.filePath(QStringLiteral("LogList"));
        ListOutput out(path);
        EXPECT_TRUE(out.Open());
        run.Text = &out;
        const bool ran = run.Run(LogList::kText);
        if (ok)
            *ok = ran;
        // The output reaches its final path through Commit, so a failed run is cancelled instead.
        // The bytes returned are then those of the earlier file, or the marker from readAll if
        // there was none.
        if (ran)
            EXPECT_TRUE(out.Commit());
        else
            out.Cancel();
        return readAll(path);
    }

    QTemporaryDir tmp;
    QStringList messages;
};

} // namespace

TEST_F(LogListTest, TextPagesRunUntilTheRowsAreUsedUp)
{
    bool ok = false;
    // Four rows at three lines a page need two pages. The rows come out in the order given, not in
    // log order, and #Trim removes the blanks after the closing dashes. Loop lines left over after
    // the last row are still written and still draw a number, hence 5 and 6 with empty fields.
    const std::string got = text("#1stNum 1,3\n"
                                 "#Print 0,0,\"List %N %D\"\n"
                                 "#While 100,40,3\n"
                                 "#Data 0,0,\"!B,!cp,!MD\"\n"
                                 "#End\n"
                                 "#Trim\n"
                                 "#Print 0,0,\"-- %N --    \"\n",
                                 {5, 1, 3, 2}, &ok);
    EXPECT_TRUE(ok);
    // The rows are used up in the middle of page 2: its last line is empty.
    EXPECT_EQ(got, "List 1 26/12/14\r\n  1,JA1EEE,CW\r\n  2,JA1AAA,CW\r\n  3,JA1CCC,CW\r\n-- 1 --\r\n"
                   "List 2 26/12/14\r\n  4,JA1BBB,CW\r\n  5,,\r\n  6,,\r\n-- 2 --\r\n");
    // Read back as CSV the way a spreadsheet would.
    QFile::remove(tmp.filePath(QStringLiteral("check.py")));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv,sys\nrows=list(csv.reader(open(sys.argv[1],encoding='cp932',newline='')))\n"
                             "print(sum(1 for r in rows if len(r)==3 and r[1].startswith('JA1')))"),
              tmp.filePath(QStringLiteral("LogList"))});
    ASSERT_TRUE(py.waitForFinished(-1));
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), "4");
}

TEST_F(LogListTest, APageWithoutDataLinesEndsTheRunInsteadOfRepeating)
{
    bool ok = false;
    // A page is repeated while rows remain, and this definition uses none of its three. Without a
    // stop for such a page the run would never end.
    EXPECT_EQ(text("#Print 0,0,\"only %N\"\n", {1, 2, 3}, &ok), "only 1\r\n");
    EXPECT_TRUE(ok);
}

TEST_F(LogListTest, AWhileWithoutEndRepeatsOneLine)
{
    // The loop covers just the line that follows it: two calls are written, then "after" once.
    // Four rows therefore give two such pages.
    EXPECT_EQ(text("#While 0,10,2\n#Data 0,0,\"!cp\"\n#Print 0,0,\"after\"\n", {1, 2, 3, 4}),
              "JA1AAA\r\nJA1BBB\r\nafter\r\nJA1CCC\r\nJA1DDD\r\nafter\r\n");
}

TEST_F(LogListTest, FailuresReturnFalseAndKeepTheOldFile)
{
    QFile old(tmp.filePath(QStringLiteral("LogList")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old list\r\n");
    old.close();
    bool ok = true;
    // A row that cannot be read must not print the previous QSO again.
    EXPECT_EQ(text("#Data 0,0,\"!cp\"\n", {1, 999, 2}, &ok), "old list\r\n");
    EXPECT_FALSE(ok);
    // Missing quotes: the message with the line as its caption.
    ok = true;
    EXPECT_EQ(text("#Print 0,0,\"a\"\n#Data 0,0,!cp\n", {1}, &ok), "old list\r\n");
    EXPECT_FALSE(ok);
    // The list of messages is not cleared between the two runs, so a count of one also shows that
    // the unreadable row failed without a message.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral(" \" がありません|#Data 0,0,!cp"));
    // Esc stops the run: false, so no "done" over a partial list.
    LogList run(*block);
    run.Lines = linesOf("#Data 0,0,\"!cp\"");
    run.Rows = {1, 2, 3};
    // A pump that returns true asks the run to stop. The LogList is built by hand here because the
    // text helper has no way to set one.
    run.Pump = [] { return true; };
    ListOutput out(tmp.filePath(QStringLiteral("LogList")));
    ASSERT_TRUE(out.Open());
    run.Text = &out;
    EXPECT_FALSE(run.Run(LogList::kText));
    out.Cancel();
    EXPECT_EQ(readAll(tmp.filePath(QStringLiteral("LogList"))), "old list\r\n");
}

TEST_F(LogListTest, FirstNumOnALaterPageKeepsTheRunningNumber)
{
    // Without a loop each page takes one row, so the definition runs three times and meets #1stNum
    // each time. Setting the number again on every page would give 10, 10, 10.
    EXPECT_EQ(text("#1stNum 10,2\n#Data 0,0,\"!B\"\n", {1, 2, 3}), "10\r\n11\r\n12\r\n");
}

TEST_F(LogListTest, ThePreviewShowsTheNewestFirstAndTheNextPageGoesOn)
{
    ImagePage picture;
    // The same LogList serves the three runs, since it carries the place in the log and the page
    // number from one preview to the next. Rows is left empty: the preview walks the log itself.
    LogList run(*block);
    run.Page = &picture;
    run.Lines = linesOf("#Size 1000,500\n#While 0,50,2\n#Data 0,0,\"!cp %N\"\n#End");
    ASSERT_TRUE(run.Run(LogList::kPreview));
    EXPECT_EQ(run.PreviewTexts, (std::vector<std::string>{"JA1EEE 1", "JA1DDD 1"}));
    // Paper sizes are in tenths of a millimetre. At 96 dpi, 1000 by 500 come to about 378 by 189
    // pixels, and the preview adds a fixed 15 to the width and 40 to the height.
    EXPECT_EQ(run.PreviewSize, QSize(TenthMmToDev(96, false, 1000) + 15, TenthMmToDev(96, false, 500) + 40));
    ASSERT_TRUE(run.Run(LogList::kNextPreview));
    EXPECT_EQ(run.PreviewTexts, (std::vector<std::string>{"JA1CCC 2", "JA1BBB 2"}));
    ASSERT_TRUE(run.Run(LogList::kNextPreview));
    // Past the oldest the walk wraps to the newest.
    EXPECT_EQ(run.PreviewTexts, (std::vector<std::string>{"JA1AAA 3", "JA1EEE 3"}));
}

namespace {
// Derives from the plain log fixture, because LogListTest would put its five QSOs into the log.
class LogListEmptyTest : public searchtest::LogTest {};
} // namespace

TEST_F(LogListEmptyTest, ThePreviewOfAnEmptyLogDrawsNothing)
{
    ImagePage picture;
    LogList run(*block);
    run.Page = &picture;
    run.Lines = linesOf("#Data 0,0,\"!cp\"");
    // The preview wraps from the oldest QSO to the newest, so an empty log needs its own way out:
    // the run returns false and leaves no texts.
    EXPECT_FALSE(run.Run(LogList::kPreview));
    EXPECT_TRUE(run.PreviewTexts.empty());
}

// ---------------------------------------------------------------- printed PDFs

namespace {

// Adds twenty QSOs, JA2AAA to JA2TAA, behind the five of the base fixture, which makes them rows 6
// to 25. Tests print through the real printer classes into a PDF and measure it with the poppler
// tools.
class LogListPdfTest : public LogListTest {
protected:
    void SetUp() override
    {
        LogListTest::SetUp();
        // Skipping inside SetUp keeps the test body from running, while TearDown still does, so
        // the base fixture's clock and resolution are put back.
        if (!HaveTool("pdftotext") || !HaveTool("pdfinfo"))
            GTEST_SKIP() << "poppler-utils not installed";
        for (int i = 0; i < 20; ++i)
            add({.call = "JA2" + std::string(1, char('A' + i)) + "AA"});
        pdf = tmp.filePath(QStringLiteral("LogList.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setResolution(600);
        // With the full page in use, the origin is the corner of the paper and not of the
        // printable area, so positions read from the PDF can be compared with those in the
        // definition.
        printer.setFullPage(true);
        printer.setPageSize(QPageSize(QPageSize::A4));
        box.ReportFailure = [this](const QString& m) { messages << m; };
    }
    bool print(const char* def, std::vector<int> rows, int topMargin = 0)
    {
        LogList run(*block);
        run.Lines = linesOf(def);
        run.Rows = rows;
        run.TopMargin = topMargin;
        // The orientation comes from the definition, so Lines must be set before Landscape is
        // asked, and the printer must have it before the run starts painting.
        printer.setPageOrientation(run.Landscape() ? QPageLayout::Landscape : QPageLayout::Portrait);
        run.Page = &page;
        run.Box = &box;
        if (onPump)
            run.Pump = onPump;
        return run.Run(LogList::kPrinter);
    }
    std::vector<int> rows(int from, int to)
    {
        std::vector<int> r;
        for (int n = from; n <= to; ++n)
            r.push_back(n);
        return r;
    }

    QString pdf;
    // The printer is declared before the page that is built on it. Members are constructed in this
    // order and destroyed in reverse, so the page never outlives its printer.
    QPrinter printer{QPrinter::HighResolution};
    PrinterPage page{printer};
    PrintProgressBox box;
    std::function<bool()> onPump;
};

} // namespace

TEST_F(LogListPdfTest, AWhileBlockPlacesTenRecordsFourMillimetresApart)
{
    ASSERT_TRUE(print("#While 500,40,10\n#Data 100,0,\"!cp\"\n#End\n", rows(6, 25), 100));
    EXPECT_EQ(PdfPages(pdf), 2);
    const auto words = PdfWords(pdf);
    ASSERT_EQ(words.size(), 20u);
    // Rows 6 to 25 fill two pages of ten. For i = 13 the expected word is JA2NAA on page 2, at 600
    // + 3 * 40 = 720 tenths of a millimetre from the top.
    for (int i = 0; i < 20; ++i) {
        const PdfWord& w = words[std::size_t(i)];
        EXPECT_EQ(w.text, QStringLiteral("JA2%1AA").arg(QChar('A' + i)));
        EXPECT_EQ(w.page, 1 + i / 10);
        EXPECT_NEAR(w.x, 100, 1.0) << i;
        // 50 mm from the 10 mm top margin, then 4 mm a record, each within 0.1 mm.
        EXPECT_NEAR(w.y, 600 + (i % 10) * 40, 1.0) << i;
        // The first record of a page has no neighbour above it: the word before it in the list
        // stands at the bottom of the previous page.
        if (i % 10 > 0) {
            EXPECT_NEAR(w.y - words[std::size_t(i - 1)].y, 40, 1.0) << i; // 0.1 mm
        }
    }
}

TEST_F(LogListPdfTest, YokoPrintsLandscapeAndWidthFormSpreadsDigits)
{
    ASSERT_TRUE(print("#Yoko\n#PrintK 100,100,300,\"1234\"\n#PrintK 100,300,33068,\"ab\"\n#Data 0,500,\"!cp\"\n",
                      rows(1, 1)));
    const QString info = QString::fromUtf8(RunTool(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpression re(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"));
    const auto m = re.match(info);
    ASSERT_TRUE(m.hasMatch()) << info.toStdString();
    EXPECT_GT(m.captured(1).toDouble(), m.captured(2).toDouble());
    // Each digit on its own quarter of the 30 mm box: they extract as printed.
    const auto words = PdfWords(pdf);
    std::vector<double> digitX;
    QString digits;
    // The page also carries "ab" and the call, neither of which starts with a digit, so this test
    // leaves just the output of the first #PrintK.
    for (const PdfWord& w : words)
        if (w.text.at(0).isDigit()) {
            digits += w.text;
            digitX.push_back(w.x);
        }
    EXPECT_EQ(digits, QStringLiteral("1234"));
    ASSERT_EQ(digitX.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // A width of 300 shared by four digits gives steps of 75, so they are expected at 100,
        // 175, 250 and 325.
        EXPECT_NEAR(digitX[std::size_t(i)], 100 + i * 75, 1.5) << i;
    }
}

TEST_F(LogListPdfTest, CancelLeavesNoPdfAndEscKeepsThePagesPrinted)
{
    int pumps = 0;
    onPump = [&] {
        // The button is clicked from inside the run, on the first pump, as a user would do while
        // it prints. The pump itself returns false, so the stop can come from the progress box
        // alone.
        if (++pumps == 1)
            box.BitBtn1->click();
        return false;
    };
    EXPECT_FALSE(print("#Data 0,0,\"!cp\"\n", rows(1, 20)));
    EXPECT_FALSE(QFile::exists(pdf));
    // Esc: the run stops, the pages so far stay in the file.
    onPump = [] { return true; };
    EXPECT_FALSE(print("#Data 0,0,\"!cp\"\n", rows(1, 20)));
    // One row a page would make twenty pages. The count of one shows that the run stopped early
    // and that the page already printed was kept.
    EXPECT_EQ(PdfPages(pdf), 1);
    // Neither way of stopping counts as a failure, so ReportFailure was not called in either run.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LogListTest, TheShippedDefinitionWritesFortyQsosAPage)
{
    QFile f(QStringLiteral(NUBRIX_TEST_DATA "/../../app/TEXTOUT.fjp"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    for (int i = 0; i < 40; ++i)
        add({.call = "JA3A" + std::to_string(10 + i)});
    std::vector<std::string> def;
    // The bytes go in as they stand in the file, without the conversion linesOf makes. Just the
    // carriage return is removed, because the split leaves it at the end of each line.
    for (QByteArray l : f.readAll().split('\n'))
        def.push_back(l.endsWith('\r') ? l.chopped(1).toStdString() : l.toStdString());
    LogList run(*block);
    run.Lines = def;
    for (int n = 1; n <= 45; ++n)
        run.Rows.push_back(n);
    ListOutput out(tmp.filePath(QStringLiteral("shipped")));
    ASSERT_TRUE(out.Open());
    run.Text = &out;
    ASSERT_TRUE(run.Run(LogList::kText));
    ASSERT_TRUE(out.Commit());
    const QStringList lines = fromCp932(readAll(tmp.filePath(QStringLiteral("shipped")))).split(QStringLiteral("\r\n"));
    // Two pages of a title, the date line, the column line and 40 rows.
    ASSERT_EQ(lines.size(), 2 * 43 + 1);
    EXPECT_EQ(lines[0], QStringLiteral("ＱＳＯログリスト"));
    EXPECT_EQ(lines[1], QStringLiteral("2026/12/14 09:05   1頁"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("    1  JA1AAA  24/05/03 12:34  599  7.02  CW  1001")))
        << lines[3].toStdString();
    EXPECT_EQ(lines[44], QStringLiteral("2026/12/14 09:05   2頁"));
    EXPECT_TRUE(lines[46].startsWith(QStringLiteral("   41  JA3A45"))) << lines[46].toStdString();
}

TEST_F(LogListTest, AWriteFailureUnderAFileSizeLimitKeepsTheOldFile)
{
    const QString path = tmp.filePath(QStringLiteral("LogList"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old list\r\n");
    old.close();
    // A child with a 4 KiB file size limit writes a 20 KB page.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit binds the child alone. SIGXFSZ is ignored beforehand because its default
        // action kills the process; ignored, the write fails with an error the code can report.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        LogList run(*block);
        run.Lines = linesOf("#While 0,10,200\n#Print 0,0,\"" + std::string(100, 'x') + "\"\n#Data 0,0,\"!cp\"\n");
        run.Rows = {1, 2};
        run.Message = [](const QString&, const QString&) {};
        ListOutput out(path);
        // The child leaves through _exit so that no destructors run in it; the copy of the
        // temporary folder object would otherwise delete the folder the parent still checks.
        // Status 5 means the output did not open, 3 a reported failure and 0 a claimed success.
        if (!out.Open())
            ::_exit(5);
        run.Text = &out;
        // As the output step does: the run, then the commit (the file is
        // buffered, so the limit may first show at the commit).
        if (!run.Run(LogList::kText)) {
            out.Cancel();
            ::_exit(3);
        }
        ::_exit(out.Commit() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so this is checked before the status is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "the run said it wrote the list";
    EXPECT_EQ(readAll(path), "old list\r\n");
}

TEST_F(LogListPdfTest, RulesLandWhereAndInTheColourTheDefinitionSays)
{
    if (!HaveTool("pdftoppm"))
        GTEST_SKIP() << "pdftoppm not installed";
    // A red (0x00BBGGRR) 0.5 mm rule from 20 mm to 120 mm at 100 mm, a black
    // box from (150, 1500) to (1000, 2000).
    ASSERT_TRUE(print("#LineS 5,0,0x0000FF\n#LineX 200,1000,1000\n#LineS 5,0,0\n#LineR 150,1500,1000,2000\n"
                      "#Data 0,0,\"!cp\"\n",
                      rows(1, 1)));
    bool ok = false;
    RunTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
             tmp.filePath(QStringLiteral("page"))},
            &ok);
    ASSERT_TRUE(ok);
    // With -singlefile the tool adds no page number, so the name is simply page.png. Inside this
    // test, page is the picture and hides the fixture's printer page.
    const QImage page(tmp.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    // Converts tenths of a millimetre to pixels at 100 dpi: (700, 1000) becomes (276, 394). The
    // 0.5 mm rule is about two pixels thick there, so the colour limits leave room for blended
    // edges.
    auto px = [&](double x, double y) { return page.pixelColor(qRound(x * 100 / 254), qRound(y * 100 / 254)); };
    const QColor on = px(700, 1000);
    EXPECT_GT(on.red(), 200);
    EXPECT_LT(on.green(), 80);
    EXPECT_LT(on.blue(), 80);
    // These points lie 4 mm below the rule and 5 mm beyond either end. The last number of #LineX
    // is a length, so the rule ends at 200 + 1000 = 1200, whereas #LineR takes two corners.
    for (const auto& [x, y] : {std::pair{700.0, 1040.0}, {150.0, 1000.0}, {1250.0, 1000.0}})
        EXPECT_GT(px(x, y).lightness(), 240) << x << "," << y;
    // The box's edges are dark, its inside white.
    for (const auto& [x, y] : {std::pair{150.0, 1750.0}, {1000.0, 1750.0}, {500.0, 1500.0}, {500.0, 2000.0}})
        EXPECT_LT(px(x, y).lightness(), 100) << x << "," << y;
    EXPECT_GT(px(500, 1750).lightness(), 240);
}

// The result list's row rules over a real engine log.
#include "tests/search/SearchFixture.h"
#include "search/ResultRows.h"

#include <QtCore/qnamespace.h>

namespace {

using namespace nubrix;

// gtest refuses TEST and TEST_F under one suite name, so the cases that need a log use this name
// and the pure ones use RowRules.
class RowRulesTest : public searchtest::LogTest { };

TEST_F(RowRulesTest, CopyLinesPlainAndForSpreadsheets)
{
    const int n = add({.call = "JA1ABC", .qsl = "J* ", .flags = 8, .r1 = "=1+\"x\"", .gl = "PM95"});
    auto q = std::make_unique<QsoRecord>();
    ASSERT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
    // Columns are joined by tabs; an empty one leaves two tabs in a row, as before the closing 8,
    // which is the flags in decimal.
    EXPECT_EQ(CopyLine(*q, false),
              "JA1ABC\t24/05/03\t12:34U\t599\t579\t7.026\tCW\t1001\tPM95\tJ*\tTaro\tTokyo\t=1+\"x\"\t\t8");
    // The ="..." form makes a spreadsheet keep a value as text, so 24/05/03 is not turned into a
    // date. Inner quotes are doubled: "x" becomes ""x"". The callsign gets plain quotes and the
    // flags none.
    EXPECT_EQ(CopyLine(*q, true),
              "\"JA1ABC\"\t=\"24/05/03\"\t=\"12:34U\"\t=\"599\"\t=\"579\"\t=\"7.026\"\t=\"CW\"\t"
              "=\"1001\"\t=\"PM95\"\t=\"J*\"\t=\"Taro\"\t=\"Tokyo\"\t=\"=1+\"\"x\"\"\"\t=\"\"\t8");
}

TEST_F(RowRulesTest, MarksMoveWithTheirRows)
{
    std::vector<int> rows{5, 2, 9, 1};
    std::vector<char> marks{1, 0, 0, 1};
    // Rows 5 and 1 carry the marks. Ascending gives 1, 2, 5, 9 with marks 1, 0, 1, 0, so each mark
    // follows its row number and not its position.
    SortRows(rows, marks, false);
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 5, 9}));
    EXPECT_EQ(marks, (std::vector<char>{1, 0, 1, 0}));
    SortRows(rows, marks, true);
    EXPECT_EQ(rows, (std::vector<int>{9, 5, 2, 1}));
    EXPECT_EQ(marks, (std::vector<char>{0, 1, 0, 1}));
    RemoveMarkedRows(rows, marks);
    EXPECT_EQ(rows, (std::vector<int>{9, 2}));
    EXPECT_EQ(marks, (std::vector<char>{0, 0}));
}

TEST_F(RowRulesTest, ReceivedRowsLeaveTheNotReceivedMarkAlone)
{
    const int a = add({.call = "JA1AAA", .qsl = "J *"});
    const int b = add({.call = "JA1AAB", .qsl = "J N"});
    const int c = add({.call = "JA1AAC", .qsl = "J  "});
    std::vector<int> rows{a, b, c, 99};
    // marks starts empty and is sized to the rows. The third QSL character decides: '*' marks row
    // a, 'N' is the character to leave alone, a blank is not received, and 99 has no record, so
    // its entry is 0.
    std::vector<char> marks;
    MarkReceivedRows(*block, rows, marks, 'N');
    EXPECT_EQ(marks, (std::vector<char>{1, 0, 0, 0}));
}

TEST(RowRules, APackDropsTheDeletedRowsAndMovesHigherNumbersDown)
{
    struct Case {
        std::vector<int> rows;
        std::vector<char> marks;
        std::vector<int> deleted;
        std::vector<int> wantRows;
        std::vector<char> wantMarks;
    };
    // In the first case record 7 is deleted, so its entry and mark go and 9 becomes 8, while 5 and
    // 2 keep their numbers. The third gives the deletions unsorted and one of them twice: 6 goes,
    // and 4 drops by one to 3, as 2 counts once.
    const Case cases[] = {
        {{5, 2, 9, 7}, {1, 0, 1, 0}, {7}, {5, 2, 8}, {1, 0, 1}},
        // A deleted record not in the list still moves the numbers above it.
        {{1, 4, 6}, {0, 1, 0}, {3}, {1, 3, 5}, {0, 1, 0}},
        {{1, 4, 6}, {0, 1, 0}, {6, 2, 2}, {1, 3}, {0, 1}},
        {{3}, {1}, {3}, {}, {}},
        {{2, 8}, {0, 0}, {}, {2, 8}, {0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> rows = c.rows;
        std::vector<char> marks = c.marks;
        DropPackedRecords(rows, marks, c.deleted);
        EXPECT_EQ(rows, c.wantRows);
        EXPECT_EQ(marks, c.wantMarks);
    }
}

TEST(RowRules, KeysGiveReceivedMarks)
{
    struct Case {
        int key;
        bool shift, ctrl, alt;
        const char* text;
        bool qslList;
        int want;
    };
    // With Shift a digit gives its code less 16: '3' is 51 and '#' 35, while '0' gives 32, a
    // blank, which is no mark. The back quote and the bar give their code less 32: 96 becomes 64
    // and 124 becomes 92. Ctrl added to Shift makes a letter lower case.
    const Case cases[] = {
        {Qt::Key_3, true, false, false, "#", false, '#'},
        {Qt::Key_3, true, false, false, "3", false, '#'}, // the symbol above the digit, whatever the text
        {Qt::Key_NumberSign, true, false, false, "#", false, '#'},
        {Qt::Key_2, true, false, false, "", false, '"'},
        {Qt::Key_0, true, false, false, "", false, kMarkNone},
        {Qt::Key_A, true, false, false, "A", false, 'A'},
        {Qt::Key_A, true, true, false, "", false, 'a'},
        {Qt::Key_QuoteLeft, true, false, false, "`", false, '@'},
        {Qt::Key_Bar, true, false, false, "|", false, '\\'},
        {Qt::Key_AsciiTilde, true, false, false, "~", false, kMarkNone}, // beyond 'z'
        {Qt::Key_A, false, false, false, "a", false, kMarkNone},
        {Qt::Key_A, false, true, false, "", false, kMarkNone},
        {Qt::Key_3, false, false, true, "", true, '#'},
        {Qt::Key_9, false, false, true, "", true, ')'},
        {Qt::Key_3, false, false, true, "", false, kMarkNone}, // Alt digits only in the QSL lists
        {Qt::Key_Insert, false, false, false, "", true, kMarkMapped},
        {Qt::Key_Insert, false, false, false, "", false, kMarkNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " " << c.text);
        EXPECT_EQ(ResultMarkKey({c.key, c.shift, c.ctrl, c.alt, c.text}, c.qslList), c.want);
    }
}

TEST(RowRules, CallsignKeysAndTheirPrefixSearch)
{
    EXPECT_EQ(ListKeyOf("JA1ABC", false), "JA1ABC");
    EXPECT_EQ(ListKeyOf("JA1ABC", true), "ABCJA1");
    // With true the suffix comes first and is brought to three characters, so that the prefixes
    // line up: AB is padded with a blank, ABCD/2 is cut to ABC.
    EXPECT_EQ(ListKeyOf("JA1AB", true), "AB JA1");
    EXPECT_EQ(ListKeyOf("JH1ABCD/2", true), "ABCJH1");
    // FindKeyPrefix returns a position in these sorted keys, not the record number beside it:
    // JA1ABD stands twice and gives 1, the first. A prefix longer than the key, such as JA1ABCD,
    // finds nothing.
    const std::vector<ListKey> keys = {{"JA1ABC", 4}, {"JA1ABD", 2}, {"JA1ABD", 9}, {"JE1XYZ", 1}, {"W1AW  ", 3}};
    struct Case {
        const char* prefix;
        int row;
    };
    const Case cases[] = {{"J", 0}, {"JA1ABD", 1}, {"JE", 3}, {"W1AW ", 4}, {"JB", -1}, {"X", -1}, {"JA1ABCD", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(FindKeyPrefix(keys, c.prefix), c.row) << c.prefix;
}

TEST(RowRules, StoredLayoutWithDefaultsForMissingWidths)
{
    // One column of the count has no stored width: 17 gives 16 widths, and the default text holds
    // 15, so one 64 is added.
    ResultLayout l = ParseResultLayout(kDefaultResultLayout, 17);
    EXPECT_EQ(FormatResultLayout(l), std::string(kDefaultResultLayout) + ",64");
    l = ParseResultLayout("10,20,300,200,50,0,,1", 6);
    EXPECT_EQ(l.left, 10);
    EXPECT_EQ(l.height, 200);
    // Of 50, 0, an empty field, 1 and a missing fifth, only 50 is taken; the rest become 64.
    EXPECT_EQ(l.widths, (std::vector<int>{50, 64, 64, 64, 64}));
    l = ParseResultLayout("", 3);
    EXPECT_EQ(FormatResultLayout(l), "8,9,800,360,64,64");
}

// A card's QR text against QSOs of one callsign, newest first.
TEST_F(RowRulesTest, QrTextsFindTheQsoWithinFifteenMinutesOnTheBand)
{
    add({.call = "JA1QRA", .date = "24/05/03", .time = "03:30U", .freq = "7.026"}); // 12:30 JST
    add({.call = "JA1QRA", .date = "24/05/03", .time = "12:30J", .freq = "14.074"});
    add({.call = "JA1QRB", .date = "24/05/03", .time = "12:30J", .freq = "7.010"});
    add({.call = "JA1QRC", .date = "24/13/40", .time = "12:30J", .freq = "7.010"});
    struct Case {
        const char* text;
        QrCheck::Kind kind;
        int recno;
    };
    // The text's time is read as JST and the limit is inclusive: 12:45 is 15 minutes off and
    // matches, 12:46 does not. The frequency needs to share the band only, so 7.030 finds 7.026.
    const Case cases[] = {
        {"!JA1QRA_240503_1230_7.030_CW_JA1ZZZ", QrCheck::Found, 1},
        {"!JA1QRA_240503_1245_7.030_CW_JA1ZZZ", QrCheck::Found, 1},
        {"!JA1QRA_240503_1215_14.000_FT8_JA1ZZZ", QrCheck::Found, 2},
        {"!JA1QRA_240503_1246_7.030_CW_JA1ZZZ", QrCheck::NotFound, 0}, // 16 minutes
        {"!JA1QRA_240503_1230_21.030_CW_JA1ZZZ", QrCheck::NotFound, 0}, // another band
        {"!JA1QRA_240503_1230__CW_JA1ZZZ", QrCheck::NotFound, 0}, // no frequency
        {"!JA1QRA240503_1230_7.030", QrCheck::NotFound, 0}, // a '_' missing
        {"!JA1QRA", QrCheck::NotFound, 0},
        {"!JA1QRA_241503_1230_7.030_CW", QrCheck::BadQrDate, 0},
        {"!JA1QRA_2405_1230_7.030_CW", QrCheck::BadQrDate, 0},
        {"!JA1QRB_240503_2460_7.030_CW", QrCheck::BadQrDate, 0},
        {"!JA1QRC_240503_1230_7.030_CW", QrCheck::BadRecord, 4},
        {"!JA9NONE_240503_1230_7.030_CW", QrCheck::NotFound, 0},
        {"!JA1QR_240503_1230_7.030_CW", QrCheck::NotFound, 0}, // a shorter callsign is another station
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QrCheck r = FindQrRecord(*block, c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.recno, c.recno);
    }
    EXPECT_EQ(FindQrRecord(*block, "!JA1QRC_240503_1230_7.030_CW").date, "24/13/40");
    EXPECT_EQ(QrCallPart("!JA1QRA_240503", false), "JA1QRA");
    // The '!' is dropped and the text ends at the first '_'; true keeps just the part after JA1.
    EXPECT_EQ(QrCallPart("!JA1QRA_240503", true), "QRA");
}

} // namespace

// The result list's row rules over a real engine log.
#include "tests/tools/Fukugo1Fixture.h"
#include "tools/FukugojkRows.h"

namespace {

using namespace nubrix;

// Checks how result rows are copied as text, sorted and removed with their marks, and marked by
// their QSL field. Rows and marks are two parallel vectors: position i in both means the same row,
// so sorting and removing have to change them together.
class RowRulesTest : public fukugo1test::LogTest {};

TEST_F(RowRulesTest, CopyLinesPlainAndForSpreadsheets)
{
    // The remark holds quotes and starts with '=', so the spreadsheet form must double the quotes
    // and wrap the text.
    const int n = add({.call = "JA1ABC", .qsl = "J* ", .flags = 8, .r1 = "=1+\"x\"", .gl = "PM95"});
    auto q = std::make_unique<QsoRecord>();
    ASSERT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
    EXPECT_EQ(CopyLine(*q, false), "JA1ABC\t24/05/03\t12:34U\t599\t579\t7.026\tCW\t1001\tPM95\tJ*\tTaro\tTokyo\t=1+\"x\"\t\t8");
    EXPECT_EQ(CopyLine(*q, true), "\"JA1ABC\"\t=\"24/05/03\"\t=\"12:34U\"\t=\"599\"\t=\"579\"\t=\"7.026\"\t=\"CW\"\t"
                                  "=\"1001\"\t=\"PM95\"\t=\"J*\"\t=\"Taro\"\t=\"Tokyo\"\t=\"=1+\"\"x\"\"\"\t=\"\"\t8");
}

TEST_F(RowRulesTest, MarksMoveWithTheirRows)
{
    std::vector<int> rows{5, 2, 9, 1};
    // Records 5 and 1 are marked; in ascending order they land at places 2 and 0.
    std::vector<char> marks{1, 0, 0, 1};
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
    // 99 is not in the log, and its mark stays 0.
    std::vector<int> rows{a, b, c, 99};
    std::vector<char> marks;
    MarkReceivedRows(*block, rows, marks, 'N');
    EXPECT_EQ(marks, (std::vector<char>{1, 0, 0, 0}));
}

} // namespace

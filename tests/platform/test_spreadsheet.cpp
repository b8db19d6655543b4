/*
 * Writes tables to xlsx files, reads them back through the dump helper and compares cells,
 * formats, borders and widths. The files live in a temporary folder owned by the fixture. Two
 * smaller groups call the border and width functions directly, without a file. The last test
 * checks that a refused table and an unwritable path both return false with a message.
 */
#include "platform/Spreadsheet.h"
#include "platform/test_spreadsheet_dump.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

class SpreadsheetTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

} // namespace

TEST_F(SpreadsheetTest, CellsFormatsBordersAndWidthsReadBack)
{
    SheetTable t;
    // The last row is short on purpose: B4 and C4 must still exist as empty cells with format and
    // borders, or the frame would have a gap.
    t.rows = {{"", "1.9M", "3.5M"}, {"JCC", "12", "007"}, {"東京都", "-3.5", "1,000"}, {"100110"}};
    // Columns from B on are stored as text, which keeps "007" and "1,000" as typed. Column A is
    // left to detection, so "100110" becomes a number there.
    t.textFromColumn = 1;
    t.fontName = "IPAGothic";
    t.fontSize = 9;
    ASSERT_TRUE(WriteSheetTable(path("t.xlsx").toStdString(), t));
    const auto s = xlsxdump::read(path("t.xlsx"));
    ASSERT_TRUE(s.error.empty()) << s.error;

    struct Want { const char* cell; const char* kind; const char* value; const char* format; };
    const Want wants[] = {
        {"A1", "-", "", "General"},   {"B1", "s", "1.9M", "@"},   {"C1", "s", "3.5M", "@"},
        {"A2", "s", "JCC", "General"}, {"B2", "s", "12", "@"},     {"C2", "s", "007", "@"},
        {"A3", "s", "東京都", "General"}, {"B3", "s", "-3.5", "@"}, {"C3", "s", "1,000", "@"},
        {"A4", "n", "100110", "General"}, {"B4", "-", "", "@"},    {"C4", "-", "", "@"},
    };
    for (const auto& w : wants) {
        const auto& c = s.cells.at(w.cell);
        xlsxdump::expectCell(c, w.cell, w.kind, w.value, w.format);
        EXPECT_EQ(std::stod(c.size), 9.0) << w.cell;
        EXPECT_EQ(c.vAlign, "center") << w.cell;
        // The second character of the cell name is the row, which holds for one-letter columns and
        // one-digit rows. Without centreAllRows just the header is centred.
        EXPECT_EQ(c.hAlign, w.cell[1] == '1' ? "center" : "") << w.cell;
    }

    // Frame medium, hairlines inside, a thin line under the header.
    struct Edge { const char* cell; const char* l; const char* r; const char* t; const char* b; };
    const Edge edges[] = {
        {"A1", "medium", "hair", "medium", "thin"},
        {"C1", "hair", "medium", "medium", "thin"},
        {"B2", "hair", "hair", "hair", "hair"},
        {"A3", "medium", "hair", "hair", "hair"},
        {"C4", "hair", "medium", "hair", "medium"},
    };
    for (const auto& e : edges) {
        const auto& c = s.cells.at(e.cell);
        EXPECT_EQ(c.left, e.l) << e.cell;
        EXPECT_EQ(c.right, e.r) << e.cell;
        EXPECT_EQ(c.top, e.t) << e.cell;
        EXPECT_EQ(c.bottom, e.b) << e.cell;
    }
    // Column A holds "東京都" (6 half-width cells) and "100110" (6); C "1,000" (5).
    EXPECT_GT(s.widths.at("A"), 0.0);
    // The estimate is 6 * 9 / 11 + 1, about 5.9. With 5 half-width cells, column C would come to
    // about 5.1, hence the narrower width expected below.
    EXPECT_NEAR(s.widths.at("A"), 6 * 9.0 / 11.0 + 1.0, 0.8);
    EXPECT_LT(s.widths.at("C"), s.widths.at("A"));
}

TEST_F(SpreadsheetTest, CentreAllRowsAndNoTextColumns)
{
    SheetTable t;
    t.rows = {{"a", "b"}, {"12", "0"}};
    t.centreAllRows = true;
    ASSERT_TRUE(WriteSheetTable(path("c.xlsx").toStdString(), t));
    const auto s = xlsxdump::read(path("c.xlsx"));
    ASSERT_TRUE(s.error.empty()) << s.error;
    EXPECT_EQ(s.cells.at("A2").hAlign, "center");
    // No textFromColumn is set here, and by default no column is forced to text, so digits are
    // stored as numbers in both columns.
    EXPECT_EQ(s.cells.at("A2").kind, "n");
    EXPECT_EQ(s.cells.at("B2").kind, "n");
    EXPECT_EQ(s.cells.at("B2").format, "General");
}

TEST(SpreadsheetBorders, SingleRowTakesTheFrameBelow)
{
    // In a table of one row the header is also the last row. The medium frame then wins over the
    // thin line that otherwise runs below a header.
    const auto b = TableCellBorders(0, 0, 1, 1);
    EXPECT_EQ(b.top, SheetBorder::Medium);
    EXPECT_EQ(b.bottom, SheetBorder::Medium);
    EXPECT_EQ(b.left, SheetBorder::Medium);
    EXPECT_EQ(b.right, SheetBorder::Medium);
}

TEST(SpreadsheetWidth, WideCharactersCountTwo)
{
    // Width is neither bytes nor characters: two kanji take six bytes in UTF-8 and count 4, while
    // two half-width kana also take six bytes and count 2.
    EXPECT_EQ(TextCellWidth("ABC"), 3);
    EXPECT_EQ(TextCellWidth("東京"), 4);
    EXPECT_EQ(TextCellWidth("ｱｲ"), 2);   // half-width kana
}

TEST_F(SpreadsheetTest, FailuresAreReported)
{
    std::string error;
    EXPECT_FALSE(WriteSheetTable(path("x.xlsx").toStdString(), SheetTable{}, &error));
    EXPECT_FALSE(error.empty());
    SheetTable t;
    t.rows = {{"a"}};
    // Cleared so that the message of the first failure cannot satisfy the second check.
    error.clear();
    EXPECT_FALSE(WriteSheetTable(path("no/such/dir/x.xlsx").toStdString(), t, &error));
    EXPECT_FALSE(error.empty());
}

// The grid's rules without a window: cell texts, rows and records, the
// own-callsign match, the jump text, the date search and the user column.
#include "test_main_window_fixture.h"

#include "core/MainWindowCells.h"

using namespace nubrix;
using gridtest::GridTest;
using gridtest::Qso;

namespace {

// Makes a complete record for the cell tests by filling the current record of a zeroed log block
// and returning a copy of it.
QsoRecord recordOf(const std::string& call, const std::string& date, std::uint16_t flags)
{
    LogBlock b{};
    const std::uint8_t widths[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
    // The variable fields need their widths before fillQso writes texts into them.
    b.Qso.SetWidths(widths);
    enginetest::fillQso(b, call, date, "12:34J", "100110", "7.026", "rem & more");
    b.Qso.Flags = flags;
    return b.Qso;
}

TEST(GridCells, ColumnTextsOfRecordAndViewRow)
{
    struct Case {
        std::string date;
        // Four flag bits make the text of column 15, each with its own position: 0x08 is D, 0x10
        // is C, 0x20 is 1 and 0x40 is 2. So 0x48 shows "D  2" and 0x78 shows "DC12", while 0x01
        // shows nothing.
        std::uint16_t flags;
        bool fourDigits;
        int column;
        std::string text;
    };
    const Case cases[] = {
        {"24/05/01", 0, false, 1, "JA1ABC"},
        {"24/05/01", 0, false, 2, "24/05/01"},
        {"24/05/01", 0, true, 2, "2024/05/01"},
        {"51/12/31", 0, true, 2, "2051/12/31"}, // 51 is not above 51
        {"52/01/01", 0, true, 2, "1952/01/01"},
        {"24/05/01", 0, false, 3, "12:34J"},
        {"24/05/01", 0, false, 6, "7.026"},
        {"24/05/01", 0, false, 8, "100110"},
        {"24/05/01", 0, false, 13, "rem & more"},
        {"24/05/01", 0, false, 15, "    "},
        {"24/05/01", 0x08 | 0x40, false, 15, "D  2"},
        {"24/05/01", 0x10 | 0x20 | 0x01, false, 15, " C1 "},
        {"24/05/01", 0x78, false, 15, "DC12"},
        {"24/05/01", 0x78, false, 0, ""},
        {"24/05/01", 0x78, false, 16, ""},
    };
    for (const Case& c : cases) {
        const QsoRecord r = recordOf("JA1ABC", c.date, c.flags);
        ViewRow row;
        // The same cell can be drawn from the record or from its view row, so each case is checked
        // through both ways and must give one text.
        QsoRecordToStrings(r, row);
        EXPECT_EQ(enginetest::trim(QsoColumnText(r, c.column, c.fourDigits).c_str()), enginetest::trim(c.text.c_str()))
            << c.date << " column " << c.column;
        EXPECT_EQ(enginetest::trim(ViewRowColumnText(row, c.column, c.fourDigits).c_str()),
                  enginetest::trim(c.text.c_str()))
            << c.date << " column " << c.column;
    }
    // The loop compares trimmed texts; this checks the exact one, with the blanks that keep each
    // flag in its position.
    EXPECT_EQ(QsoColumnText(recordOf("JA1ABC", "24/05/01", 0x48), 15, false), "D  2");
}

TEST(GridCells, RowsAndRecords)
{
    // Row 0 holds no record, so five records need six rows. An empty log still has two rows.
    EXPECT_EQ(ViewerRowCount(0), 2);
    EXPECT_EQ(ViewerRowCount(1), 2);
    EXPECT_EQ(ViewerRowCount(5), 6);
    struct Case {
        int row, records;
        bool down;
        int record;
    };
    for (const Case& c :
         {Case{1, 5, false, 1}, Case{5, 5, false, 5}, Case{1, 5, true, 5}, Case{5, 5, true, 1}, Case{2, 5, true, 4}}) {
        // In descending order the record is records - row + 1, so row 2 of 5 shows record 4. The
        // same formula leads back from record to row.
        EXPECT_EQ(RecordOfRow(c.row, c.records, c.down), c.record);
        EXPECT_EQ(RowOfRecord(c.record, c.records, c.down), c.row);
    }
}

TEST(GridCells, OwnCallsignsMatchWholeCallsignsOnly)
{
    struct Case {
        const char* list;
        const char* call;
        bool match;
    };
    // Commas, semicolons, blanks and line breaks separate the list, and small letters in it match
    // capitals. A portable suffix counts as part of the callsign: "JA1ABC/1" and "JA1ABC" are
    // different entries. An empty list or callsign matches nothing.
    const Case cases[] = {
        {"JA1ABC", "JA1ABC", true},
        {"JA1ABC", "JA1A", false}, // a part of a listed callsign
        {"JA1A", "JA1ABC", false},
        {"JA1XYZ,JA1ABC JH1QQQ", "JA1ABC", true},
        {"JA1XYZ;ja1abc", "JA1ABC", true},
        {"JA1XYZ\r\nJA1ABC\r\n", "JA1ABC", true},
        {"JA1ABC/1", "JA1ABC", false},
        {"JA1ABC/1", "JA1ABC/1", true},
        {"", "JA1ABC", false},
        {"JA1ABC", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelCallMatches(c.list, c.call), c.match) << c.list << " / " << c.call;

    QsoRecord r = recordOf("JA1ABC", "24/05/01", 0);
    EXPECT_EQ(RowCallsign(r), "JA1ABC");
    // The 21 bytes are 20 characters and the terminating zero. The callsign ends at the first
    // blank, so the "X" does not belong to it.
    std::memcpy(r.Call, "JA1ABC/2 X          ", 21);
    EXPECT_EQ(RowCallsign(r), "JA1ABC/2");
}

TEST(GridCells, JumpTexts)
{
    struct Case {
        const char* text;
        int records;
        JumpTarget::Kind kind;
        int record;
        long date;
    };
    // A text with a slash is a date: two parts give year and month as six digits, three parts give
    // eight. Years from 50 on are 19xx, below that 20xx. Any other text is a record number held
    // between 1 and the last record, and one that is no number counts as 1. An empty text or an
    // empty log gives no target.
    const Case cases[] = {
        {"25", 100, JumpTarget::Record, 25, 0},
        {"0", 100, JumpTarget::Record, 1, 0},
        {"-4", 100, JumpTarget::Record, 1, 0},
        {"100000", 100, JumpTarget::Record, 100, 0},
        {"abc", 100, JumpTarget::Record, 1, 0},
        {"", 100, JumpTarget::None, 0, 0},
        {"25", 0, JumpTarget::None, 0, 0},
        {"99/12", 100, JumpTarget::Date, 0, 199912},
        {"50/01", 100, JumpTarget::Date, 0, 195001},
        {"49/01", 100, JumpTarget::Date, 0, 204901},
        {"24/05/17", 100, JumpTarget::Date, 0, 20240517},
        {"01/02/03", 100, JumpTarget::Date, 0, 20010203},
    };
    for (const Case& c : cases) {
        const JumpTarget t = ParseJumpText(c.text, c.records);
        EXPECT_EQ(t.kind, c.kind) << c.text;
        EXPECT_EQ(t.record, c.record) << c.text;
        EXPECT_EQ(t.dateNumber, c.date) << c.text;
    }
}

TEST_F(GridTest, DateJumpFindsNewestRecordOnOrBefore)
{
    // The records are in date order, oldest first, and the expected record numbers below follow
    // from this order.
    makeLog({{"JA1AAA", "01/03/10"},
             {"JA1AAB", "05/07/01"},
             {"JA1AAC", "05/07/20"},
             {"JA1AAD", "05/08/02"},
             {"JA1AAE", "24/01/01"}});
    auto b = std::make_unique<LogBlock>();
    ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
    struct Case {
        const char* text;
        int record;
    };
    // A date without a day covers its whole month, so "05/07" finds record 3 of 05/07/20, while
    // "05/07/10" stops at record 2. A date before the first record gives record 1 and one after
    // the last gives the last.
    for (const Case& c :
         {Case{"99/12", 1}, Case{"01/03", 1}, Case{"05/07", 3}, Case{"05/07/10", 2}, Case{"05/07/20", 3},
          Case{"05/08", 4}, Case{"23/12/31", 4}, Case{"24/01", 5}, Case{"30/01", 5}, Case{"00/01", 1}}) {
        const JumpTarget t = ParseJumpText(c.text, b->RecordCount());
        ASSERT_EQ(t.kind, JumpTarget::Date) << c.text;
        EXPECT_EQ(FindRecordOnOrBefore(*b, t.dateNumber), c.record) << c.text;
    }
    NubrixClose(b.get(), 0);
}

TEST_F(GridTest, UserColumnAndOwnEntryFromListU)
{
    // JA1ABC and JA1XYZ are looked up below but are not in this text, so they have to come from
    // the fixture's own entries.
    makeUserList("8J1XYZ\tABCDEFGHIJ\t1003\tTokyo\tevent\r\nJA1SHO\tSHORT\t1004\tTokyo\tx\r\n");
    UserListHandle u{};
    u.Count = -1;
    const QByteArray path = QFile::encodeName(dir("users/UserList.usr"));
    ASSERT_EQ(User_open(nullptr, 0, &u, path.constData()), 0);
    struct Case {
        const char* call;
        const char* text;
    };
    // A portable callsign is found under its main part: "JA1ABC/3" gives the text of JA1ABC.
    // Unlisted and empty callsigns give an empty cell.
    for (const Case& c :
         {Case{"JA1ABC", "nQSL"}, Case{"JA1XYZ", "user"}, Case{"JA1ABC/3", "nQSL"}, Case{"JA1QQQ", ""}, Case{"", ""}})
        EXPECT_EQ(UserColumnText(u, c.call), c.text) << c.call;

    EXPECT_EQ(OwnUserEntryText(u, "JA1XYZ"), std::string("User ") + Han2ZenStr("JA1XYZ"));
    // The callsign ends at the first blank, so "extra" does not disturb the search. The name from
    // the entry's second column follows "User ".
    EXPECT_EQ(OwnUserEntryText(u, "8J1XYZ extra"), "User ABCDEFGHIJ");
    EXPECT_EQ(OwnUserEntryText(u, "JA1QQQ"), "");
    EXPECT_EQ(OwnUserEntryText(u, ""), "");

    // The handle stays in scope on purpose: the calls below pass it after the close and must come
    // back empty.
    User_close(&u);
    // A closed list is never asked.
    EXPECT_EQ(UserColumnText(u, "JA1ABC"), "");
    EXPECT_EQ(OwnUserEntryText(u, "JA1XYZ"), "");
}

} // namespace

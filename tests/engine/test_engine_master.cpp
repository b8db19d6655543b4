// Master data: the records the area-code entry, the tallies and the editor use.
#include <vector>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

// Fills a master table with five known records and checks what the engine makes of them: seeks and
// walks in several orders, raw index searches, updates, packed band marks, direct byte writes, an
// import taken back, and a pack. Each test works on the one block the fixture opened: a call that
// finds or reads a record leaves it in block->Master, and the next check looks there. Record
// numbers follow the order in which SetUp appends, so expected numbers such as 5 for "1002  " hold
// only while that order stays.
void setMaster(LogBlock& b, const std::string& code, const std::string& qth, const std::string& flag)
{
    std::memset(&b.Master, ' ', sizeof b.Master);
    std::memcpy(b.Master.Code, code.data(), std::min<std::size_t>(code.size(), 6));
    std::memcpy(b.Master.QTH, qth.data(), std::min<std::size_t>(qth.size(), 34));
    std::memcpy(b.Master.Flag, flag.data(), std::min<std::size_t>(flag.size(), 4));
    std::memset(b.Master.WkdCfm, 0, 5);
    b.Master.Position[0] = 0xFF;
}

// The base SetUp has to run first, because addMaster appends through block. An ASSERT inside
// addMaster leaves only that helper, so SetUp would go on to the next record after a failure.
class MasterTest : public EngineTest {
protected:
    void addMaster(const std::string& code, const std::string& qth, const std::string& flag)
    {
        setMaster(*block, code, qth, flag);
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 34, &answer), 0);
        ASSERT_EQ(answer, 6);
    }
    void SetUp() override
    {
        EngineTest::SetUp();
        // The literal is split before the area digit because a hex escape takes every hex digit
        // that follows: "\xb38" would be read as one escape, not as a byte and an '8'.
        addMaster("1001  ", "Sapporo", "4\x82\xb3" "8");        // city, kana さ, area 8
        addMaster("100101", "Chuo-ku", "6\x82\xbf" "8");        // ward
        addMaster("01001 ", "Ishikari-gun", "5\x82\xa2" "8");   // county
        addMaster("JA    ", "Japan", "3\x82\xa0" " ");          // DX
        addMaster("1002  ", "Asahikawa", "4\x82\xa0" "8");
    }
    std::string code() const { return std::string(block->Master.Code, 6); }
};

} // namespace

TEST_F(MasterTest, SeekByCodeClassAndFlag)
{
    char c[8] = "100101";
    ASSERT_EQ(ZVK_seek(block.get(), c, 34), 0);
    EXPECT_EQ(std::string(block->Master.QTH, 7), "Chuo-ku");
    EXPECT_EQ(int(block->MasterDbf.CurRecNo), 2);
    EXPECT_EQ(dbf_recno(&block->MasterDbf), 2);
    // A short key matches as a prefix and lands on the first such code. "1001  " comes before
    // "100101" because a space sorts below '0'.
    char prefix[8] = "1001";
    ASSERT_EQ(ZVK_seek(block.get(), prefix, 34), 0);
    EXPECT_EQ(code(), "1001  ");
    char missing[8] = "9999  ";
    EXPECT_NE(ZVK_seek(block.get(), missing, 34), 0);
    // Class, then code.
    char cls[8] = "4";
    ASSERT_EQ(ZVK_seek(block.get(), cls, 35), 0);
    EXPECT_EQ(code(), "1001  ");
    ASSERT_EQ(ZVK_skip(block.get(), 1, 35), 0);
    EXPECT_EQ(code(), "1002  ");
    ASSERT_EQ(ZVK_skip(block.get(), 1, 35), 0);
    EXPECT_EQ(code(), "01001 ");
    // Flag: class, first kana of the reading, area digit.
    char flag[8] = "4\x82\xa0";
    ASSERT_EQ(ZVK_seek(block.get(), flag, 36), 0);
    EXPECT_EQ(code(), "1002  ");
    // Browsing order walks every record and stops at the ends.
    ASSERT_EQ(ZVK_top(block.get(), 41), 0);
    EXPECT_EQ(code(), "JA    ");
    // The count starts at 1 because ZVK_top has already read the first record; four successful
    // skips then make 5.
    int n = 1;
    while (ZVK_skip(block.get(), 1, 41) == 0)
        ++n;
    EXPECT_EQ(n, 5);
    // Letters sort after digits, so the last code is "JA    ".
    ASSERT_EQ(ZVK_btm(block.get(), 34), 0);
    EXPECT_EQ(code(), "JA    ");
}

TEST_F(MasterTest, MasterCodeIndexAnswersPrefixSearches)
{
    IndexSlot& byCode = block->Slot(MasterCodeIdx);
    EXPECT_EQ(idx_search(&byCode, "1002", 6), 5) << "a shorter key ends at its NUL";
    EXPECT_EQ(idx_search(&byCode, "1001  ", 6), 1);
    // Only the first 4 bytes of the key count here, so "100199" searches as "1001" and finds
    // record 1. The idx_next below goes on from that hit to record 2, "100101".
    EXPECT_EQ(idx_search(&byCode, "100199", 4), 1);
    EXPECT_EQ(idx_next(&byCode), 2);
    // The class-order table of the viewer: every record in class order.
    std::vector<int> order;
    for (int r = idx_top(&block->Slot(MasterClassIdx)); r > 0; r = idx_next(&block->Slot(MasterClassIdx)))
        order.push_back(r);
    // Classes 3, 4, 4, 5, 6 belong to records 4, 1, 5, 3, 2; the two of class 4 follow their
    // codes, 1001 before 1002.
    EXPECT_EQ(order, (std::vector<int>{4, 1, 5, 3, 2}));
}

TEST_F(MasterTest, UpdateMovesTheCodeAndKeepsTheRest)
{
    char c[8] = "1002  ";
    ASSERT_EQ(ZVK_seek(block.get(), c, 34), 0);
    // The update is given the record as it was as well as the new one, so the copy must be taken
    // after the seek and before Code is changed.
    auto before = std::make_unique<LogBlock>();
    CopyLogContext(*block, *before);
    std::memcpy(block->Master.Code, "1003  ", 6);
    int answer = 0;
    ASSERT_EQ(ZVK_update(block.get(), before.get(), 5, 34, &answer), 0);
    EXPECT_EQ(answer, 6);
    char old[8] = "1002  ";
    EXPECT_NE(ZVK_seek(block.get(), old, 34), 0);
    char now[8] = "1003  ";
    ASSERT_EQ(ZVK_seek(block.get(), now, 34), 0);
    EXPECT_EQ(int(block->MasterDbf.CurRecNo), 5);
    // dbf_read gives the record without its deletion byte: 56 - 1 = 55 bytes, with the code at 0
    // and the name at 6.
    std::vector<char> raw(55);
    ASSERT_EQ(dbf_read(&block->MasterDbf, 5, raw.data()), 0);
    EXPECT_EQ(std::string(raw.data(), 6), "1003  ");
    EXPECT_EQ(std::string(raw.data() + 6, 9), "Asahikawa");
    // Still five records: the update rewrote record 5 and appended nothing.
    EXPECT_NE(dbf_read(&block->MasterDbf, 6, raw.data()), 0);
}

TEST_F(MasterTest, BandMarksPackAndUnpack)
{
    const std::string marks = "WC- W  C-       ";
    ASSERT_EQ(marks.size(), 16u);
    block->Master.WkdCfm[0] = 1;
    ASSERT_EQ(Wput_bit(block.get(), marks.c_str()), 0);
    EXPECT_EQ(int(block->Master.WkdCfm[0]), 1) << "byte 0 is not a mark";
    // Sixteen marks and the closing NUL.
    char out[17];
    ASSERT_EQ(Wget_bit(out, block.get()), 0);
    EXPECT_EQ(std::string(out), marks);
    // The tally writes the packed bytes straight at raw offset 45.
    ASSERT_EQ(dbf_write2(&block->MasterDbf, 2, block->Master.WkdCfm, 45, 5), 0);
    // Offset 45 is the deletion byte, 6 of code, 34 of name and 4 of flag. Reading the record back
    // replaces all of Master, so the marks checked next come from the table and not from the
    // earlier Wput_bit.
    ASSERT_EQ(dbf_read(&block->MasterDbf, 2, &block->Master), 0);
    ASSERT_EQ(Wget_bit(out, block.get()), 0);
    EXPECT_EQ(std::string(out), marks);
    // A fresh record has no marks.
    ASSERT_EQ(dbf_read(&block->MasterDbf, 1, &block->Master), 0);
    ASSERT_EQ(Wget_bit(out, block.get()), 0);
    EXPECT_EQ(std::string(out), std::string(16, ' '));
}

TEST_F(MasterTest, ClassCharacterRewriteReordersTheClassIndex)
{
    // The editor merges villages into towns by writing '7' at raw offset 41.
    ASSERT_EQ(dbf_write2(&block->MasterDbf, 3, "7", 41, 1), 0);
    // Offset 41 is the first flag byte, after 1 + 6 + 34. Record 3 was class '5' and is found
    // under '7' without a rebuild, so the raw write has to keep the index in step.
    char cls[8] = "7";
    ASSERT_EQ(ZVK_seek(block.get(), cls, 35), 0);
    EXPECT_EQ(code(), "01001 ");
}

TEST_F(MasterTest, ImportWritesPastTheCountAndCanWithdraw)
{
    const int before = block->MasterDbf.RecordCount;
    char rec[56];
    std::memset(rec, ' ', sizeof rec);
    // Byte 0 stays a space, the mark of a live record; the code fills bytes 1 to 6 and the name
    // starts at 7.
    std::memcpy(rec + 1, "2001  Aomori", 12);
    rec[41] = '4';
    ASSERT_EQ(dbf_write2(&block->MasterDbf, before + 1, rec, 0, 56), 0);
    EXPECT_EQ(int(block->MasterDbf.RecordCount), before + 1);
    // With before at 5, record 6 now exists and 7 would be next; 8 would leave a hole and is
    // refused.
    EXPECT_NE(dbf_write2(&block->MasterDbf, before + 3, rec, 0, 56), 0) << "no gaps";
    EXPECT_EQ(idx_search(&block->Slot(MasterCodeIdx), "2001  ", 6), before + 1);
    // The import answers No: the count goes back and the records go with it.
    block->MasterDbf.RecordCount = before;
    const std::uint16_t written = 3;
    std::memcpy(block->MasterDbf.Reserved, &written, 2);
    reopen();
    EXPECT_EQ(int(block->MasterDbf.RecordCount), before);
    // A search that finds nothing answers 0. The code must be gone from the index too, or it would
    // point past the table's end.
    EXPECT_EQ(idx_search(&block->Slot(MasterCodeIdx), "2001  ", 6), 0);
}

TEST_F(MasterTest, DeleteAndPackTheMasterData)
{
    ASSERT_EQ(dbf_delete(&block->MasterDbf, 2), 0);
    char work[16];
    ASSERT_EQ(dbf_packwk(&block->MasterDbf, work, 10), 0);
    EXPECT_EQ(int(block->MasterDbf.RecordCount), 4);
    char c[8] = "100101";
    EXPECT_NE(ZVK_seek(block.get(), c, 34), 0);
    char d[8] = "1002  ";
    ASSERT_EQ(ZVK_seek(block.get(), d, 34), 0);
    // Packing closes the gap left by record 2, so the former record 5 is now number 4.
    EXPECT_EQ(int(block->MasterDbf.CurRecNo), 4);
}

// QSO records through the engine: what the input, list and search windows rely on.
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "EngineFixture.h"
#include "engine/FileIo.h"

using namespace enginetest;
using nubrix::engine::betweenColumnBlocksForTests;

namespace {

// Reply handed to the engine by the stub below. In the confirmation test, 6 lets the append go
// ahead while 2 and 7 leave the log as it was. Both globals outlive a test, so a test sets them
// before using them.
int g_confirmReply = 6;
int g_confirmCalls = 0;
// Stands in for the confirmation prompt: it ignores both texts, counts the call and answers with
// the preset reply, so a test can check both the answer and whether the question was asked at all.
int confirmWith(const char*, const char*)
{
    ++g_confirmCalls;
    return g_confirmReply;
}

} // namespace

// Follows one record through the three forms a read fills in: the terminated texts of Qso, the
// index key in KeyText and the packed bytes behind Raw. A change to the width of a fixed field
// shows up in at least one of them.
TEST_F(EngineTest, AppendedQsoReadsBackFieldForField)
{
    // The remarks start with bytes above 0x7F, so the read has to return text outside ASCII
    // unchanged.
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J", "100101", "7.026", "\xb6\xc5 remarks"), 0);
    ASSERT_EQ(block->RecordCount(), 1);
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    const QsoRecord& q = block->Qso;
    EXPECT_EQ(std::string(q.Call), "JA1ABC              ");
    EXPECT_STREQ(q.Date, "24/05/01");
    EXPECT_STREQ(q.Time, "12:34J");
    EXPECT_STREQ(q.Code, "100101");
    // The locator, the QSL marks and the reports are not among the arguments passed above; the
    // append helper leaves them at values of its own, which these lines rely on.
    EXPECT_STREQ(q.GL, "PM95  ");
    EXPECT_STREQ(q.QSL, "J  ");
    EXPECT_STREQ(q.His(), "599");
    EXPECT_STREQ(q.Freq(), "7.026  ");
    EXPECT_EQ(trim(q.Remarks1()), "\xb6\xc5 remarks");
    // The text is blank-padded to the full field width, not cut at its last character; 54 is the
    // width of Remarks 1 in the fixture's table.
    EXPECT_EQ(std::strlen(q.Remarks1()), 54u);
    EXPECT_EQ(block->CurRecNo(), 1);
    // Key: callsign, then the stamp (century, year, month, day, hour, minute).
    EXPECT_EQ(std::string(block->KeyText, 6), "JA1ABC");
    // Each part of the stamp is one binary byte, not digits: 24/05/01 12:34 becomes 20, 24, 5, 1,
    // 12, 34. It starts at offset 20, behind the padded callsign, and its six bytes put the area
    // code at 26.
    const unsigned char stamp[] = {20, 24, 5, 1, 12, 34};
    EXPECT_EQ(std::memcmp(block->KeyText + 20, stamp, 6), 0);
    EXPECT_EQ(std::string(block->KeyText + 26, 6), "100101");
    // Raw area: packed fields without terminators.
    EXPECT_EQ(std::string(block->Raw(VHis), 3), "599");
    // Raw fields have no terminator, so the length has to be given; reading one as a C string
    // would run on into the next field.
    EXPECT_EQ(std::string(block->Raw(VMy), 3), "579");
    EXPECT_EQ(std::string(block->Raw(VFreq), 7), "7.026  ");
}

// The zone takes no byte of its own in the key: it is the top bit of the minute. So 23:59U is kept
// as 59 | 0x80, which is 0xBB, and the read turns that bit back into a letter.
TEST_F(EngineTest, UtcStampKeepsItsZoneLetter)
{
    ASSERT_EQ(append("W1AW", "99/12/31", "23:59U"), 0);
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    EXPECT_STREQ(block->Qso.Date, "99/12/31");
    EXPECT_STREQ(block->Qso.Time, "23:59U");
    EXPECT_EQ(static_cast<unsigned char>(block->KeyText[20]), 19);   // 99 above 51: 1999
    EXPECT_EQ(static_cast<unsigned char>(block->KeyText[25]), 59 | 0x80);
    // The setting changes just the letter shown for a UTC time: the same stored record now reads
    // back with Z instead of U.
    SetDbsShare(0x81);
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    EXPECT_STREQ(block->Qso.Time, "23:59Z");
    // The setting is not tied to a block, so it is put back here; otherwise later reads would show
    // Z where U is expected.
    SetDbsShare(0x80);
}

TEST_F(EngineTest, ReadOutsideTheRecordsFails)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    // Record numbers start at 1 and only record 1 exists, so these are zero, a negative number,
    // the first number past the end and one far beyond it.
    for (int n : {0, -1, 2, 1000000})
        EXPECT_NE(ZVK_read(block.get(), n, 3), 0) << n;
    QsoRecord r;
    EXPECT_NE(ZVK_readv(block.get(), 2, &r), 0);
    // Neither failed call moved the block; it is still at the record just appended.
    EXPECT_EQ(block->CurRecNo(), 1);
}

// Every field of a record read into a separate buffer lands where the
// record's own offsets say, whatever the table's widths: short, word-sized and
// long fields, short fields at the end of the record, and widths that fill
// the whole area.
TEST_F(EngineTest, ReadIntoABufferFillsEveryFieldForAnyWidths)
{
    // Each row holds the widths of the eight variable fields. The fourth and fifth rows both add
    // up to 756, the case of a full area: 255 + 255 + 5 * 1 + 241, and 3 * 200 + 100 + 40 + 9 + 5
    // + 2.
    const std::vector<std::vector<int>> layouts = {{3, 3, 7, 4, 12, 28, 54, 54},
                                                   {1, 2, 3, 4, 5, 8, 9, 16},
                                                   {17, 15, 31, 32, 33, 48, 63, 64},
                                                   {255, 255, 1, 1, 1, 1, 1, 241},
                                                   {200, 200, 200, 100, 40, 9, 5, 2},
                                                   {3, 3, 7, 4, 12, 28, 12, 3}};
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        // Names the row in a failure message, since the same assertions run for each layout.
        SCOPED_TRACE(l);
        const std::string sub = dir + "/L" + std::to_string(l);
        std::filesystem::create_directories(sub);
        QsoTableLayout layout{};
        // Widths are kept as bytes, so 255 is the largest a field can have. The same array later
        // gives the expected widths and offsets.
        std::uint8_t w[kVarFields];
        for (int k = 0; k < kVarFields; ++k)
            w[k] = std::uint8_t(layout.Field[k].Width = layouts[l][std::size_t(k)]);
        ASSERT_EQ(dbf_create((sub + "/LOG.qdb").c_str(), &layout), 0);
        auto b = std::make_unique<LogBlock>();
        // The block is cleared before it is opened, so no stray bytes pass for handles or widths.
        std::memset(b.get(), 0, sizeof(LogBlock));
        // The path names the .MST file, yet the QSO table used is the LOG.qdb just created beside
        // it, as the widths read back below show.
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), (sub + "/LOG.MST").c_str(), 33), 0);

        // Record 1 fills every field to its width with text that shifts from
        // byte to byte; record 2 has short texts that come back blank-padded.
        std::vector<std::string> full(kVarFields), padded(kVarFields);
        for (int k = 0; k < kVarFields; ++k) {
            // The starting letter moves by 7 per field and by 1 per byte: field 0 starts with A,
            // field 1 with H. Bytes taken from a neighbouring field or from a shifted offset
            // therefore do not match.
            for (int i = 0; i < w[k]; ++i)
                full[std::size_t(k)] += char('A' + (k * 7 + i) % 26);
            // One digit naming the field, then blanks up to the width; for a width of 1 there are
            // no blanks at all.
            padded[std::size_t(k)] = std::string(1, char('0' + k)) + std::string(w[k] - 1u, ' ');
        }
        // The order matters: the full texts become record 1 and the padded ones record 2, and the
        // reads below pick their expected texts by that number.
        for (const auto* texts : {&full, &padded}) {
            fillQso(*b, "JA1ABC", "24/05/01", "12:34U", "100101");
            b->Qso.Flags = kFlagDx | kFlagFree2;
            // For record 2 just the digit is set here, so the blanks expected on reading are not
            // supplied by the test.
            for (int k = 0; k < kVarFields; ++k)
                setVar(b->Qso, k, texts == &full ? full[std::size_t(k)] : padded[std::size_t(k)].substr(0, 1));
            ASSERT_EQ(DB_append(b.get(), 0), 0);
        }

        // Offsets worked out from the widths alone, without a read, serve as the yardstick for the
        // addresses the read fills in.
        QsoRecord offsets{};
        ASSERT_TRUE(offsets.SetWidths(w));
        for (int n : {1, 2}) {
            const auto& texts = n == 1 ? full : padded;
            QsoRecord r;
            // Filling the buffer with 0xA5 makes a byte the read forgot visible, such as a missing
            // terminator; a zeroed buffer would hide it.
            std::memset(&r, 0xA5, sizeof r);
            ASSERT_EQ(ZVK_readv(b.get(), n, &r), 0);
            EXPECT_EQ(std::memcmp(r.FieldWidth, w, sizeof w), 0);
            EXPECT_EQ(std::memcmp(r.FieldAddr, offsets.FieldAddr, sizeof r.FieldAddr), 0);
            EXPECT_STREQ(r.Call, "JA1ABC              ");
            EXPECT_STREQ(r.Date, "24/05/01");
            EXPECT_STREQ(r.Time, "12:34U");
            EXPECT_STREQ(r.Code, "100101");
            EXPECT_STREQ(r.GL, "PM95  ");
            EXPECT_STREQ(r.QSL, "J  ");
            EXPECT_EQ(int(r.Flags), kFlagDx | kFlagFree2);
            for (int k = 0; k < kVarFields; ++k)
                EXPECT_EQ(std::string(r.Var(k)), texts[std::size_t(k)]) << "record " << n << " field " << k;
            // The block's own read agrees, and readv left the block alone.
            EXPECT_EQ(b->CurRecNo(), 2);
            ASSERT_EQ(ZVK_read(b.get(), n, 3), 0);
            for (int k = 0; k < kVarFields; ++k)
                EXPECT_EQ(std::string(b->Qso.Var(k)), texts[std::size_t(k)]) << "record " << n << " field " << k;
            // Brings the block back to record 2, because the next pass again expects ZVK_readv to
            // have left it there.
            ASSERT_EQ(ZVK_read(b.get(), 2, 3), 0);
        }
        NubrixClose(b.get(), 0);
    }
}

// A handle that holds some other table where the QSO table belongs (the
// master file opened into it) reads nothing instead of running off its fields.
TEST_F(EngineTest, QsoReadsRefuseATableOfAnotherShape)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    std::memset(&block->Master, ' ', sizeof block->Master);
    std::memcpy(block->Master.Code, "1001", 4);
    int answer = 0;
    // Gives the master file a record 1. The reads below ask for record 1, so their refusal comes
    // from the shape of the table and not from a number past its end.
    ASSERT_EQ(ZVK_append(block.get(), 34, &answer), 0);
    auto other = std::make_unique<LogBlock>();
    CopyLogContext(*block, *other);
    // The copy brings a working context; then its QSO handle alone is replaced by one on the
    // master file.
    ASSERT_EQ(dbf_open(MasterDataPath(dataPath).c_str(), &other->QsoDbf), 0);
    QsoRecord r;
    EXPECT_EQ(ZVK_readv(other.get(), 1, &r), kErrBadFile);
    EXPECT_EQ(ZVK_read(other.get(), 1, 3), kErrBadFile);
    // Just the handle opened here is closed. The rest of the copied context belongs to the block,
    // which is read again below.
    dbf_close(&other->QsoDbf);
    // The log's own handle still reads.
    EXPECT_EQ(ZVK_readv(block.get(), 1, &r), 0);
    EXPECT_EQ(trim(r.Call), "JA1ABC");
}

TEST_F(EngineTest, LongTextIsCutOnACharacterBoundary)
{
    fillQso(*block, "JA1ABC", "24/05/01", "12:34J");
    // 28 bytes of room: 13 double-byte characters and a lead byte would split.
    std::string qth = "A";
    for (int i = 0; i < 14; ++i)
        qth += "\x93\x8c";   // 東
    // The text has 1 + 14 * 2 = 29 bytes. The first 28 hold the A, 13 whole characters in bytes 1
    // to 26 and, at index 27, a lead byte without its second half.
    setVar(block->Qso, VQth, qth.substr(0, 28));
    int answer = 0;
    ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    const std::string got(block->Qso.QTH());
    // The length stays at the full 28: the split byte is overwritten, not dropped, so the field
    // keeps its width.
    ASSERT_EQ(got.size(), 28u);
    EXPECT_EQ(got.back(), ' ');   // the half character became a blank
    EXPECT_EQ(got.substr(0, 27), qth.substr(0, 27));
}

TEST_F(EngineTest, CallsignIndexKeepsOneCallsQsosInDateOrder)
{
    // Appended out of order; the index orders them by callsign, then date-time.
    ASSERT_EQ(append("JA1ABC", "24/05/03", "10:00J"), 0);   // 1
    ASSERT_EQ(append("JA1ABD", "20/01/01", "10:00J"), 0);   // 2
    ASSERT_EQ(append("JA1ABC", "99/01/01", "10:00J"), 0);   // 3 (1999)
    ASSERT_EQ(append("JA1ABC", "24/05/03", "09:00J"), 0);   // 4
    // The key has to be a writable array, not a literal, because the seek may change its first
    // byte to report how many records match.
    char key[8] = "JA1ABC";
    // With 0x200 added the seek also reports through the key whether there are several matches.
    // The sum is the 528 passed further down. JA1ABC has records 3, 4 and 1 in date order, so the
    // seek lands on 3.
    ASSERT_EQ(ZVK_seek(block.get(), key, 16 | 0x200), 0);
    EXPECT_EQ(block->CurRecNo(), 3);
    EXPECT_EQ(key[0], 0) << "several matches are reported";
    IndexSlot& call = block->Slot(CallIdx);
    // The walk goes on from where the seek left the index: 09:00 on 24/05/03 is record 4, 10:00 is
    // record 1, then comes JA1ABD. A result of 0 means the end.
    EXPECT_EQ(idx_next(&call), 4);
    EXPECT_EQ(idx_next(&call), 1);
    EXPECT_EQ(idx_next(&call), 2);   // next callsign
    EXPECT_EQ(idx_next(&call), 0);
    // Finds the last entry of the callsign, not the first, so a step back from it reaches the
    // 09:00 QSO, record 4.
    EXPECT_EQ(idxLsearch(&call, "JA1ABC"), 1);
    EXPECT_EQ(idx_back(&call), 4);
    EXPECT_EQ(idx_search(&call, "JA1ABD", 6), 2);
    // No entry has these six characters, so the result is 0. With length 5 the comparison stops at
    // JA1AB and the first such entry, record 3, is found.
    EXPECT_EQ(idx_search(&call, "JA1ABX", 6), 0);
    EXPECT_EQ(idx_search(&call, "JA1ABX", 5), 3) << "prefix of the given length";

    char one[8] = "JA1ABD";
    ASSERT_EQ(ZVK_seek(block.get(), one, 528), 0);
    EXPECT_EQ(one[0], 'J') << "a single match leaves the key";
    char none[8] = "7K1XXX";
    EXPECT_NE(ZVK_seek(block.get(), none, 16), 0);
}

// By callsign the records run 2, 3, 1 (JA1AAA, JA2CCC, JA3BBB), and by area code also 2, 3, 1
// (1001, 1803, 2501). Kind 16 follows the first index, 17 the second and 24 the record numbers.
TEST_F(EngineTest, SkipTopAndBottomAlongKinds)
{
    ASSERT_EQ(append("JA3BBB", "24/01/01", "10:00J", "2501"), 0);
    ASSERT_EQ(append("JA1AAA", "24/01/02", "10:00J", "1001"), 0);
    ASSERT_EQ(append("JA2CCC", "24/01/03", "10:00J", "1803"), 0);
    ASSERT_EQ(ZVK_top(block.get(), 16), 0);
    EXPECT_EQ(block->CurRecNo(), 2);
    ASSERT_EQ(ZVK_skip(block.get(), 1, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 3);
    // Just one entry follows record 3, so a step of two fails as a whole; it does not stop at the
    // last entry.
    EXPECT_NE(ZVK_skip(block.get(), 2, 16), 0) << "past the end";
    EXPECT_EQ(block->CurRecNo(), 3) << "nothing moved";
    ASSERT_EQ(ZVK_btm(block.get(), 17), 0);
    EXPECT_EQ(block->CurRecNo(), 1);
    ASSERT_EQ(ZVK_skip(block.get(), -2, 17), 0);
    EXPECT_EQ(block->CurRecNo(), 2);
    // Record order.
    ASSERT_EQ(ZVK_btm(block.get(), 24), 0);
    EXPECT_EQ(block->CurRecNo(), 3);
    ASSERT_EQ(ZVK_skip(block.get(), -1, 24), 0);
    EXPECT_EQ(block->CurRecNo(), 2);
    // From record 2, two steps back would be record 0, which does not exist.
    EXPECT_NE(ZVK_skip(block.get(), -2, 24), 0);
    // Positioning an index on a record, then stepping from there.
    ASSERT_EQ(ZVK_idxrmv(block.get(), 3, 16, "JA2CCC"), 0);
    char key[20];
    ASSERT_EQ(Idx_KeyRead(key, block.get(), 16), 0);
    // The key text comes back blank-padded and terminated, so a comparison with a bare callsign
    // would fail.
    EXPECT_EQ(std::string(key), "JA2CCC          ");
    ASSERT_EQ(ZVK_skip(block.get(), 1, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 1);
    // There is no record 9, and positioning an index on a missing record is an error.
    EXPECT_NE(ZVK_idxrmv(block.get(), 9, 16, nullptr), 0);
}

TEST_F(EngineTest, EmptyLogHasNoTopOrBottom)
{
    EXPECT_NE(ZVK_btm(block.get(), 24), 0);
    EXPECT_NE(ZVK_top(block.get(), 16), 0);
    char key[8] = "JA1";
    EXPECT_NE(ZVK_seek(block.get(), key, 16), 0);
    // On an empty index the result is 0, the same value that ends a walk, so a loop that runs
    // while the record number is above 0 needs no special case.
    EXPECT_EQ(idx_top(&block->Slot(CallIdx)), 0);
}

TEST_F(EngineTest, AreaCodeIndexFindsByPrefix)
{
    ASSERT_EQ(append("JA1AAA", "24/01/01", "10:00J", "100105"), 0);
    ASSERT_EQ(append("JA1BBB", "24/01/02", "10:00J", "1002"), 0);
    ASSERT_EQ(append("JA1CCC", "24/01/03", "10:00J", "100101"), 0);
    char key[8] = "1001";
    // Four digits find the first longer code that starts with them: 100101 in record 3 comes
    // before 100105 in record 1.
    ASSERT_EQ(ZVK_seek(block.get(), key, 17), 0);
    EXPECT_EQ(block->CurRecNo(), 3);
    EXPECT_EQ(idx_next(&block->Slot(SecondIdx)), 1);
    // Stepping does not stop at the prefix that was sought: 1002 follows although it does not
    // start with 1001. A caller that wants just the matches has to check each record itself.
    EXPECT_EQ(idx_next(&block->Slot(SecondIdx)), 2);
}

TEST_F(EngineTest, CopyOfTheBlockHasItsOwnPosition)
{
    ASSERT_EQ(append("JA1AAA", "24/01/01", "10:00J"), 0);
    ASSERT_EQ(append("JA1BBB", "24/01/02", "10:00J"), 0);
    ASSERT_EQ(append("JA1CCC", "24/01/03", "10:00J"), 0);
    // Reading with kind 16 also places the callsign index on the record, which the skip at the end
    // of this test depends on.
    ASSERT_EQ(ZVK_read(block.get(), 2, 16), 0);
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(*block, *copy);
    ASSERT_EQ(ZVK_read(copy.get(), 3, 16), 0);
    ASSERT_EQ(ZVK_top(copy.get(), 16), 0);
    EXPECT_EQ(idx_next(&copy->Slot(CallIdx)), 2);
    // idx_next moves just the index slot. The copy's current record is still the one ZVK_top read,
    // although the slot is now on record 2.
    EXPECT_EQ(copy->CurRecNo(), 1);
    // The main context is where it was, field texts included.
    EXPECT_EQ(block->CurRecNo(), 2);
    EXPECT_EQ(trim(block->Qso.Call), "JA1BBB");
    // The block's own index still stands on record 2, so one step gives 3. Had the copy shared its
    // position, the step would have started from wherever the copy had got to.
    ASSERT_EQ(ZVK_skip(block.get(), 1, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 3);
}

TEST_F(EngineTest, UpdateMovesTheIndexEntries)
{
    ASSERT_EQ(append("JA1AAA", "24/01/01", "10:00J", "1001"), 0);
    ASSERT_EQ(append("JA1BBB", "24/01/02", "10:00J", "1002"), 0);
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    // The copy has to be taken before the fields are edited, since the update is given the old
    // record along with the new one.
    auto before = std::make_unique<LogBlock>();
    CopyLogContext(*block, *before);
    setText(block->Qso.Call, "JR2ZZZ");
    setText(block->Qso.Code, "2001");
    int answer = 0;
    ASSERT_EQ(ZVK_update(block.get(), before.get(), 1, 16, &answer), 0);
    // The answer went in as 0 and comes back as 6, the value that also stands for yes in the
    // confirmation test.
    EXPECT_EQ(answer, 6);
    char a[8] = "JA1AAA";
    EXPECT_NE(ZVK_seek(block.get(), a, 16), 0);
    char z[8] = "JR2ZZZ";
    ASSERT_EQ(ZVK_seek(block.get(), z, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 1);
    // The area code changed as well, so the second index must have followed, not just the one for
    // callsigns.
    char c[8] = "2001";
    ASSERT_EQ(ZVK_seek(block.get(), c, 17), 0);
    EXPECT_EQ(block->CurRecNo(), 1);
    // The record was changed in place: the count is the same and JR2ZZZ is still record 1.
    EXPECT_EQ(block->RecordCount(), 2);
    EXPECT_NE(ZVK_update(block.get(), before.get(), 3, 16, &answer), 0);
}

TEST_F(EngineTest, ConfirmationAnswersComeBackInTheWord)
{
    NubrixSetConfirm(confirmWith);
    struct Case {
        int preset, reply, wantAnswer, wantCount;
    };
    // A nonzero preset asks for confirmation, and the reply comes back in the same variable. A
    // preset of 0 asks nothing and returns 6, even though the stub would have said 2. The counts
    // add up over the cases: one append, two refusals, then a second append.
    const Case cases[] = {{1, 6, 6, 1}, {1, 2, 2, 1}, {1, 7, 7, 1}, {0, 2, 6, 2}};
    for (const auto& c : cases) {
        g_confirmReply = c.reply;
        g_confirmCalls = 0;
        fillQso(*block, "JA1ABC", "24/05/01", "12:34J");
        int answer = c.preset;
        ZVK_append(block.get(), 16, &answer);
        EXPECT_EQ(answer, c.wantAnswer) << c.preset << "/" << c.reply;
        EXPECT_EQ(block->RecordCount(), c.wantCount);
        EXPECT_EQ(g_confirmCalls, c.preset ? 1 : 0);
    }
    // The callback is not tied to the block, so it is taken out again before other tests append.
    NubrixSetConfirm(nullptr);
}

TEST_F(EngineTest, QslMarksLandOnTheirRawOffsets)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(QSL_Send(block.get(), 1, '*'), 0);
    ASSERT_EQ(QSL_Rcv(block.get(), 1, 'C'), 0);
    char q[3];
    // The three QSL bytes start at raw offset 39: the first is kept from the append, QSL_Send
    // writes the second and QSL_Rcv the third.
    ASSERT_EQ(dbf_read2(&block->QsoDbf, 1, q, 39, 3), 0);
    EXPECT_EQ(std::string(q, 3), "J*C");
    ASSERT_EQ(ZVK_read(block.get(), 1, 12), 0);
    EXPECT_STREQ(block->Qso.QSL, "J*C");
    EXPECT_NE(QSL_Rcv(block.get(), 2, 'C'), 0);
}

TEST_F(EngineTest, TableFunctionsWorkOnRawOffsets)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    const int recLen = block->QsoDbf.RecordLength;
    // 44 bytes of fixed fields, the deletion byte included, and 165 of variable ones make 209.
    EXPECT_EQ(recLen, 44 + 3 + 3 + 7 + 4 + 12 + 28 + 54 + 54);
    std::vector<char> buf(std::size_t(recLen), 0);
    // dbf_read leaves out the deletion byte, so the buffer starts with the callsign. dbf_read2
    // counts its offsets from the deletion byte, which puts the callsign at 1.
    ASSERT_EQ(dbf_read(&block->QsoDbf, 1, buf.data()), 0);
    EXPECT_EQ(std::string(buf.data(), 6), "JA1ABC");
    // Three bytes from recLen - 2 would end one byte past the record.
    EXPECT_NE(dbf_read2(&block->QsoDbf, 1, buf.data(), recLen - 2, 3), 0) << "past the record";
    EXPECT_NE(dbf_read2(&block->QsoDbf, 2, buf.data(), 0, 1), 0);
    // Rewrite the mode through a raw write: the record and the index follow.
    ASSERT_EQ(dbf_write2(&block->QsoDbf, 1, "JR", 1, 2), 0);
    char key[8] = "JR1ABC";
    ASSERT_EQ(ZVK_seek(block.get(), key, 16), 0);
    EXPECT_EQ(dbf_write2(&block->QsoDbf, 1, "x", -1, 1), kErrArgument);
    EXPECT_STRNE(Get_lupdate(&block->QsoDbf), "");
    EXPECT_EQ(std::strlen(Get_lupdate(&block->QsoDbf)), 10u);
}

TEST_F(EngineTest, DeleteThenPackRenumbersAndReindexes)
{
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(append("JA1A" + std::string(1, char('A' + i)), "24/05/01", "12:0" + std::to_string(i) + "J"), 0);
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 2), 0);
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 5), 0);
    char d;
    // Deleting just marks the record in byte 0. It keeps its number and stays readable until the
    // table is packed.
    ASSERT_EQ(dbf_read2(&block->QsoDbf, 2, &d, 0, 1), 0);
    EXPECT_EQ(d, '*');
    // Index walks step over deleted records.
    ASSERT_EQ(ZVK_top(block.get(), 16), 0);
    // The top is JA1AA in record 1; record 2 is deleted, so one step arrives at 3.
    ASSERT_EQ(ZVK_skip(block.get(), 1, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 3);
    char work[64];
    ASSERT_EQ(dbf_packwk(&block->QsoDbf, work, sizeof work), 0);
    EXPECT_EQ(block->RecordCount(), 4);
    std::vector<std::string> calls;
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(ZVK_read(block.get(), n, 3), 0);
        calls.push_back(trim(block->Qso.Call));
    }
    // The survivors keep their order and close up: old records 1, 3, 4 and 6 become 1, 2, 3 and 4.
    // Record numbers remembered from before a pack are no longer valid.
    EXPECT_EQ(calls, (std::vector<std::string>{"JA1AA", "JA1AC", "JA1AD", "JA1AF"}));
    char key[8] = "JA1AF";
    ASSERT_EQ(ZVK_seek(block.get(), key, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 4);
    // Opening the log again shows that the shorter table reached the file and was not just held in
    // memory.
    reopen();
    EXPECT_EQ(block->RecordCount(), 4);
}

TEST_F(EngineTest, ZapEmptiesTheLog)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(ZVK_zap(block.get()), 0);
    EXPECT_EQ(block->RecordCount(), 0);
    // The index has to be emptied with the table; an entry left behind would lead to a record that
    // is gone.
    char key[8] = "JA1ABC";
    EXPECT_NE(ZVK_seek(block.get(), key, 16), 0);
    ASSERT_EQ(append("JA2XYZ", "24/05/01", "12:34J"), 0);
    EXPECT_EQ(block->RecordCount(), 1);
}

TEST_F(EngineTest, BulkAppendKeepsTheIndexesRight)
{
    std::set<std::string> calls;
    for (int i = 0; i < 3000; ++i) {
        // The remainders by 7 and 113 give at most 791 different callsigns, so 3000 records bring
        // many equal ones, spread out of order over the index.
        const std::string call = "JA" + std::to_string(i % 7) + "X" + std::to_string(i % 113);
        calls.insert(call);
        fillQso(*block, call, "24/05/01", "12:34J", std::to_string(1000 + i % 50));
        ASSERT_EQ(DB_append(block.get(), i), 0);
    }
    EXPECT_EQ(block->RecordCount(), 3000);
    // A full walk visits every record once, in key order.
    IndexSlot& s = block->Slot(CallIdx);
    std::string last;
    int seen = 0;
    for (int r = idx_top(&s); r > 0; r = idx_next(&s)) {
        char k[20];
        ASSERT_EQ(dbf_read2(&block->QsoDbf, r, k, 1, 20), 0);
        const std::string key(k, 20);
        // Less or equal, not less, because many neighbouring entries have the same callsign.
        EXPECT_LE(last, key);
        last = key;
        ++seen;
    }
    EXPECT_EQ(seen, 3000);
    reopen();
    EXPECT_EQ(block->RecordCount(), 3000);
    // Record 11 has this callsign: for i = 10, 10 % 7 is 3 and 10 % 113 is 10.
    char key[8] = "JA3X10";
    EXPECT_EQ(ZVK_seek(block.get(), key, 16), 0);
}

TEST_F(EngineTest, MirrorRepeatsAppendsAndChanges)
{
    const std::string mirror = dir + "/mirror.qdb";
    QsoTableLayout layout{};
    // The same widths as the fixture's own table; the records are compared byte for byte below,
    // which needs equal layouts.
    const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = w[k];
    ASSERT_EQ(dbf_create(mirror.c_str(), &layout), 0);
    DbfHandle m{};
    ASSERT_EQ(dbf_open(mirror.c_str(), &m), 0);
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(QDBdupAppend(block.get(), &m, 0, 0), 0);
    ASSERT_EQ(QSL_Rcv(block.get(), 1, 'Q'), 0);
    ASSERT_EQ(QDBdupAppend(block.get(), &m, 1, 'Q'), 0);
    ASSERT_EQ(QDBdupAppend(block.get(), &m, 0, 255), 0);
    // Three calls leave one record in the mirror: those after the first did not append again.
    EXPECT_EQ(int(m.RecordCount), 1);
    char a[256], b[256];
    ASSERT_EQ(dbf_read(&m, 1, a), 0);
    ASSERT_EQ(dbf_read(&block->QsoDbf, 1, b), 0);
    // One byte less than the record length, because dbf_read does not deliver the deletion byte.
    EXPECT_EQ(std::memcmp(a, b, std::size_t(m.RecordLength - 1)), 0);
    EXPECT_EQ(std::memcmp(&m, &block->QsoDbf, 8), 0) << "header mirrors agree";
    ASSERT_EQ(dbf_close(&m), 0);
    EXPECT_NE(dbf_read(&m, 1, a), 0);
}

TEST_F(EngineTest, SecondTableOpensAloneInModeTwo)
{
    // The width converter: a new table with other widths, filled by DB_append.
    const std::string other = dir + "/NUBRIX.$bk";
    QsoTableLayout layout{};
    const int w[8] = {5, 5, 10, 6, 20, 40, 60, 60};
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = w[k];
    ASSERT_EQ(dbf_create(other.c_str(), &layout), 0);
    auto nb = std::make_unique<LogBlock>();
    std::memset(nb.get(), 0, sizeof(LogBlock));
    // With no path passed to NubrixOpen, the table is found through QsoPath, so this has to be set
    // after the block is cleared and before it is opened.
    std::strcpy(nb->QsoPath, other.c_str());
    ASSERT_EQ(NubrixOpen(nullptr, nb.get(), nullptr, 2), 0);
    EXPECT_EQ(int(nb->Qso.FieldWidth[VRemarks2]), 60);
    EXPECT_EQ(int(nb->QsoDbf.Version), 3);
    // The converter marks the new table in the handle's version byte.
    nb->QsoDbf.Version = 26;
    fillQso(*nb, "JA1ABC", "24/05/01", "12:34J", "1001", "7.026", "wide remarks");
    ASSERT_EQ(DB_append(nb.get(), 0), 0);
    // The append must not put the version back to 3, or the mark would be lost before the table is
    // closed.
    EXPECT_EQ(int(nb->QsoDbf.Version), 26);
    ASSERT_EQ(ZVK_read(nb.get(), 1, 3), 0);
    EXPECT_EQ(std::strlen(nb->Qso.Remarks2()), 60u);
    EXPECT_EQ(trim(nb->Qso.Remarks1()), "wide remarks");
    ASSERT_EQ(NubrixClose(nb.get(), 2), 0);
    // The version is the first byte of the file, and closing the table writes it there. The cast
    // keeps the byte from being taken as negative.
    EXPECT_EQ(int(static_cast<unsigned char>(readFile(other)[0])), 26);
    ASSERT_EQ(NubrixOpen(nullptr, nb.get(), nullptr, 2), 0);
    EXPECT_EQ(int(nb->QsoDbf.Version), 26);
    ASSERT_EQ(NubrixClose(nb.get(), 2), 0);
}

TEST_F(EngineTest, VersionMarkSetOnAnEmptyTableIsKept)
{
    // No record is written here, so the changed version byte alone has to be enough for the header
    // to reach the file.
    block->QsoDbf.Version = 26;
    reopen();
    EXPECT_EQ(int(block->QsoDbf.Version), 26);
    block->QsoDbf.Version = 3;
    // A flush writes the header too, without the table being closed.
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    EXPECT_EQ(int(static_cast<unsigned char>(readFile(dir + "/NUBRIX.qdb")[0])), 3);
}

TEST_F(EngineTest, VersionAndBuildDate)
{
    EXPECT_EQ(GetZvdllVersion(), 345602);
    const std::string d = GetDll__Date();
    EXPECT_LE(d.size(), 20u);
    EXPECT_EQ(d.size(), 10u);
    EXPECT_EQ(d[4], '/');
}

TEST_F(EngineTest, ColumnReadGivesEachRecordsBytesInOrder)
{
    const char* calls[] = {"JA1AAA", "JA1BBB/3", "7K1CCCCCCCCCCCCCCCCC", "JH3DDD"};
    for (const char* c : calls)
        append(c, "24/05/01", "12:00J");
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 2), 0); // deleted records read like others
    // First record, count and the number expected back. From record 2 of 4, a request for 10 gives
    // 3; a start one past the end is no error and gives 0.
    for (const auto& [first, count, expect] : std::vector<std::tuple<int, int, int>>{{1, 4, 4}, {2, 10, 3}, {5, 3, 0}}) {
        std::vector<char> out(std::size_t(count) * 16, '#');
        // Starting from -1 shows that the call sets the number itself, also when it is 0.
        int read = -1;
        ASSERT_EQ(dbf_read_column(&block->QsoDbf, first, count, 1, 16, out.data(), &read), 0) << first;
        ASSERT_EQ(read, expect) << first;
        for (int i = 0; i < expect; ++i) {
            char one[16];
            ASSERT_EQ(dbf_read2(&block->QsoDbf, first + i, one, 1, 16), 0);
            EXPECT_EQ(std::string(out.data() + i * 16, 16), std::string(one, 16));
        }
    }
    char buf[32];
    int read = 0;
    // Refused are a first record of 0, a length beyond the record and a missing buffer. A request
    // past the last record, by contrast, is just shortened.
    EXPECT_EQ(dbf_read_column(&block->QsoDbf, 0, 1, 1, 16, buf, &read), kErrArgument);
    EXPECT_EQ(dbf_read_column(&block->QsoDbf, 1, 1, 1, 100000, buf, &read), kErrArgument);
    EXPECT_EQ(dbf_read_column(&block->QsoDbf, 1, 1, 1, 16, nullptr, &read), kErrArgument);
    DbfHandle closed{};
    EXPECT_EQ(dbf_read_column(&closed, 1, 1, 1, 16, buf, &read), kErrNotOpen);
    EXPECT_EQ(read, 0);
}

namespace {

// count QSOs JAnQi in one batch: many blocks of a long column read.
void appendNumbered(LogBlock& b, int count)
{
    // Begin and end have to pair up on the same handle; the appends between them are gathered as
    // one batch.
    ASSERT_EQ(dbf_write_batch_begin(&b.QsoDbf), 0);
    for (int i = 0; i < count; ++i) {
        // The number in the callsign counts from 0 and records from 1: record 1255 gets JA4Q1254.
        fillQso(b, "JA" + std::to_string(i % 10) + "Q" + std::to_string(i), "24/05/01", "12:00J");
        ASSERT_EQ(DB_append(&b, 0), 0);
    }
    ASSERT_EQ(dbf_write_batch_end(&b.QsoDbf), 0);
}

} // namespace

// Long column reads come from the file in blocks; they must give what the
// record reads give, also for a batch's writes and appends not yet filed.
TEST_F(EngineTest, LongColumnReadsGiveWhatRecordReadsGive)
{
    appendNumbered(*block, 3000);
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 1400), 0);
    const int recLen = block->QsoDbf.RecordLength;
    const auto check = [&](const char* what) {
        // The count is taken anew on each call, because the batch below adds 300 records. For 3000
        // records the read from count - 500 covers 2500 to 3000, which is 501 records.
        const int count = block->RecordCount();
        struct Read {
            int first, count, offset, length, expect;
        } reads[] = {
            {1, count, 1, 16, count},                  // every record, many blocks
            {777, 1500, 0, 1, 1500},                   // the deletion byte, from the middle
            {count - 500, 2000, 1, 16, 501},           // past the end
            {2, 3, 1, 16, 3},                          // short: through the map
            {1, count, 1, recLen - 1, count},          // records but their deletion byte
            {1, count, 0, recLen, count},              // whole records
            {count + 1, 10, 1, 16, 0},
        };
        for (const Read& r : reads) {
            std::vector<char> out(std::size_t(r.count) * std::size_t(r.length), '#');
            int read = -1;
            ASSERT_EQ(dbf_read_column(&block->QsoDbf, r.first, r.count, r.offset, r.length, out.data(), &read), 0);
            ASSERT_EQ(read, r.expect) << what << " from " << r.first;
            std::vector<char> one(std::size_t(r.length));
            for (int i = 0; i < read; ++i) {
                // Reading the same bytes record by record gives the expected value, so the check
                // needs no knowledge of what was written.
                ASSERT_EQ(dbf_read2(&block->QsoDbf, r.first + i, one.data(), r.offset, r.length), 0);
                ASSERT_EQ(std::string(out.data() + std::size_t(i) * std::size_t(r.length), one.size()),
                          std::string(one.data(), one.size()))
                    << what << ", record " << r.first + i << " of a read from " << r.first;
            }
        }
    };
    check("filed");
    // A batch: in-place writes across blocks and appends gathered after them.
    ASSERT_EQ(dbf_write_batch_begin(&block->QsoDbf), 0);
    for (const int n : {3, 1254, 1255, 2999, 3000})
        ASSERT_EQ(dbf_write2(&block->QsoDbf, n, "JR9CHANGED      ", 1, 16), 0);
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 2000), 0);
    for (int i = 0; i < 300; ++i) {
        fillQso(*block, "JH" + std::to_string(i % 10) + "ADD" + std::to_string(i), "24/05/02", "12:00J");
        ASSERT_EQ(DB_append(block.get(), 0), 0);
    }
    // Record 3100 is the hundredth appended in this batch, so this write changes a record that the
    // batch itself added.
    ASSERT_EQ(dbf_write2(&block->QsoDbf, 3100, "JR9LATE         ", 1, 16), 0);
    check("in a batch");
    // One byte more than is copied, and zeroed, so the text is terminated for the comparison.
    char call[17] = {};
    int read = 0;
    std::vector<char> all(3300 * 16);
    ASSERT_EQ(dbf_read_column(&block->QsoDbf, 1, 3300, 1, 16, all.data(), &read), 0);
    ASSERT_EQ(read, 3300);
    // The buffer counts from 0, so position 1254 is record 1255 and 3099 below is record 3100.
    std::memcpy(call, all.data() + 1254 * 16, 16);
    EXPECT_STREQ(call, "JR9CHANGED      ");
    std::memcpy(call, all.data() + 3099 * 16, 16);
    EXPECT_STREQ(call, "JR9LATE         ");
    ASSERT_EQ(dbf_write_batch_end(&block->QsoDbf), 0);
    check("after the batch");
    reopen();
    check("reopened");
}

// A long column read while another thread changes the table between its
// blocks: it gives the table as it was at one moment, never records from
// before the change beside records from after it.
TEST_F(EngineTest, ColumnReadsGiveOneMomentOfTheTableWhileAnotherThreadChangesIt)
{
    appendNumbered(*block, 3000);
    const int recLen = block->QsoDbf.RecordLength;
    // Static, so that the hook's lambda can use it without capturing anything.
    static std::function<void()> change;
    struct Case {
        const char* what;
        std::function<void()> change;
        int rc, read; // 0 read: as many as the table holds after the change
    } cases[] = {
        {"first and last records written in one batch",
         [&] {
             ASSERT_EQ(dbf_write_batch_begin(&block->QsoDbf), 0);
             // The two ends of the table lie in different blocks of the read. A result that mixed
             // two moments would have one of them old and the other new.
             for (const int n : {1, block->RecordCount()})
                 ASSERT_EQ(dbf_write2(&block->QsoDbf, n, "JR9NEW          ", 1, 16), 0);
             ASSERT_EQ(dbf_write_batch_end(&block->QsoDbf), 0);
         },
         0, 0},
        {"a record written alone", [&] { ASSERT_EQ(dbf_write2(&block->QsoDbf, 2999, "JR9ALONE        ", 1, 16), 0); },
         0, 0},
        {"a pack",
         [&] {
             ASSERT_EQ(dbf_delete(&block->QsoDbf, 5), 0);
             // The pack moves each record after 5 down by one number and shortens the table, so
             // blocks from before and after it would repeat or skip a record where they meet.
             ASSERT_EQ(dbf_packwk(&block->QsoDbf, nullptr, 0), 0);
         },
         0, 0},
        {"the log closed", [&] { ASSERT_EQ(NubrixClose(block.get(), 0), 0); }, kErrNotOpen, -1},
    };
    for (const Case& c : cases) {
        for (const auto& [offset, length] : {std::pair{1, 16}, std::pair{0, recLen}}) {
            if (c.rc != 0 && offset != 0)
                continue;
            if (block->QsoDbf.FileHandle <= 0)
                reopen();
            const DbfHandle reader = block->QsoDbf; // as a reading thread holds its own copy
            const int count = block->RecordCount();
            change = c.change;
            // The hook takes itself out first, so the change is made once however many blocks
            // follow. Joining the thread means the change is complete before the read goes on.
            betweenColumnBlocksForTests([] {
                betweenColumnBlocksForTests(nullptr);
                std::thread(change).join();
            });
            // Sized by the count before the change. None of the changes adds records, so the
            // result still fits.
            std::vector<char> out(std::size_t(count) * std::size_t(length), '#');
            int read = -1;
            DbfHandle h = reader;
            const int rc = dbf_read_column(&h, 1, count, offset, length, out.data(), &read);
            // Cleared here as well, in case the read finished without reaching the hook.
            betweenColumnBlocksForTests(nullptr);
            ASSERT_EQ(rc, c.rc) << c.what;
            if (rc != 0) {
                // A failed read reports no records, so a caller that looks just at the number does
                // not use the buffer.
                EXPECT_EQ(read, 0) << c.what;
                continue;
            }
            // The moment expected is the one after the change: the count and the record reads
            // below see the changed table, so nothing read before it may be left in the result.
            ASSERT_EQ(read, block->RecordCount()) << c.what;
            std::vector<char> one(static_cast<std::size_t>(length));
            for (int i = 0; i < read; ++i) {
                ASSERT_EQ(dbf_read2(&block->QsoDbf, i + 1, one.data(), offset, length), 0);
                ASSERT_EQ(std::string(out.data() + std::size_t(i) * std::size_t(length), one.size()),
                          std::string(one.data(), one.size()))
                    << c.what << ", record " << i + 1;
            }
        }
    }
}

// Threads reading long columns at once while another writes: every read
// gives each record whole, as one of the texts written to it.
TEST_F(EngineTest, ColumnReadsFromSeveralThreadsBesideAWriterGiveWholeRecords)
{
    appendNumbered(*block, 2000);
    const int count = block->RecordCount();
    // Both texts have the 16 bytes that are compared. With each record set to the first one, a
    // callsign that is neither of the two can only be a mixture.
    const std::string before = "JA0Q0           ", after = "JR9WRITTEN      ";
    for (int n = 1; n <= count; ++n)
        ASSERT_EQ(dbf_write2(&block->QsoDbf, n, before.data(), 1, 16), 0);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0}, failed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, h = block->QsoDbf]() mutable {
            // Whole records: the read that goes on without the engine's lock.
            const std::size_t length = std::size_t(h.RecordLength);
            std::vector<char> out(std::size_t(count) * length);
            // The body runs at least once, even if the writer is already done. The continue after
            // a failed read goes to the loop's condition, so failures cannot keep a thread running
            // for ever.
            do {
                int read = 0;
                if (dbf_read_column(&h, 1, count, 0, int(length), out.data(), &read) != 0 || read != count) {
                    ++failed;
                    continue;
                }
                for (int i = 0; i < count; ++i) {
                    // The records are read whole, so the callsign starts one byte in, behind the
                    // deletion byte.
                    const std::string call(out.data() + std::size_t(i) * length + 1, 16);
                    if (call != before && call != after)
                        ++torn;
                }
                ++reads;
            } while (!done);
        });
    // Every seventh record is changed, which leaves old and new callsigns side by side all through
    // the table.
    for (int n = 1; n <= count; n += 7)
        ASSERT_EQ(dbf_write2(&block->QsoDbf, n, after.data(), 1, 16), 0);
    // Set after the last write, so the readers run beside all of them; the counters are looked at
    // once the threads have been joined.
    done = true;
    for (std::thread& t : readers)
        t.join();
    // Each of the four threads has to manage at least one good read, or the zero counts below
    // would prove little.
    EXPECT_GE(reads.load(), 4);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

namespace {

// i counts from 0, so record n holds walkCall(n - 1): record 300 is JA3W299, as 299 % 9 is 2.
std::string walkCall(int i) { return "JA" + std::to_string(1 + i % 9) + "W" + std::to_string(i); }

// The fixture's widths: the fixed fields, then 3, 3, 7, 4, 12, 28, 54, 54.
constexpr int kRemarks1At = 44 + 3 + 3 + 7 + 4 + 12 + 28;
// Remarks 1 starts at 44 + 57 = 101, and the two remarks fields bring the record to 209 bytes.
constexpr int kRecordLength = kRemarks1At + 54 + 54;

// What a walk compares of a record: callsign, QSL marks and Remarks 1 as
// stored (blank-padded).
struct WalkFields {
    std::string call, qsl, remarks1;
    bool operator==(const WalkFields& o) const
    {
        return std::tie(call, qsl, remarks1) == std::tie(o.call, o.qsl, o.remarks1);
    }
};

// Expects the record with its deletion byte in front, as the offsets 1 and 39 count from there.
// The deletion byte itself is not looked at.
WalkFields rawFields(const std::uint8_t* raw)
{
    const char* p = reinterpret_cast<const char*>(raw);
    return {std::string(p + 1, 20), std::string(p + 39, 3), std::string(p + kRemarks1At, 54)};
}

// The texts of a QSO are padded to the same widths as the stored ones, so both forms compare
// without trimming.
WalkFields qsoFields(const QsoRecord& q) { return {q.Call, q.QSL, q.Remarks1()}; }

} // namespace

// A walk in record order (a search, a check, an export) may read records
// well ahead of the one it is at. Whatever changes the records ahead of it,
// through any handle of the table, the walk reads them as changed, by every
// reading call; whether it reads them from copies or, where the table's
// pages were all read before, in place.
TEST_F(EngineTest, ARecordOrderWalkReadsTheRecordsAheadAsChanged)
{
    // The change comes when the walk has read record 100, and it shows in record 300, far enough
    // on that the walk may already have read it ahead.
    constexpr int kCount = 400, kWalkedBefore = 100, kAhead = 300;
    const std::string qdb = dir + "/NUBRIX.qdb";
    struct Walker {
        const char* name;
        std::function<int(LogBlock&, int, WalkFields&)> read;
    };
    const std::vector<Walker> walkers = {
        {"whole QSOs", [](LogBlock& b, int n, WalkFields& f) {
             QsoRecord q;
             const int rc = ZVK_readv(&b, n, &q);
             f = qsoFields(q);
             return rc;
         }},
        {"the block's record", [](LogBlock& b, int n, WalkFields& f) {
             const int rc = ZVK_read(&b, n, 3);
             f = qsoFields(b.Qso);
             return rc;
         }},
        {"raw records", [](LogBlock& b, int n, WalkFields& f) {
             std::uint8_t raw[kRecordLength];
             const int rc = dbf_read2(&b.QsoDbf, n, raw, 0, sizeof raw);
             f = rawFields(raw);
             return rc;
         }},
        {"records after the deletion byte", [](LogBlock& b, int n, WalkFields& f) {
             std::uint8_t raw[kRecordLength];
             // This call leaves out the deletion byte, so the data goes one byte in to suit the
             // offsets of rawFields.
             const int rc = dbf_read(&b.QsoDbf, n, raw + 1);
             f = rawFields(raw);
             return rc;
         }},
    };
    struct Change {
        const char* name;
        std::function<void(LogBlock&)> make;
        std::function<void(LogBlock&)> after;   // once the walk is done
        int recno;                              // a record the change shows in
        std::string call, remarks1;
        char received = ' ';
    };
    const auto setRemarks = [](LogBlock& b, int n, const std::string& text) {
        std::string field = text;
        // The field is padded to its full width, so the write leaves nothing of an earlier, longer
        // text behind.
        field.resize(54, ' ');
        return dbf_write2(&b.QsoDbf, n, field.data(), kRemarks1At, 54);
    };
    const std::vector<Change> changes = {
        {"update", [](LogBlock& b) {
             ASSERT_EQ(ZVK_read(&b, kAhead, 3), 0);
             setVar(b.Qso, VRemarks1, "corrected");
             int answer = 0;
             // The block serves as both the old and the new record; just Remarks 1 differs, so
             // neither the callsign nor the area code changes.
             ASSERT_EQ(ZVK_update(&b, &b, kAhead, 16, &answer), 0);
         }, {}, kAhead, walkCall(kAhead - 1), "corrected"},
        {"received mark", [](LogBlock& b) { ASSERT_EQ(QSL_Rcv(&b, kAhead, 'Q'), 0); }, {}, kAhead, walkCall(kAhead - 1),
         "", 'Q'},
        {"raw write", [&](LogBlock& b) { ASSERT_EQ(setRemarks(b, kAhead, "raw"), 0); }, {}, kAhead,
         walkCall(kAhead - 1), "raw"},
        {"batch open", [&](LogBlock& b) {
             // The batch stays open for the rest of the walk, so the reads must find writes that
             // are still held in it; it is ended afterwards.
             ASSERT_EQ(dbf_write_batch_begin(&b.QsoDbf), 0);
             ASSERT_EQ(setRemarks(b, kAhead, "batched"), 0);
         }, [](LogBlock& b) { ASSERT_EQ(dbf_write_batch_end(&b.QsoDbf), 0); }, kAhead, walkCall(kAhead - 1), "batched"},
        {"batch ended", [&](LogBlock& b) {
             ASSERT_EQ(dbf_write_batch_begin(&b.QsoDbf), 0);
             ASSERT_EQ(setRemarks(b, kAhead, "batch done"), 0);
             ASSERT_EQ(dbf_write_batch_end(&b.QsoDbf), 0);
         }, {}, kAhead, walkCall(kAhead - 1), "batch done"},
        {"other handle", [&](LogBlock&) {
             DbfHandle h{};
             ASSERT_EQ(dbf_open(qdb.c_str(), &h), 0);
             std::string call = "JR0OTHER";
             call.resize(20, ' ');
             // Written and closed through a handle the walk knows nothing of, so what the walk has
             // read ahead cannot depend on its own handle to learn of the change.
             ASSERT_EQ(dbf_write2(&h, kAhead, call.data(), 1, 20), 0);
             ASSERT_EQ(dbf_close(&h), 0);
         }, {}, kAhead, "JR0OTHER", ""},
        {"pack", [](LogBlock& b) {
             // Three records ahead of 300 go away, so record 300 now holds what was 303, which is
             // walkCall(302), or JA6W302.
             for (int n : {150, 160, 170})
                 ASSERT_EQ(dbf_delete(&b.QsoDbf, n), 0);
             char work[64];
             ASSERT_EQ(dbf_packwk(&b.QsoDbf, work, sizeof work), 0);
         }, {}, kAhead, walkCall(kAhead + 3 - 1), ""},
        {"zap and new records", [](LogBlock& b) {
             // The new table has as many records as the old one, so an unchanged count must not be
             // taken for unchanged contents.
             ASSERT_EQ(ZVK_zap(&b), 0);
             for (int i = 0; i < kCount; ++i) {
                 fillQso(b, "JH" + std::to_string(i), "25/01/02", "08:00J");
                 ASSERT_EQ(DB_append(&b, i), 0);
             }
         }, {}, kAhead, "JH" + std::to_string(kAhead - 1), ""},
        {"import gathered", [](LogBlock& b) {
             // As before, but the new records are still gathered in the open batch while the walk
             // reads them.
             ASSERT_EQ(ZVK_zap(&b), 0);
             ASSERT_EQ(dbf_write_batch_begin(&b.QsoDbf), 0);
             for (int i = 0; i < kCount; ++i) {
                 fillQso(b, "JE" + std::to_string(i), "25/01/02", "08:00J");
                 ASSERT_EQ(DB_append(&b, i), 0);
             }
         }, [](LogBlock& b) { ASSERT_EQ(dbf_write_batch_end(&b.QsoDbf), 0); }, kAhead, "JE" + std::to_string(kAhead - 1),
         ""},
    };
    const auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    };
    for (const bool readBefore : {false, true})
        for (const Walker& w : walkers)
            for (const Change& c : changes) {
                const std::string what =
                    std::string(w.name) + ", " + c.name + (readBefore ? ", pages read before" : "");
                // Each combination starts from an emptied and refilled log, so no change made for
                // one case carries over to the next.
                ASSERT_EQ(ZVK_zap(block.get()), 0);
                for (int i = 0; i < kCount; ++i) {
                    fillQso(*block, walkCall(i), "24/05/01", "12:34J");
                    ASSERT_EQ(DB_append(block.get(), i), 0);
                }
                ASSERT_EQ(ZVK_flush(block.get()), 0);
                WalkFields got;
                // Last to first: reads out of order, each through the map.
                for (int n = readBefore ? kCount : 0; n >= 1; --n)
                    ASSERT_EQ(w.read(*block, n, got), 0) << what;
                // A stretch in ascending order from record 1, long enough to let reading ahead
                // begin before the change is made.
                for (int n = 1; n <= kWalkedBefore; ++n)
                    ASSERT_EQ(w.read(*block, n, got), 0) << what;
                c.make(*block);
                // The record checked below must still exist after the change; the pack, for one,
                // leaves 397.
                ASSERT_GE(block->RecordCount(), kAhead) << what;
                for (int n = kWalkedBefore + 1; n <= block->RecordCount(); ++n) {
                    ASSERT_EQ(w.read(*block, n, got), 0) << what << " record " << n;
                    // The record as the table's map holds it.
                    std::uint8_t raw[kRecordLength];
                    int read = 0;
                    // A read of a single record by column serves as the reference for each of the
                    // four ways of reading.
                    ASSERT_EQ(dbf_read_column(&block->QsoDbf, n, 1, 0, sizeof raw, raw, &read), 0);
                    ASSERT_EQ(read, 1);
                    EXPECT_TRUE(got == rawFields(raw)) << what << " record " << n << ": " << got.call;
                    if (n == c.recno) {
                        EXPECT_EQ(trimmed(got.call), c.call) << what;
                        EXPECT_EQ(trimmed(got.remarks1), c.remarks1) << what;
                        // The third QSL byte is the received mark; it stays blank except where the
                        // change sets it.
                        EXPECT_EQ(got.qsl[2], c.received) << what;
                    }
                }
                if (c.after)
                    c.after(*block);
            }
}

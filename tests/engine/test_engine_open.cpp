// Opening logs: files, paths, index stamps and damaged files.
#include <vector>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

// Opens, closes and reopens logs whose files have been removed, swapped for older copies, cut
// short or filled with garbage, and checks what the engine repairs, rebuilds or refuses. The tests
// share a pattern: close the log, change its files from outside, open it again, then read records
// or walk an index to see the outcome. Messages from an open that is given note() collect in
// g_notes, which must be cleared before the open under test. Table images are either built byte by
// byte or cut from a file the engine wrote.
std::vector<std::string> g_notes;
// Handed to NubrixOpen as its message callback. It gets nothing but the text, so it has to store
// it in a global.
void note(const char* text) { g_notes.push_back(text); }

} // namespace

TEST_F(EngineTest, OpenFillsPathsHandlesAndWidths)
{
    EXPECT_EQ(std::string(block->DataPath), dataPath);
    EXPECT_EQ(std::string(block->QsoPath), dir + "/NUBRIX.qdb");
    EXPECT_EQ(std::string(block->Slot(CallIdx).Path), dir + "/NUBRIX.qcx");
    EXPECT_EQ(std::string(block->Slot(WorkIdx).Path), dir + "/NUBRIX.!gl");
    EXPECT_GT(int(block->QsoDbf.FileHandle), 0);
    EXPECT_GT(int(block->MasterDbf.FileHandle), 0);
    EXPECT_EQ(int(block->QsoDbf.Version), 3);
    EXPECT_EQ(int(block->MasterDbf.RecordLength), 56);
    // Opening reads no record, so none is current yet.
    EXPECT_EQ(block->CurRecNo(), -1);
    EXPECT_EQ(int(block->Qso.FieldWidth[VRemarks2]), 54);
    EXPECT_EQ(block->Qso.VarOffset(VMy), 61u);
    EXPECT_EQ(block->RawFieldAddr[0], 903u);
    // The first 12 handle bytes mirror the file header.
    const std::string file = readFile(dir + "/NUBRIX.qdb");
    // The count and the two lengths lie within these 12 bytes, so handle and file must agree on
    // them while the log is open.
    EXPECT_EQ(std::memcmp(&block->QsoDbf, file.data(), 12), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    EXPECT_EQ(int(block->QsoDbf.FileHandle), 0);
    // The block can still be passed in after the close; a read is then refused with an error.
    EXPECT_NE(ZVK_read(block.get(), 1, 3), 0);
}

TEST_F(EngineTest, DataPathWithoutExtensionNamesTheSameLog)
{
    // The record is there to tell the logs apart: a new, empty log made under the same name would
    // show a count of 0.
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), (dir + "/NUBRIX").c_str(), 1), 0);
    EXPECT_EQ(block->RecordCount(), 1);
}

TEST_F(EngineTest, MissingLogDoesNotOpen)
{
    // The log is closed first, since its master file is renamed below.
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    EXPECT_EQ(NubrixOpen(nullptr, block.get(), (dir + "/NOLOG.MST").c_str(), 33), kErrOpen);
    EXPECT_EQ(NubrixOpen(nullptr, block.get(), "/nonexistent/dir/NUBRIX.MST", 33), kErrOpen);
    // Master data alone: the QSO data is created beside it.
    ASSERT_EQ(std::rename((dir + "/NUBRIX.MST").c_str(), (dir + "/NEW.MST").c_str()), 0);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), (dir + "/NEW.MST").c_str(), 1), 0);
    // No QSO table goes by the name NEW, so an empty one with the default widths is made instead
    // of NUBRIX.qdb being taken.
    EXPECT_EQ(block->RecordCount(), 0);
    EXPECT_EQ(int(block->Qso.FieldWidth[VName]), 12);
}

TEST_F(EngineTest, ValidIndexesAreTakenAsTheyAre)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    g_notes.clear();
    ASSERT_EQ(NubrixOpen(note, block.get(), nullptr, 0), 0);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(g_notes.empty()) << g_notes.front();
}

TEST_F(EngineTest, DeletedOrStaleIndexesAreRebuilt)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J", "1001"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    // This copy knows one record. It is put back further down, when the table has two.
    const std::string oldCall = readFile(dir + "/NUBRIX.qcx");
    // Deleting the index files is always safe.
    ASSERT_EQ(std::remove((dir + "/NUBRIX.qcx").c_str()), 0);
    ASSERT_EQ(std::remove((dir + "/NUBRIX.qax").c_str()), 0);
    g_notes.clear();
    ASSERT_EQ(NubrixOpen(note, block.get(), nullptr, 5), 0);
    // One note for each index that was rebuilt: the two removed ones and no other.
    EXPECT_EQ(g_notes.size(), 2u);
    ASSERT_EQ(append("JA2XYZ", "24/05/02", "12:34J", "1002"), 0);
    // The log must be closed before the old file is put back, or the engine would still be working
    // with its own index.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    // An index from before the append no longer fits the table.
    writeFile(dir + "/NUBRIX.qcx", oldCall);
    g_notes.clear();
    ASSERT_EQ(NubrixOpen(note, block.get(), nullptr, 0), 0);
    EXPECT_EQ(g_notes.size(), 1u);
    char key[8] = "JA2XYZ";
    // JA2XYZ is not in the old copy, so finding it shows that the index was built anew from the
    // table.
    EXPECT_EQ(ZVK_seek(block.get(), key, 16), 0);
}

TEST_F(EngineTest, InPlaceChangeMakesSavedIndexesStale)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(append("JA2ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    // Holds the order JA1ABC, JA2ABC, which the write below makes wrong.
    const std::string saved = readFile(dir + "/NUBRIX.qcx");
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    // Same count, other key: the change counter tells the index apart.
    ASSERT_EQ(dbf_write2(&block->QsoDbf, 1, "JA3", 1, 3), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    writeFile(dir + "/NUBRIX.qcx", saved);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    ASSERT_EQ(ZVK_btm(block.get(), 16), 0);
    // Offset 1 is the first byte after the deletion mark, so JA1ABC has become JA3ABC and moves to
    // the end. Had the saved index been believed, the last record would still be number 2, JA2ABC.
    EXPECT_EQ(trim(block->Qso.Call), "JA3ABC");
}

TEST_F(EngineTest, GarbageIndexFilesAreRebuilt)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(append("JA" + std::to_string(i), "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    // Most of the bad files are this sound one with a small change: cut short, one byte altered,
    // or bytes added at the end. The rest are an empty file, four letters and a block of 0xff.
    const std::string good = readFile(dir + "/NUBRIX.qcx");
    std::string badEntry = good;
    badEntry[badEntry.size() - 2] = '\x7f';   // a record number far out of range
    std::string badCount = good;
    badCount[16] = 99;
    const std::vector<std::string> bad = {"", "NBXI", good.substr(0, good.size() - 3), badEntry, badCount,
                                          std::string(4096, '\xff'), good + "tail"};
    for (const auto& b : bad) {
        // The same bytes go into two index files, so one open has to cope with both.
        writeFile(dir + "/NUBRIX.qcx", b);
        writeFile(dir + "/NUBRIX.mkx", b);
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
        int n = 0;
        for (int r = idx_top(&block->Slot(CallIdx)); r > 0; r = idx_next(&block->Slot(CallIdx)))
            ++n;
        // Walking the index proves more than opening it: each of the 20 records must be reached
        // and the walk must come to an end.
        EXPECT_EQ(n, 20);
        // Closed before the next round writes over the files.
        ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    }
}

namespace {

// A header of a table with the given fields (all 'C').
std::string tableImage(const std::vector<int>& widths, int count, int hdrLenDelta = 0, int recLenDelta = 0)
{
    std::string h(32, '\0');
    h[0] = 3;
    // Starts at 1 for the deletion byte, which is part of the record length but belongs to no
    // field.
    int recLen = 1;
    for (int w : widths)
        recLen += w;
    // The last 1 is the 0x0d that ends the field list; 14 fields give 32 + 448 + 1 = 481. The
    // delta changes only the number stored, never the bytes that follow, so the header can be made
    // to lie about itself.
    const int hdrLen = 32 + 32 * int(widths.size()) + 1 + hdrLenDelta;
    std::memcpy(&h[4], &count, 4);
    const std::uint16_t hl = std::uint16_t(hdrLen), rl = std::uint16_t(recLen + recLenDelta);
    // Two bytes at 8 hold the header length, two at 10 the record length, and the four at 4 above
    // the count.
    std::memcpy(&h[8], &hl, 2);
    std::memcpy(&h[10], &rl, 2);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // A field takes 32 bytes: its name from 0, padded with NULs, its type at 11 and its width
        // at 16.
        std::string d(32, '\0');
        const std::string name = "F" + std::to_string(i);
        std::memcpy(&d[0], name.data(), name.size());
        d[11] = 'C';
        d[16] = char(widths[i]);
        h += d;
    }
    h += '\x0d';
    return h;
}

} // namespace

TEST_F(EngineTest, DamagedTablesGiveAnErrorNotACrash)
{
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::vector<int> qso = {20, 6, 6, 6, 3, 2, 3, 3, 7, 4, 12, 28, 54, 54};
    const std::string good = tableImage(qso, 0) + "\x1a";
    struct Case {
        const char* what;
        std::string image;
        bool anyTable;   // a sound table, only not a QSO table
    };
    // The true lengths are 481 for the header and 209 for a record. The cases claim 5481 in a file
    // of 481 bytes, 281, which would end inside the field list, and a record of 212. The one
    // without a terminator has an 'x' where the 0x0d belongs.
    const Case cases[] = {
        {"empty file", "", false},
        {"short header", good.substr(0, 10), false},
        {"header cut inside the fields", good.substr(0, 100), false},
        {"header length past the end", tableImage(qso, 0, 5000), false},
        {"header length too small", tableImage(qso, 0, -200), false},
        {"record length disagrees", tableImage(qso, 0, 0, 3) + "\x1a", false},
        {"zero-width field", tableImage({20, 0, 6}, 0) + "\x1a", false},
        {"no terminator", tableImage(qso, 0).substr(0, 32 + 32 * 14) + "x\x1a", false},
        {"not a QSO layout", tableImage({10, 10}, 0) + "\x1a", true},
    };
    for (const auto& c : cases) {
        writeFile(dir + "/NUBRIX.qdb", c.image);
        // The log as a whole refuses each of them, also the last, whose table is sound but has the
        // wrong fields.
        EXPECT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), kErrBadFile) << c.what;
        DbfHandle h{};
        // Opened as a plain table, only the last one passes. This shows that the QSO layout is
        // checked apart from the table's own soundness.
        EXPECT_EQ(dbf_open((dir + "/NUBRIX.qdb").c_str(), &h) == 0, c.anyTable) << c.what;
        dbf_close(&h);
    }
}

TEST_F(EngineTest, CountIsRepairedFromTheFileSize)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(append("JA1AB" + std::to_string(i), "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string path = dir + "/NUBRIX.qdb";
    const std::string file = readFile(path);
    // The deletion byte and the first six widths, 1 + 20 + 6 + 6 + 6 + 3 + 2, make 44; the other
    // eight, 3 + 3 + 7 + 4 + 12 + 28 + 54 + 54, make 165. A record is 209 bytes.
    const int recLen = 44 + 165;
    const int hdrLen = 32 + 32 * 14 + 1;
    struct Case {
        const char* what;
        std::string image;
        int count;
    };
    // Takes the image by value, so each case changes its own copy. The count is the four bytes at
    // 4.
    auto withCount = [](std::string s, int n) {
        std::memcpy(&s[4], &n, 4);
        return s;
    };
    // Ends right after the fifth record, without the 0x1a that closes a table.
    const std::string five = file.substr(0, std::size_t(hdrLen + 5 * recLen));
    const std::string four = file.substr(0, std::size_t(hdrLen + 4 * recLen));
    const std::string record5 = file.substr(std::size_t(hdrLen + 4 * recLen), std::size_t(recLen));
    // The count must follow from the bytes present, not from the header. Four records and 50 bytes
    // of a fifth give 4. A header that says 4, followed by a deleted and a live record, gives 6.
    // In the case with zeros the record after them is sound but lost, because the table ends at
    // the first one without a deletion byte.
    const Case cases[] = {
        {"header count too high", withCount(file, 1000000), 5},
        {"header count too low (appends not yet in the header)", withCount(file, 2), 5},
        {"torn trailing record", file.substr(0, std::size_t(hdrLen + 4 * recLen + 50)), 4},
        {"one byte of a new record", four + " ", 4},
        {"no end mark (it is put back)", five, 5},
        {"negative count", withCount(file, -7), 5},
        // Bytes after the end mark are no record, whatever their length.
        {"1 byte after the end mark", file + "x", 5},
        {"a record's length after the end mark", file + std::string(std::size_t(recLen), ' '), 5},
        {"1,000 bytes after the end mark", file + std::string(1000, 'A'), 5},
        // A tail past the header's count: whole records with a deletion byte
        // count, the first without one ends the table.
        {"uncounted appends, one deleted", withCount(four + "*" + record5.substr(1) + record5 + "\x1a", 4), 6},
        {"zeros where an append did not reach the disk",
         withCount(four + record5 + std::string(std::size_t(recLen), '\0') + record5 + "\x1a", 4), 5},
        {"torn header count and zeros past the end", withCount(file + std::string(3000, '\0'), 9), 5},
    };
    for (const auto& c : cases) {
        writeFile(path, c.image);
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0) << c.what;
        EXPECT_EQ(block->RecordCount(), c.count) << c.what;
        EXPECT_EQ(ZVK_read(block.get(), c.count, 3), 0) << c.what;
        // The record after the last must be refused even where the file still had bytes there, as
        // after an end mark.
        EXPECT_NE(ZVK_read(block.get(), c.count + 1, 3), 0) << c.what;
        int n = 0;
        // The deleted record is in the index too: the case with a count of 6 must give 6 here.
        for (int r = idx_top(&block->Slot(CallIdx)); r > 0; r = idx_next(&block->Slot(CallIdx)))
            ++n;
        EXPECT_EQ(n, c.count) << c.what << ": the callsign index holds the records, no more";
        ASSERT_EQ(NubrixClose(block.get(), 5), 0);
        // The repaired header agrees with the file, which ends with the mark.
        const std::string now = readFile(path);
        int count;
        std::memcpy(&count, &now[4], 4);
        EXPECT_EQ(count, c.count) << c.what;
        // Stray bytes are cut off and a missing end mark is added: five records make 481 + 5 * 209
        // + 1 = 1527 bytes.
        EXPECT_EQ(now.size(), std::size_t(hdrLen + c.count * recLen + 1)) << c.what;
        EXPECT_EQ(now.back(), '\x1a') << c.what;
    }
    // The loop leaves the log closed; this opens it again, as the fixture had it at the start.
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
}

TEST_F(EngineTest, TornInPlaceWriteIsFinishedFromTheJournal)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(append("JA2ABC", "24/05/01", "12:34J"), 0);
    // A write whose journal entry is complete, but whose table bytes are not.
    ASSERT_EQ(dbf_write2(&block->QsoDbf, 2, "JR9ZZZ", 1, 6), 0);
    // Read while the log is still open, so that it holds the entry of the write just made.
    const std::string journal = readFile(dir + "/NUBRIX.qdb-j");
    ASSERT_FALSE(journal.empty());
    const std::string tornTable = readFile(dir + "/NUBRIX.qdb");
    // What a kill in the middle of the table write leaves: the old callsign
    // partly overwritten, the journal entry complete.
    std::string t = tornTable;
    // 481 bytes of header, 209 of record 1 and the deletion byte of record 2 put its callsign at
    // 691. The check below guards this sum, because a wrong offset would damage some other field.
    const std::size_t at = 32 + 32 * 14 + 1 + (44 + 165) + 1;
    ASSERT_EQ(t.substr(at, 6), "JR9ZZZ");
    // Three old bytes over the new ones give JA2ZZZ, a callsign that was never entered.
    t.replace(at, 3, "JA2");
    // Closed before the torn table and its journal are put in place, so that the next open finds
    // them as a killed program would have left them.
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    writeFile(dir + "/NUBRIX.qdb", t);
    writeFile(dir + "/NUBRIX.qdb-j", journal);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    ASSERT_EQ(ZVK_read(block.get(), 2, 3), 0);
    // The whole new callsign is back, so the open took the missing bytes from the journal.
    EXPECT_EQ(trim(block->Qso.Call), "JR9ZZZ");
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    std::string garbage = journal;
    // XOR with a value other than zero always changes the byte, so the entry is sure to differ
    // from what was written.
    garbage[26] ^= 0x55;
    t.replace(at, 3, "JA2");
    writeFile(dir + "/NUBRIX.qdb", t);
    writeFile(dir + "/NUBRIX.qdb-j", garbage);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    ASSERT_EQ(ZVK_read(block.get(), 2, 3), 0);
    // The table stays as torn as it was: a half-written entry could hold anything, and applying it
    // might do more harm than the tear.
    EXPECT_EQ(trim(block->Qso.Call), "JA2ZZZ") << "a torn journal entry is not applied";
}

TEST_F(EngineTest, WorkIndexByGridLocatorAndItsStaleness)
{
    const char* grids[] = {"QM05", "PM95", "PM74", "PM95"};
    for (int i = 0; i < 4; ++i) {
        fillQso(*block, "JA" + std::to_string(i), "24/05/0" + std::to_string(i + 1), "12:34J");
        setText(block->Qso.GL, grids[i]);
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    const std::string work = block->Slot(WorkIdx).Path;
    // Unlike the callsign index, this one is not made when the log opens. It has to be asked for
    // through MakeIndex.
    EXPECT_NE(idx_open(work.c_str(), &block->Slot(WorkIdx)), 0) << "not built yet";
    ASSERT_EQ(MakeIndex(block->QsoPath, "GL", work.c_str()), 0);
    ASSERT_EQ(idx_open(work.c_str(), &block->Slot(WorkIdx)), 0);
    IndexSlot& w = block->Slot(WorkIdx);
    std::vector<int> order;
    for (int r = idx_top(&w); r > 0; r = idx_next(&w))
        order.push_back(r);
    // PM74 is record 3, PM95 records 2 and 4, QM05 record 1. Equal locators keep the order of
    // their record numbers.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 1}));
    char key[20];
    // Idx_KeyRead gives the key at the index's current place, so the walk above, which ran off the
    // end, must be set back to the top first.
    ASSERT_EQ(idx_top(&w), 3);
    ASSERT_EQ(Idx_KeyRead(key, block.get(), 21), 0);
    EXPECT_STREQ(key, "PM74  ");
    ASSERT_EQ(ZVK_top(block.get(), 21), 0);
    ASSERT_EQ(ZVK_skip(block.get(), 1, 21), 0);
    // From record 3 at the top, one step leads to record 2, the first of the two with PM95.
    EXPECT_EQ(block->CurRecNo(), 2);
    // The data moves on: a walk reports that the work index no longer fits.
    ASSERT_EQ(append("JA9", "24/06/01", "12:34J"), 0);
    // The index was built for four records and the table now has five. The walk has to stop with
    // an error, or it would silently pass over the new record.
    EXPECT_EQ(ZVK_skip(block.get(), 1, 21), kErrStale);
    ASSERT_EQ(idx_close(&w), 0);
    // The same staleness is found again from the file alone, after the slot has been closed.
    EXPECT_NE(idx_open(work.c_str(), &w), 0) << "a stale file is refused";
    writeFile(work, "garbage");
    EXPECT_EQ(idx_open(work.c_str(), &w), kErrBadFile);
    // The table has no field of that name, so the request itself is at fault and the error differs
    // from that of a bad file.
    EXPECT_EQ(MakeIndex(block->QsoPath, "NOSUCH", work.c_str()), kErrArgument);
}

TEST_F(EngineTest, ShareQueryAndCloseNoticeLeaveExclusiveUse)
{
    // This process never switched shared use on (the process tests do it in children).
    EXPECT_EQ(SetDbsShare(0), 0);
    EXPECT_EQ(SetDbsShare(2), 0);
    EXPECT_EQ(SetDbsShare(0x80), 0);
    // Ends with 0, the value it began with, so the test leaves the setting as it found it.
    EXPECT_EQ(SetDbsShare(0), 0);
}

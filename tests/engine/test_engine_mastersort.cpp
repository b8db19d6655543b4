// The master data put in code order: live records sorted by code, deleted
// ones gone, and a cut anywhere leaving the old or the new table whole.
#include <filesystem>
#include <vector>

#include "EngineFixture.h"
#include "PowerCutIo.h"
#include "engine/FileIo.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Sorts small and large master tables and compares the result with an order worked out apart from
// the engine, either by listing the file with python3-dbfread or by a stable sort of the raw
// records. For the power cut test, one uncut run counts the calls that go through a replaced
// FileIo; the sort is then repeated on fresh copies of the same folder with the cut at each call
// in turn. After each cut the log is opened with normal file access and its records are compared
// byte for byte. The record length includes the deletion byte.
constexpr int kMasterRec = 56;

// Puts a FileIo in the engine's place for one scope. Declare it after the io it points to: it is
// then destroyed first, and the engine never keeps a pointer to a dead object.
struct UseIo {
    explicit UseIo(engine::FileIo* io) { engine::setFileIo(io); }
    ~UseIo() { engine::setFileIo(nullptr); }
};

// Flag is the same in each record, so records differ in code and name alone and a sort that moves
// equal codes about shows in the names.
void appendMaster(LogBlock& b, const std::string& code, const std::string& qth)
{
    std::memset(&b.Master, ' ', sizeof b.Master);
    std::memcpy(b.Master.Code, code.data(), std::min<std::size_t>(code.size(), 6));
    std::memcpy(b.Master.QTH, qth.data(), std::min<std::size_t>(qth.size(), 34));
    std::memcpy(b.Master.Flag, "4  1", 4);
    std::memset(b.Master.WkdCfm, 0, 5);
    b.Master.Position[0] = 0xFF;
    int answer = 0;
    ASSERT_EQ(ZVK_append(&b, 34, &answer), 0);
}

// Every master record as the engine reads it, deletion byte first.
std::vector<std::string> masterRaws(LogBlock& b)
{
    std::vector<std::string> out;
    // Reads on until the engine refuses a number, so the count comes from what can be read and not
    // from the header.
    for (int n = 1;; ++n) {
        std::string raw(kMasterRec, '\0');
        if (dbf_read2(&b.MasterDbf, n, raw.data(), 0, kMasterRec) != 0)
            break;
        out.push_back(raw);
    }
    return out;
}

// "<code>|<name>" of each record python3-dbfread lists, deleted ones after
// a "--" line.
std::string dbfreadMaster(const std::string& table)
{
    // The script stands in double quotes on the shell's command line, so it may use single quotes
    // only. With raw=True the fields are bytes, which is why the script joins them with b'|'.
    const std::string script = "import sys\n"
                               "from dbfread import DBF\n"
                               "t = DBF(sys.argv[1], raw=True, load=True)\n"
                               "for r in t.records:\n"
                               "    print((r['CODE'].rstrip() + b'|' + r['QTH'].rstrip()).decode('ascii'))\n"
                               "print('--')\n"
                               "for r in t.deleted:\n"
                               "    print(r['CODE'].rstrip().decode('ascii'))\n";
    // Error output is taken in as well, so a Python failure shows up in the compared text.
    return runCommand("/usr/bin/python3 -c \"" + script + "\" " + table + " 2>&1");
}

// An unsorted master: equal codes in an order of their own, one deleted.
void fillUnsorted(LogBlock& b)
{
    appendMaster(b, "1002  ", "second");
    appendMaster(b, "100101", "ward");
    appendMaster(b, "1001  ", "first a");
    appendMaster(b, "0999  ", "gone");
    appendMaster(b, "1001  ", "first b");
    appendMaster(b, "JA    ", "dx");
    ASSERT_EQ(dbf_delete(&b.MasterDbf, 4), 0);
}

} // namespace

TEST_F(EngineTest, MasterSortPutsLiveRecordsInCodeOrder)
{
    fillUnsorted(*block);
    ASSERT_EQ(MasterSort(block.get()), 0);
    EXPECT_EQ(int(block->MasterDbf.RecordCount), 5);
    EXPECT_EQ(int(block->MasterDbf.CurRecNo), -1);
    // The code index follows the new numbers at once.
    char key[8] = "1002  ";
    ASSERT_EQ(ZVK_seek(block.get(), key, 34), 0);
    // Record 1 becomes number 4: the two 1001 records and the ward 100101 go before it, and the
    // deleted 0999 takes no number.
    EXPECT_EQ(int(block->MasterDbf.CurRecNo), 4);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    // "first a" stays before "first b", as equal codes keep their old order. Nothing follows "--"
    // because the deleted record is gone, not just marked.
    EXPECT_EQ(dbfreadMaster(dataPath), "1001|first a\n1001|first b\n100101|ward\n1002|second\nJA|dx\n--\n");
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    ASSERT_EQ(ZVK_top(block.get(), 41), 0);
    ASSERT_EQ(ZVK_seek(block.get(), key, 34), 0);
    EXPECT_EQ(int(block->MasterDbf.CurRecNo), 4);
}

TEST_F(EngineTest, MasterSortOfAnOrderedTableLeavesTheFileAlone)
{
    appendMaster(*block, "1001  ", "a");
    appendMaster(*block, "1002  ", "b");
    // The flush brings the file up to date first, so a later difference could only come from the
    // sort.
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    const std::string before = readFile(dataPath);
    EXPECT_EQ(MasterSort(block.get()), 0);
    EXPECT_EQ(readFile(dataPath), before);

    LogBlock closed{};
    EXPECT_NE(MasterSort(&closed), 0);
    EXPECT_NE(MasterSort(nullptr), 0);
}

TEST(EnginePowerCut, AMasterSortCutAnywhereLeavesTheOldOrTheNewTable)
{
    const std::string base = scratchFolder("nubrix-mastersort-base");
    ASSERT_FALSE(base.empty());
    std::vector<std::string> old, sorted;
    {
        QsoTableLayout layout{};
        for (auto& f : layout.Field)
            f.Width = 9;
        ASSERT_EQ(dbf_create((base + "/NUBRIX.qdb").c_str(), &layout), 0);
        auto b = std::make_unique<LogBlock>();
        // The scratch folder has a QSO table but no master data yet; this open has to make it.
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), (base + "/NUBRIX.MST").c_str(), 33), 0);
        fillUnsorted(*b);
        // Enough records for the new file to take several writes.
        for (int i = 0; i < 400; ++i)
            appendMaster(*b, std::to_string(9000 - i), "filler " + std::to_string(i));
        // 6 + 400 = 406 records, the deleted one among them. The fillers run down from 9000 to
        // 8601, so the sort has to turn them round.
        old = masterRaws(*b);
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    for (const auto& r : old)
        if (r[0] != '*')
            sorted.push_back(r);
    // Compares the 6 code bytes after the deletion byte. The sort must be stable, or the two 1001
    // records could swap and a right result would fail.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string& x, const std::string& y) { return x.compare(1, 6, y, 1, 6) < 0; });
    // Each run gets its own copy of the base folder, so no run sees what an earlier cut left
    // behind.
    auto fresh = [&] {
        const std::string d = scratchFolder("nubrix-mastersort");
        for (const auto& e : fs::directory_iterator(base))
            fs::copy_file(e.path(), d + "/" + e.path().filename().string());
        return d;
    };
    // The close runs even when the open or the sort fails, as they may once the power is cut.
    auto sortIn = [](const std::string& d) {
        auto b = std::make_unique<LogBlock>();
        int rc = NubrixOpen(nullptr, b.get(), (d + "/NUBRIX.MST").c_str(), 0);
        if (rc == 0)
            rc = MasterSort(b.get());
        NubrixClose(b.get(), 0);
        return rc;
    };
    long calls = 0;
    {
        const std::string d = fresh();
        {
            // With -1 nothing is cut: the run must succeed, and its call count sets the range of
            // the loop below. Opening and closing are counted with the sort.
            PowerCutIo io(d, 1, -1);
            UseIo use(&io);
            ASSERT_EQ(sortIn(d), 0);
            calls = io.calls();
        }
        fs::remove_all(d);
    }
    ASSERT_GT(calls, 2);
    // The last round, calls + 1, lies past every call of the sort run, so the cut comes only from
    // cutNow after the work is done.
    for (long cutAt = 1; cutAt <= calls + 1; ++cutAt) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const std::string d = fresh();
            {
                PowerCutIo io(d, seed, cutAt);
                UseIo use(&io);
                // The result is not checked, as a cut may well make the sort fail; only what is
                // left on disk matters.
                sortIn(d);
                io.cutNow();
                io.writeAfterCut();
            }
            auto b = std::make_unique<LogBlock>();
            // The block above has ended, so this open uses normal file access. It must succeed
            // whatever the cut left.
            ASSERT_EQ(NubrixOpen(nullptr, b.get(), (d + "/NUBRIX.MST").c_str(), 0), 0) << "cut at " << cutAt;
            const auto got = masterRaws(*b);
            NubrixClose(b.get(), 0);
            fs::remove_all(d);
            // Once the sort has returned, the old table is no longer a good answer: the new one
            // must outlast the cut.
            if (cutAt > calls)
                EXPECT_TRUE(got == sorted) << "a cut after the sort brings back the old table";
            else
                EXPECT_TRUE(got == old || got == sorted)
                    << "a cut at call " << cutAt << " of " << calls << " (seed " << seed << ") leaves " << got.size()
                    << " records of neither table";
        }
    }
    fs::remove_all(base);
}

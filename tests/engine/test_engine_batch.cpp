// Batches of in-place writes: one sync for many writes, reads that see them
// at once, the disk untouched until the end, nesting and handles closed with
// a batch open.
#include <sys/resource.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>

#include "EngineFixture.h"
#include "engine/FileIo.h"

using namespace enginetest;

namespace {

// The plain file layer, counting syncs of files.
struct CountingIo : engine::FileIo {
    std::atomic<int> syncs{0};
    int fdatasync(int fd) override
    {
        ++syncs;
        return FileIo::fdatasync(fd);
    }
};

struct UseIo {
    explicit UseIo(engine::FileIo* io) { engine::setFileIo(io); }
    ~UseIo() { engine::setFileIo(nullptr); }
};

constexpr int kMasterLen = 56;

// Deletion byte, code, QTH, class flag, marks, position.
std::string masterRecord(int n)
{
    std::string r = " " + std::to_string(100000 + n % 900000) + "QTH";
    r.resize(41, ' ');
    r += "4";
    r.resize(kMasterLen, ' ');
    return r;
}

class EngineBatch : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        for (int n = 1; n <= kMasters; ++n)
            ASSERT_EQ(dbf_write2(&block->MasterDbf, n, masterRecord(n).data(), 0, kMasterLen), 0);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(append("JA" + std::to_string(i) + "ABC", "24/05/01", "12:34J"), 0);
        ASSERT_EQ(ZVK_flush(block.get()), 0);
    }
    // Record n of the master file as the disk holds it.
    std::string onDisk(int n, const std::string& file = "NUBRIX.MST")
    {
        const std::string f = readFile(dir + "/" + file);
        std::uint16_t hdr = 0, len = 0;
        std::memcpy(&hdr, f.data() + 8, 2);
        std::memcpy(&len, f.data() + 10, 2);
        return f.substr(hdr + std::size_t(n - 1) * len, len);
    }
    std::string marksOnDisk(int n) { return onDisk(n).substr(45, 5); }
    int mark(int n, const char* five) { return dbf_write2(&block->MasterDbf, n, five, 45, 5); }
    static constexpr int kMasters = 40;
};

} // namespace

TEST_F(EngineBatch, WritesShareOneSyncAndReadAsWrittenBeforeTheyReachTheDisk)
{
    ASSERT_EQ(mark(1, "\x01WWWW"), 0);   // the session's first change is behind us
    CountingIo io;
    UseIo use(&io);
    for (int n = 1; n <= kMasters; ++n)
        ASSERT_EQ(mark(n, "\x01" "AAAA"), 0);
    const int unbatched = io.syncs.exchange(0);
    EXPECT_GE(unbatched, kMasters) << "a durable write each";

    ASSERT_EQ(dbf_write_batch_begin(&block->MasterDbf), 0);
    for (int n = 1; n <= kMasters; ++n)
        ASSERT_EQ(mark(n, "\x01" "BBBB"), 0);
    // A code changed: the code index finds it by its new code at once.
    ASSERT_EQ(dbf_write2(&block->MasterDbf, 7, "999999", 1, 6), 0);
    EXPECT_EQ(io.syncs.load(), 0);
    char buf[kMasterLen] = {};
    ASSERT_EQ(dbf_read(&block->MasterDbf, 5, buf), 0);
    EXPECT_EQ(std::string(buf + 44, 5), "\x01" "BBBB");
    char key[8] = "999999";
    ASSERT_EQ(ZVK_seek(block.get(), key, 34), 0);
    EXPECT_EQ(dbf_recno(&block->MasterDbf), 7);
    std::snprintf(key, sizeof key, "%06d", 100007);
    EXPECT_NE(ZVK_seek(block.get(), key, 34), 0) << "the old code is gone from the index";
    EXPECT_EQ(marksOnDisk(5), "\x01" "AAAA") << "the disk is untouched until the end";
    EXPECT_EQ(onDisk(7).substr(1, 6), "100007");

    ASSERT_EQ(dbf_write_batch_end(&block->MasterDbf), 0);
    EXPECT_LE(io.syncs.load(), 2);
    for (int n = 1; n <= kMasters; ++n)
        EXPECT_EQ(marksOnDisk(n), "\x01" "BBBB") << n;
    EXPECT_EQ(onDisk(7).substr(1, 6), "999999");
}

TEST_F(EngineBatch, NestedBatchesAndEndsWithoutABegin)
{
    DbfHandle closed{};
    EXPECT_EQ(dbf_write_batch_begin(&closed), kErrNotOpen);
    EXPECT_EQ(dbf_write_batch_end(&closed), kErrNotOpen);
    EXPECT_EQ(dbf_write_batch_begin(nullptr), kErrNotOpen);
    EXPECT_EQ(dbf_write_batch_end(&block->MasterDbf), kErrArgument) << "no batch open";

    ASSERT_EQ(dbf_write_batch_begin(&block->MasterDbf), 0);
    ASSERT_EQ(dbf_write_batch_begin(&block->MasterDbf), 0);
    ASSERT_EQ(mark(3, "\x01" "CCCC"), 0);
    EXPECT_EQ(marksOnDisk(3).substr(1), "    ");
    // Each end makes what came before it durable; the outer batch goes on.
    ASSERT_EQ(dbf_write_batch_end(&block->MasterDbf), 0);
    EXPECT_EQ(marksOnDisk(3), "\x01" "CCCC");
    ASSERT_EQ(mark(4, "\x01" "DDDD"), 0);
    EXPECT_EQ(marksOnDisk(4).substr(1), "    ");
    ASSERT_EQ(dbf_write_batch_end(&block->MasterDbf), 0);
    EXPECT_EQ(marksOnDisk(4), "\x01" "DDDD");
    EXPECT_EQ(dbf_write_batch_end(&block->MasterDbf), kErrArgument);
    // Unbatched again: straight to the disk.
    ASSERT_EQ(mark(5, "\x01" "EEEE"), 0);
    EXPECT_EQ(marksOnDisk(5), "\x01" "EEEE");
}

TEST_F(EngineBatch, AFlushAClosedHandleOrAPackMakeTheWritesDurable)
{
    // A flush in the middle of a batch.
    ASSERT_EQ(dbf_write_batch_begin(&block->QsoDbf), 0);
    ASSERT_EQ(QSL_Rcv(block.get(), 2, 'R'), 0);
    EXPECT_EQ(onDisk(2, "NUBRIX.qdb")[41], ' ');
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    EXPECT_EQ(onDisk(2, "NUBRIX.qdb")[41], 'R');
    ASSERT_EQ(QSL_Rcv(block.get(), 3, 'R'), 0);
    EXPECT_EQ(onDisk(3, "NUBRIX.qdb")[41], ' ') << "the batch goes on after the flush";

    // Deleted and rewritten, then packed: each write lands in its own record.
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 1), 0);
    ASSERT_EQ(dbf_write2(&block->QsoDbf, 4, "JR9ZZZ", 1, 6), 0);
    ASSERT_EQ(dbf_packwk(&block->QsoDbf, nullptr, 0), 0);
    ASSERT_EQ(int(block->QsoDbf.RecordCount), 3);
    EXPECT_EQ(onDisk(1, "NUBRIX.qdb")[41], 'R');
    EXPECT_EQ(onDisk(2, "NUBRIX.qdb")[41], 'R');
    EXPECT_EQ(onDisk(3, "NUBRIX.qdb").substr(1, 6), "JR9ZZZ");
    EXPECT_EQ(dbf_write_batch_end(&block->QsoDbf), 0);

    // A second handle of the same table keeps it open; the batch ends with
    // the handle that began it.
    DbfHandle other{};
    ASSERT_EQ(dbf_open((dir + "/NUBRIX.qdb").c_str(), &other), 0);
    ASSERT_EQ(dbf_write_batch_begin(&other), 0);
    ASSERT_EQ(QSL_Send(block.get(), 1, 'S'), 0);
    EXPECT_EQ(onDisk(1, "NUBRIX.qdb")[40], ' ') << "batched through either handle";
    ASSERT_EQ(dbf_close(&other), 0);
    EXPECT_EQ(onDisk(1, "NUBRIX.qdb")[40], 'S');
    ASSERT_EQ(QSL_Send(block.get(), 2, 'S'), 0);
    EXPECT_EQ(onDisk(2, "NUBRIX.qdb")[40], 'S') << "no batch left open";

    // The log closed with a batch open on its master table.
    ASSERT_EQ(dbf_write_batch_begin(&block->MasterDbf), 0);
    ASSERT_EQ(mark(9, "\x01" "FFFF"), 0);
    reopen();
    EXPECT_EQ(marksOnDisk(9), "\x01" "FFFF");
    ASSERT_EQ(mark(10, "\x01" "GGGG"), 0);
    EXPECT_EQ(marksOnDisk(10), "\x01" "GGGG") << "the reopened table has no batch";
}

TEST_F(EngineBatch, AStopBeforeTheEndLeavesTheOldRecordsAndAfterItTheNew)
{
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const struct {
        bool ended;
        const char* marks;
    } cases[] = {{false, "\x01    "}, {true, "\x01HHHH"}};
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    for (int n = 11; n <= 13; ++n)
        ASSERT_EQ(mark(n, "\x01    "), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    for (const auto& c : cases) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            LogBlock b{};
            if (NubrixOpen(nullptr, &b, dataPath.c_str(), 0) != 0 || dbf_write_batch_begin(&b.MasterDbf) != 0)
                _exit(1);
            for (int n = 11; n <= 13; ++n)
                if (dbf_write2(&b.MasterDbf, n, "\x01HHHH", 45, 5) != 0)
                    _exit(2);
            if (c.ended && dbf_write_batch_end(&b.MasterDbf) != 0)
                _exit(3);
            _exit(0);   // no close
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
        for (int n = 11; n <= 13; ++n) {
            char buf[kMasterLen] = {};
            ASSERT_EQ(dbf_read(&block->MasterDbf, n, buf), 0);
            EXPECT_EQ(std::string(buf + 44, 5), c.marks) << "ended " << c.ended << ", record " << n;
        }
        ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    }
    block.reset();
}

TEST_F(EngineBatch, ALongBatchGoesOutInPartsThatTheJournalCanHold)
{
    const std::string journal = dir + "/NUBRIX.MST-j";
    ASSERT_EQ(dbf_write_batch_begin(&block->MasterDbf), 0);
    std::string rec = masterRecord(1);
    for (int i = 0; i < 50000; ++i) {
        const int n = 1 + i % kMasters;
        const std::string v = std::to_string(i);
        rec.replace(7, v.size(), v);
        ASSERT_EQ(dbf_write2(&block->MasterDbf, n, rec.data(), 0, kMasterLen), 0);
    }
    const std::size_t held = readFile(journal).size();
    EXPECT_GT(held, 0u) << "part of the batch is in the journal before the end";
    EXPECT_LT(held, 8u << 20);
    ASSERT_EQ(dbf_write_batch_end(&block->MasterDbf), 0);
    // The last write to each record is what the disk holds.
    for (int n = 1; n <= kMasters; ++n)
        EXPECT_EQ(std::stoi(onDisk(n).substr(7, 11)), 50000 - kMasters + n - 1) << n;
}

namespace {

// The plain file layer, counting the writes that append (vectored ones).
struct AppendCountingIo : engine::FileIo {
    std::atomic<int> appends{0};
    ssize_t pwritev(int fd, const iovec* iov, int count, off_t at) override
    {
        ++appends;
        return FileIo::pwritev(fd, iov, count, at);
    }
};

constexpr int kImported = 300;
const std::string kBaseListing = "4 4\nJA0ABC\nJA1ABC\nJA2ABC\nJA3ABC\n";

std::string importedCall(int i) { return "JH" + std::to_string(i % 10) + "I" + std::to_string(i); }

// DB_append of kImported QSOs; false at the first refusal.
bool importQsos(LogBlock& b)
{
    for (int i = 0; i < kImported; ++i) {
        fillQso(b, importedCall(i), "24/06/01", "10:00J", "1001", "7.026", "import " + std::to_string(i));
        if (DB_append(&b, 0) != 0)
            return false;
    }
    return true;
}

std::string importedListing(int base)
{
    std::string s = std::to_string(base + kImported) + " " + std::to_string(base + kImported) + "\n";
    for (int i = 0; i < 4; ++i)
        s += "JA" + std::to_string(i) + "ABC\n";
    for (int i = 0; i < kImported; ++i)
        s += importedCall(i) + "\n";
    return s;
}

} // namespace

// An import inside a batch: the records are read, found and counted at once,
// and reach the file together at the batch's end in one write.
TEST_F(EngineBatch, AnImportInABatchIsReadAtOnceAndWrittenTogether)
{
    const std::string qdb = dir + "/NUBRIX.qdb";
    const std::string before = readFile(qdb);
    AppendCountingIo io;
    UseIo use(&io);
    ASSERT_EQ(dbf_write_batch_begin(&block->QsoDbf), 0);
    ASSERT_TRUE(importQsos(*block));
    EXPECT_EQ(block->RecordCount(), 4 + kImported);
    EXPECT_EQ(io.appends.load(), 0);
    EXPECT_EQ(readFile(qdb).substr(32), before.substr(32)) << "nothing written before the end";
    QsoRecord q{};
    ASSERT_EQ(ZVK_readv(block.get(), 4 + 123, &q), 0);
    EXPECT_EQ(trim(q.Call), importedCall(122));
    EXPECT_EQ(trim(q.Remarks1()), "import 122");
    char key[16] = "JH7I207";
    ASSERT_EQ(ZVK_seek(block.get(), key, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 4 + 208);
    // An in-place write to an imported record in the same batch.
    ASSERT_EQ(QSL_Rcv(block.get(), 4 + 5, 'R'), 0);
    ASSERT_EQ(dbf_write_batch_end(&block->QsoDbf), 0);
    EXPECT_EQ(io.appends.load(), 1);
    EXPECT_EQ(dbfreadListing(qdb), importedListing(4));
    EXPECT_EQ(onDisk(4 + 5, "NUBRIX.qdb")[41], 'R');
    // Outside a batch each import writes its own record at once.
    fillQso(*block, "JR1ONE", "24/06/02", "10:00J");
    ASSERT_EQ(DB_append(block.get(), 0), 0);
    EXPECT_EQ(io.appends.load(), 2);
    reopen();
    EXPECT_EQ(block->RecordCount(), 5 + kImported);
}

// A writer stopped before its import batch ends leaves the log as it was
// (every earlier record whole); after the end, with no flush or close, the
// imported records are all there.
TEST_F(EngineBatch, AnImportStoppedBeforeItsEndLeavesTheEarlierRecords)
{
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const std::string qdb = dir + "/NUBRIX.qdb";
    const struct {
        bool ended;
        int count;
    } cases[] = {{false, 4}, {true, 4 + kImported}};
    for (const auto& c : cases) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            LogBlock b{};
            if (NubrixOpen(nullptr, &b, dataPath.c_str(), 0) != 0 || dbf_write_batch_begin(&b.QsoDbf) != 0)
                _exit(1);
            if (!importQsos(b))
                _exit(2);
            if (c.ended && dbf_write_batch_end(&b.QsoDbf) != 0)
                _exit(3);
            ::kill(::getpid(), SIGKILL);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << "ended " << c.ended << ": " << st;
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
        EXPECT_EQ(block->RecordCount(), c.count) << "ended " << c.ended;
        EXPECT_EQ(dbfreadListing(qdb), c.ended ? importedListing(4) : kBaseListing);
        char key[16] = "JA2ABC";
        EXPECT_EQ(ZVK_seek(block.get(), key, 16), 0);
        ASSERT_EQ(ZVK_zap(block.get()), 0);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(append("JA" + std::to_string(i) + "ABC", "24/05/01", "12:34J"), 0);
        ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    }
    block.reset();
}

// A full disk (a file size limit) refuses the gathered write part-way: the
// batch's end says so, the file is cut back as it was, and the imported
// records are gone from the count and the indexes alike.
TEST_F(EngineBatch, ARefusedImportIsDroppedWhole)
{
    const std::string qdb = dir + "/NUBRIX.qdb";
    const std::string before = readFile(qdb);
    const int recLen = block->QsoDbf.RecordLength;
    // Room for none, for part of them, for all the records but the end mark
    // (which they write over the old one).
    for (const int room : {0, recLen * 7 + 3, recLen * kImported - 1}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{rlim_t(before.size()) + rlim_t(room), RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            if (dbf_write_batch_begin(&block->QsoDbf) != 0 || !importQsos(*block))
                _exit(1);
            if (dbf_write_batch_end(&block->QsoDbf) == 0)
                _exit(2);
            char key[16] = "JH7I207";
            if (block->RecordCount() != 4)
                _exit(3);
            if (ZVK_seek(block.get(), key, 16) == 0 || ZVK_read(block.get(), 5, 3) != kErrNoRecord)
                _exit(4);
            // The log goes on after room is made.
            const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &none);
            fillQso(*block, "JR1NEXT", "24/06/02", "10:00J");
            int answer = 0;
            _exit(ZVK_append(block.get(), 16, &answer) == 0 && block->CurRecNo() == 5 ? 0 : 5);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "room " << room << ": " << st;
        reopen();
        EXPECT_EQ(dbfreadListing(qdb), "5 5\nJA0ABC\nJA1ABC\nJA2ABC\nJA3ABC\nJR1NEXT\n") << "room " << room;
        // Back to the four records for the next round.
        ASSERT_EQ(dbf_delete(&block->QsoDbf, 5), 0);
        ASSERT_EQ(dbf_packwk(&block->QsoDbf, nullptr, 0), 0);
        ASSERT_EQ(ZVK_flush(block.get()), 0);
    }
}

// What the engine promises about the disk: journals belong to one table, an
// unclean stop rebuilds the indexes, work indexes open nothing, and how many
// syncs a durable change costs.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "EngineFixture.h"
#include "engine/Table.h"

using namespace enginetest;

namespace {

std::vector<std::string> g_notes;
void note(const char* text) { g_notes.push_back(text); }

// Runs body in a child process that ends without closing anything: the
// files are left as a stop without a clean close leaves them.
template <class Body>
void inChildThenStop(Body body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

const char* kIndexExts[] = {".qcx", ".qax", ".mcx", ".mkx", ".mfx"};

} // namespace

TEST_F(EngineTest, LeftoverJournalIsReplayedOnlyIntoItsOwnTable)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(append("JA2ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string qdb = dir + "/NUBRIX.qdb";
    const std::string backup = readFile(qdb);

    // A session renames record 2 and stops before a clean close: its journal
    // is left beside the table.
    inChildThenStop([&] {
        LogBlock b{};
        if (NubrixOpen(nullptr, &b, dataPath.c_str(), 0) != 0 || dbf_write2(&b.QsoDbf, 2, "JR9ZZZ", 1, 6) != 0)
            _exit(1);
        _exit(0);
    });
    const std::string journal = readFile(qdb + "-j");
    ASSERT_FALSE(journal.empty());
    const std::string written = readFile(qdb);

    struct Case {
        const char* what;
        std::string table;   // what lies beside the journal
        const char* call;    // record 2's callsign after the open
    };
    // The same table with the write torn: the journal finishes it.
    std::string torn = written;
    const std::size_t at = 32 + 32 * 14 + 1 + (44 + 165) + 1;
    torn.replace(at, 3, "JA2");
    const Case cases[] = {
        {"its own table, the write torn", torn, "JR9ZZZ"},
        {"a copy restored from before the session", backup, "JA2ABC"},
    };
    for (const auto& c : cases) {
        writeFile(qdb, c.table);
        writeFile(qdb + "-j", journal);
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0) << c.what;
        ASSERT_EQ(ZVK_read(block.get(), 2, 3), 0) << c.what;
        EXPECT_EQ(trim(block->Qso.Call), c.call) << c.what;
        ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    }

    // A table made anew at the same path (a width change), then a journal of
    // the old one put beside it.
    QsoTableLayout layout{};
    const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = w[k];
    ASSERT_EQ(dbf_create(qdb.c_str(), &layout), 0);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    ASSERT_EQ(append("JA7AAA", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(append("JA8AAA", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    writeFile(qdb + "-j", journal);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    ASSERT_EQ(ZVK_read(block.get(), 2, 3), 0);
    EXPECT_EQ(trim(block->Qso.Call), "JA8AAA");
}

TEST_F(EngineTest, UncleanStopRebuildsEveryIndex)
{
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(append("JA" + std::to_string(i) + "ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    std::vector<std::string> saved;
    for (const char* ext : kIndexExts)
        saved.push_back(readFile(dir + "/NUBRIX" + ext));
    const std::string qdb = dir + "/NUBRIX.qdb";
    const std::string before = readFile(qdb);

    // A session renames a QSO and stops. As after a power cut that kept the
    // renamed record but not the header's change counter, the old indexes
    // and the old counter are put back: their stamps fit the table.
    inChildThenStop([&] {
        LogBlock b{};
        if (NubrixOpen(nullptr, &b, dataPath.c_str(), 0) != 0 || dbf_write2(&b.QsoDbf, 3, "JR9ZZZ", 1, 6) != 0 ||
            ZVK_flush(&b) != 0)
            _exit(1);
        _exit(0);
    });
    std::string after = readFile(qdb);
    after.replace(engine::kHeaderChangesAt, 4, before.substr(engine::kHeaderChangesAt, 4));
    writeFile(qdb, after);
    for (std::size_t i = 0; i < saved.size(); ++i)
        writeFile(dir + "/NUBRIX" + kIndexExts[i], saved[i]);
    writeFile(dir + "/NUBRIX.!gl", "left from before");

    g_notes.clear();
    ASSERT_EQ(NubrixOpen(note, block.get(), nullptr, 0), 0);
    EXPECT_EQ(g_notes.size(), 2u) << "a progress note for each of the QSO table's indexes (the master data was not changed)";
    char key[8] = "JR9ZZZ";
    EXPECT_EQ(ZVK_seek(block.get(), key, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 3);
    EXPECT_FALSE(std::filesystem::exists(dir + "/NUBRIX.!gl")) << "the work index goes too";
    // A clean close clears the mark: the next open takes the indexes as saved.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    g_notes.clear();
    ASSERT_EQ(NubrixOpen(note, block.get(), nullptr, 0), 0);
    EXPECT_TRUE(g_notes.empty());

    // The table opened alone after an unclean stop rebuilds nothing, so its
    // close leaves the mark for the next full open.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    inChildThenStop([&] {
        LogBlock b{};
        if (NubrixOpen(nullptr, &b, dataPath.c_str(), 0) != 0 || QSL_Rcv(&b, 1, 'Q') != 0)
            _exit(1);
        _exit(0);
    });
    DbfHandle h{};
    ASSERT_EQ(dbf_open(qdb.c_str(), &h), 0);
    ASSERT_EQ(dbf_close(&h), 0);
    g_notes.clear();
    ASSERT_EQ(NubrixOpen(note, block.get(), nullptr, 0), 0);
    EXPECT_EQ(g_notes.size(), 2u) << "the QSO table's indexes";
}

TEST_F(EngineTest, WorkIndexNamingAnotherFileLeavesItUntouched)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(append("JA" + std::to_string(i), "24/05/0" + std::to_string(i + 1), "12:34J"), 0);
    const std::string work = block->Slot(WorkIdx).Path;
    ASSERT_EQ(MakeIndex(block->QsoPath, "GL", work.c_str()), 0);
    const std::string made = readFile(work);

    // Another log's QSO table, with a torn tail that an open for writing
    // would cut away.
    const std::string other = dir + "/OTHER.qdb";
    const std::string otherBytes = readFile(block->QsoPath) + "torn tail";
    writeFile(other, otherBytes);
    struct stat before{};
    ASSERT_EQ(::stat(other.c_str(), &before), 0);

    auto naming = [&](const std::string& path) {
        std::string f = made.substr(0, 28);
        const std::uint32_t n = std::uint32_t(path.size());
        f.append(reinterpret_cast<const char*>(&n), 4);
        std::uint32_t oldLen;
        std::memcpy(&oldLen, made.data() + 28, 4);
        return f + path + made.substr(32 + oldLen);
    };
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"another table", other},
        {"a file that is not there", dir + "/NOSUCH.qdb"},
        {"the log's own master data", dataPath},
        {"a folder", dir},
    };
    for (const auto& c : cases) {
        writeFile(work, naming(c.path));
        IndexSlot& w = block->Slot(WorkIdx);
        EXPECT_EQ(idx_open(work.c_str(), &w), kErrStale) << c.what;
        EXPECT_EQ(idx_top(&w), 0) << c.what;
        EXPECT_EQ(readFile(other), otherBytes) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir + "/NOSUCH.qdb")) << c.what;
    }
    struct stat after{};
    ASSERT_EQ(::stat(other.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // Not held either: another process may take it for writing.
    DbfHandle h{};
    EXPECT_EQ(dbf_open(other.c_str(), &h), 0);
    dbf_close(&h);

    // Rebuilt, it names the log's table again and opens.
    ASSERT_EQ(MakeIndex(block->QsoPath, "GL", work.c_str()), 0);
    EXPECT_EQ(idx_open(work.c_str(), &block->Slot(WorkIdx)), 0);
    EXPECT_EQ(idx_top(&block->Slot(WorkIdx)), 1);
}

// ---- Syncs per durable change ---------------------------------------------------------

namespace {

// With NUBRIX_SYNC_LOG set this program opens that log, makes a first change
// (the session's mark), then a durable append and a durable update, each
// between marker calls that strace shows: access("<log>.a"), ".u", ".e".
struct SyncHelper {
    SyncHelper()
    {
        const char* path = std::getenv("NUBRIX_SYNC_LOG");
        if (!path)
            return;
        static LogBlock b;
        const std::string p(path);
        if (NubrixOpen(nullptr, &b, path, 0) != 0)
            _exit(2);
        int answer = 0;
        fillQso(b, "JA1ZZZ", "24/06/01", "10:00J");
        if (ZVK_append(&b, 16, &answer) != 0 || ZVK_flush(&b) != 0)
            _exit(3);
        ::access((p + ".a").c_str(), F_OK);
        fillQso(b, "JA2ZZZ", "24/06/01", "10:01J");
        if (ZVK_append(&b, 16, &answer) != 0 || ZVK_flush(&b) != 0)
            _exit(4);
        ::access((p + ".u").c_str(), F_OK);
        fillQso(b, "JA3ZZZ", "24/06/01", "10:02J");
        if (ZVK_update(&b, &b, 1, 16, &answer) != 0 || ZVK_flush(&b) != 0)
            _exit(5);
        ::access((p + ".q").c_str(), F_OK);
        if (QSL_Send(&b, 1, 'Q') != 0 || ZVK_flush(&b) != 0)
            _exit(6);
        ::access((p + ".e").c_str(), F_OK);
        _exit(0);
    }
} g_syncHelper;

} // namespace

TEST_F(EngineTest, DurableChangesCostOneSync)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string trace = dir + "/trace";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string cmd = "NUBRIX_SYNC_LOG=" + dataPath + " strace -f -qq -e trace=fsync,fdatasync,sync_file_range,access -o " +
                            trace + " " + self + " --gtest_list_tests > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string t = readFile(trace);
    auto between = [&](const std::string& from, const std::string& to) {
        const std::size_t a = t.find(dataPath + from), b = t.find(dataPath + to);
        if (a == std::string::npos || b == std::string::npos || b < a)
            return -1;
        int n = 0;
        for (std::size_t p = a; (p = t.find("sync", p)) < b; ++p)
            ++n;
        return n;
    };
    EXPECT_EQ(between(".a", ".u"), 1) << "durable append\n" << t;
    EXPECT_EQ(between(".u", ".q"), 1) << "durable update (its journal entry)\n" << t;
    EXPECT_EQ(between(".q", ".e"), 1) << "durable QSL mark (its journal entry)\n" << t;
}

// ---- Shared users and the journal ------------------------------------------------------

namespace {

// With NUBRIX_SJ_PATH set this program is a shared user of that log. Role
// "first": marks QSO 1, says "r", waits for a byte, marks QSO 2 received
// ('B'), flushes and stops without a close. Role "second": opens (redoing
// the first one's journal) and closes.
struct SharedJournalHelper {
    SharedJournalHelper()
    {
        const char* path = std::getenv("NUBRIX_SJ_PATH");
        if (!path)
            return;
        SetDbsShare(1);
        static LogBlock b;
        if (NubrixOpen(nullptr, &b, path, 0) != 0)
            _exit(2);
        if (std::string(std::getenv("NUBRIX_SJ_ROLE")) == "second") {
            NubrixClose(&b, 0);
            _exit(0);
        }
        char c = 'r';
        if (QSL_Rcv(&b, 1, 'A') != 0 || ::write(1, &c, 1) != 1 || ::read(0, &c, 1) != 1)
            _exit(3);
        if (QSL_Rcv(&b, 2, 'B') != 0 || ZVK_flush(&b) != 0)
            _exit(4);
        _exit(0);
    }
} g_sharedJournalHelper;

} // namespace

TEST_F(EngineTest, SharedUsersJournalEntriesFollowTheTableId)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(append("JA2ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int toFirst[2], fromFirst[2];
    ASSERT_EQ(::pipe(toFirst), 0);
    ASSERT_EQ(::pipe(fromFirst), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        ::dup2(toFirst[0], 0);
        ::dup2(fromFirst[1], 1);
        ::setenv("NUBRIX_SJ_PATH", dataPath.c_str(), 1);
        ::setenv("NUBRIX_SJ_ROLE", "first", 1);
        ::execl(self.c_str(), "test_engine", "--gtest_list_tests", static_cast<char*>(nullptr));
        _exit(99);
    }
    ::close(toFirst[0]);
    ::close(fromFirst[1]);
    char c = 0;
    ASSERT_EQ(::read(fromFirst[0], &c, 1), 1);
    // A second shared user opens meanwhile: it redoes the journal and gives
    // the table a new id.
    const std::string second =
        "NUBRIX_SJ_PATH=" + dataPath + " NUBRIX_SJ_ROLE=second " + self + " --gtest_list_tests > /dev/null 2>&1";
    EXPECT_EQ(std::system(second.c_str()), 0);
    ASSERT_EQ(::write(toFirst[1], "g", 1), 1);
    int st = 0;
    ::waitpid(first, &st, 0);
    ::close(toFirst[1]);
    ::close(fromFirst[0]);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    // The first user's last mark was flushed through its journal entry only;
    // as if the cut came before the record reached the disk:
    const std::string qdb = dir + "/NUBRIX.qdb";
    std::string t = readFile(qdb);
    const std::size_t at = 32 + 32 * 14 + 1 + (44 + 165) + 41;
    ASSERT_EQ(t[at], 'B');
    t[at] = ' ';
    writeFile(qdb, t);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    char mark = 0;
    ASSERT_EQ(dbf_read2(&block->QsoDbf, 2, &mark, 41, 1), 0);
    EXPECT_EQ(mark, 'B') << "the entry names the id the table had when it was written";
}

// A journal left by a stop: whole, torn at its end (a cut), damaged before a
// whole group of entries after it (the disk, not a cut), unreadable, or far
// longer than any the engine writes now (an older one): it is redone with
// progress notes, or the open fails and the journal stays as it was.
TEST_F(EngineTest, PendingJournalIsRedoneOrKeptWhenDamaged)
{
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(append("JA1AA" + std::to_string(n), "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string qdb = dir + "/NUBRIX.qdb";
    const std::string clean = readFile(qdb);
    // Four marks, each its own journal entry and sync; then the table is put
    // back as it was, as if none of the records had reached the disk.
    inChildThenStop([&] {
        LogBlock b{};
        if (NubrixOpen(nullptr, &b, dataPath.c_str(), 0) != 0)
            _exit(1);
        for (int n = 1; n <= 4; ++n)
            if (QSL_Rcv(&b, n, 'A' + n) != 0)
                _exit(2);
        _exit(0);
    });
    const std::string journal = readFile(qdb + "-j");
    std::string table = readFile(qdb);
    const std::size_t hdr = 32 + 32 * 14 + 1, rec = 44 + 165;
    table.replace(hdr, 4 * rec, clean, hdr, 4 * rec);
    const std::size_t entry = journal.size() / 4;
    ASSERT_EQ(entry * 4, journal.size());
    std::string longJournal;
    while (longJournal.size() < (40u << 20))
        longJournal += journal;

    struct Case {
        const char* what;
        std::string journal; // as found beside the table; empty: a folder there
        int open;
        const char* marks; // after the open
        bool notes;
    };
    std::string tornEnd = journal, damagedMiddle = journal;
    tornEnd[3 * entry + 32] ^= 0x40;
    damagedMiddle[1 * entry + 32] ^= 0x40;
    const Case cases[] = {
        {"whole", journal, 0, "BCDE", false},
        {"torn in its last entry", tornEnd, 0, "BCD ", false},
        {"damaged in its second entry", damagedMiddle, kErrJournal, nullptr, false},
        {"a folder where it should be", "", kErrJournal, nullptr, false},
        {"40 MiB long", longJournal, 0, "BCDE", true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(qdb + "-j");
        writeFile(qdb, table);
        if (c.journal.empty())
            std::filesystem::create_directory(qdb + "-j");
        else
            writeFile(qdb + "-j", c.journal);
        g_notes.clear();
        EXPECT_EQ(NubrixOpen(note, block.get(), dataPath.c_str(), 0), c.open) << c.what;
        if (c.open != 0) {
            EXPECT_EQ(readFile(qdb).substr(hdr), table.substr(hdr)) << c.what << ": the records untouched";
            if (!c.journal.empty()) {
                EXPECT_EQ(readFile(qdb + "-j"), c.journal) << c.what << ": the journal kept";
            }
            continue;
        }
        std::string marks;
        for (int n = 1; n <= 4; ++n) {
            ASSERT_EQ(ZVK_read(block.get(), n, 3), 0);
            marks += block->Qso.QSL[2];
        }
        EXPECT_EQ(marks, c.marks) << c.what;
        const bool progress = std::any_of(g_notes.begin(), g_notes.end(),
                                          [](const std::string& s) { return s.find("100%") != std::string::npos; });
        EXPECT_EQ(progress, c.notes) << c.what;
        ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    }
    std::filesystem::remove_all(qdb + "-j");
}

// A table file put in place of the log's: the old one kept under another
// name with its journal, indexes built anew; refused (the log untouched)
// when the new file is no table, missing, or either is open here.
TEST_F(EngineTest, ReplacedTableTakesTheLogsPlaceAndKeepsTheOld)
{
    for (int n = 0; n < 3; ++n)
        ASSERT_EQ(append("JA1AA" + std::to_string(n), "24/05/01", "12:34J"), 0);
    const std::string qdb = dir + "/NUBRIX.qdb", made = dir + "/NUBRIX.$bk", kept = dir + "/NUBRIX.$db";
    // A table with other widths and one record, as a width change makes it.
    auto makeNew = [&] {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 9, 4, 20, 40, 80, 80};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create(made.c_str(), &layout), 0);
        LogBlock b{};
        ASSERT_EQ(NubrixOpen(nullptr, &b, made.c_str(), 2), 0);
        fillQso(b, "JR9NEW", "24/06/01", "10:00J");
        ASSERT_EQ(DB_append(&b, 0), 0);
        ASSERT_EQ(NubrixClose(&b, 2), 0);
    };
    makeNew();
    EXPECT_EQ(dbf_replace(made.c_str(), qdb.c_str(), kept.c_str()), kErrLocked) << "the log is open";
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string old = readFile(qdb);
    writeFile(qdb + "-j", "a journal of the old table");

    struct Refused {
        const char* what;
        std::string from;
        int rc;
    };
    writeFile(dir + "/NOTABLE", "not a table at all");
    const Refused refused[] = {
        {"a file that is no table", dir + "/NOTABLE", kErrBadFile},
        {"a missing file", dir + "/MISSING.qdb", kErrOpen},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(dbf_replace(r.from.c_str(), qdb.c_str(), kept.c_str()), r.rc) << r.what;
        EXPECT_EQ(readFile(qdb), old) << r.what;
    }

    writeFile(kept, "an older kept copy");
    ASSERT_EQ(dbf_replace(made.c_str(), qdb.c_str(), kept.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(made));
    EXPECT_EQ(readFile(kept), old);
    EXPECT_EQ(readFile(kept + "-j"), "a journal of the old table");
    EXPECT_FALSE(std::filesystem::exists(qdb + "-j"));
    g_notes.clear();
    ASSERT_EQ(NubrixOpen(note, block.get(), dataPath.c_str(), 0), 0);
    EXPECT_EQ(block->RecordCount(), 1);
    EXPECT_EQ(block->Qso.FieldWidth[VRemarks1], 80);
    EXPECT_FALSE(g_notes.empty()) << "the old table's indexes are built anew";
    char key[8] = "JR9NEW";
    EXPECT_EQ(ZVK_seek(block.get(), key, 16), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);

    // No name for the old one: it goes; a missing log is simply made.
    makeNew();
    ASSERT_EQ(dbf_replace(made.c_str(), qdb.c_str(), nullptr), 0);
    std::filesystem::remove(qdb);
    makeNew();
    ASSERT_EQ(dbf_replace(made.c_str(), qdb.c_str(), ""), 0);
    EXPECT_EQ(dbfreadListing(qdb), "1 1\nJR9NEW\n");
    EXPECT_EQ(readFile(kept), old);
}

// A bulk change of one field's bytes in many records goes in whole through a
// new file. The indexes whose keys it leaves alone are kept (the next open
// after a clean close rebuilds nothing); those it touches are built again
// and find the records by their new keys, at once and after a reopen.
TEST_F(EngineTest, PatchedBytesGoInWholeAndOnlyTheIndexesTheyTouchAreBuiltAgain)
{
    constexpr int kRemarks1At = 44 + 3 + 3 + 7 + 4 + 12 + 28;
    const std::string qdb = dir + "/NUBRIX.qdb";
    struct Case {
        const char* what;
        int offset, length, kind;   // kind: the index that finds the patched key, 0 = none
        std::string patched;        // the new bytes of records 2 and 4
        std::string old;            // a key of record 2 before (0 = not a key)
    };
    const Case cases[] = {
        {"remarks", kRemarks1At, 54, 0, "new remarks", ""},
        {"callsign", 1, 20, 16, "AA0PATCH", "JA2OLD"},
        {"area code", 27, 6, 17, "0001", "1002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ZVK_zap(block.get()), 0);
        for (int i = 1; i <= 5; ++i)
            append("JA" + std::to_string(i) + "OLD", "24/06/0" + std::to_string(i), "10:00J", "100" + std::to_string(i),
                   "7.026", "remark " + std::to_string(i));
        ASSERT_EQ(dbf_delete(&block->QsoDbf, 5), 0);
        ASSERT_EQ(ZVK_flush(block.get()), 0);
        // Both indexes in order before the change.
        char call[8] = "JA2OLD", code[8] = "1002  ";
        ASSERT_EQ(ZVK_seek(block.get(), call, 16), 0);
        ASSERT_EQ(ZVK_seek(block.get(), code, 17), 0);
        std::string bytes = "first given";
        bytes.resize(std::size_t(c.length), ' ');
        std::string wanted = c.patched;
        wanted.resize(std::size_t(c.length), ' ');
        bytes += wanted + wanted + wanted;
        const int recnos[] = {4, 2, 4, 5};
        ASSERT_EQ(dbf_patch(&block->QsoDbf, c.offset, c.length, 4, recnos, bytes.data()), 0);
        const auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            ASSERT_EQ(block->RecordCount(), 5);
            for (int n = 1; n <= 5; ++n) {
                std::string raw(std::size_t(block->QsoDbf.RecordLength), '\0');
                ASSERT_EQ(dbf_read2(&block->QsoDbf, n, raw.data(), 0, int(raw.size())), 0);
                const bool changed = n == 2 || n == 4 || n == 5;
                EXPECT_EQ(raw.substr(std::size_t(c.offset), std::size_t(c.length)) == wanted, changed) << n;
                EXPECT_EQ(raw[0], n == 5 ? '*' : ' ') << "the deletion mark stays, record " << n;
                const std::string stamp = raw.substr(21, 6);
                EXPECT_EQ(int(std::uint8_t(stamp[3])), n) << "the other bytes stay, record " << n;
            }
            if (c.kind) {
                std::string key = c.patched;
                EXPECT_EQ(ZVK_seek(block.get(), key.data(), c.kind), 0);
                EXPECT_EQ(block->CurRecNo(), 2);
                key = c.old;
                EXPECT_NE(ZVK_seek(block.get(), key.data(), c.kind), 0) << "the old key is gone";
            }
            char call[8] = "JA3OLD";
            EXPECT_EQ(ZVK_seek(block.get(), call, 16), 0);
            EXPECT_EQ(block->CurRecNo(), 3);
        };
        check("at once");
        ASSERT_EQ(NubrixClose(block.get(), 0), 0);
        g_notes.clear();
        ASSERT_EQ(NubrixOpen(note, block.get(), nullptr, 0), 0);
        EXPECT_TRUE(g_notes.empty()) << "the saved indexes fit the new table";
        check("reopened");
    }
    // A number outside the table, or bytes past the record: nothing changes.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const std::string before = readFile(qdb);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    const std::string text(54, 'x');
    for (const int bad : {0, 6}) {
        const int recnos[] = {1, bad};
        EXPECT_EQ(dbf_patch(&block->QsoDbf, kRemarks1At, 54, 2, recnos, (text + text).data()), kErrNoRecord) << bad;
    }
    const int one[] = {1};
    EXPECT_EQ(dbf_patch(&block->QsoDbf, block->QsoDbf.RecordLength - 10, 54, 1, one, text.data()), kErrArgument);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    EXPECT_EQ(readFile(qdb), before);
    EXPECT_FALSE(std::filesystem::exists(qdb + ".pk"));
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
}

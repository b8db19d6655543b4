// Power cuts: a log written through the power-cut layer, cut at a random
// call, rebuilt as the disk might hold it, and reopened by the engine.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "EngineFixture.h"
#include "PowerCutIo.h"
#include "engine/Engine.h"
#include "engine/FileIo.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

constexpr int kRecLen = 44 + 165;    // the fixture's widths
constexpr int kHdrLen = 32 + 32 * 14 + 1;
constexpr int kBaseRecords = 12;

// Puts a file layer in place for a scope.
struct UseIo {
    explicit UseIo(engine::FileIo* io) { engine::setFileIo(io); }
    ~UseIo() { engine::setFileIo(nullptr); }
};

std::string rawOf(LogBlock& b, int n)
{
    std::string raw(kRecLen, '\0');
    if (dbf_read2(&b.QsoDbf, n, raw.data(), 0, kRecLen) != 0)
        return {};
    return raw;
}

// Every version a record may hold after the cut: the one the last durable
// flush saw, and those written since.
struct Rec {
    std::vector<std::string> versions;
};

struct Model {
    std::vector<Rec> recs;
    std::size_t durable = 0;   // records the last successful flush covered
    void flushed()
    {
        settled(recs.size());
        durable = recs.size();
    }
    // The newest version of each of the first n records is the one on disk.
    void settled(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            recs[i].versions.erase(recs[i].versions.begin(), recs[i].versions.end() - 1);
    }
};

void fillVersion(LogBlock& b, long v)
{
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02ld/%02ld/%02ld", 20 + v % 5, 1 + v % 12, 1 + v % 28);
    std::snprintf(time, sizeof time, "%02ld:%02ld%c", v % 24, v % 60, v % 3 ? 'J' : 'U');
    const char* calls[] = {"JA1ABC", "JH2XYZ", "7K3QRP", "W1AW", "JA1ABC/3", "JR9ZZZ"};
    fillQso(b, std::string(calls[v % 6]) + (v % 5 ? "" : "/P"), date, time, std::to_string(1000 + v % 300),
            "7.0" + std::to_string(v % 10), "version " + std::to_string(v) + std::string(std::size_t(v % 40), '*'));
}

// The log every round starts from, made once per test with the plain layer.
struct BaseLog {
    std::string dir;
    BaseLog()
    {
        dir = scratchFolder("nubrix-powercut-base");
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        dbf_create((dir + "/NUBRIX.qdb").c_str(), &layout);
        auto b = std::make_unique<LogBlock>();
        NubrixOpen(nullptr, b.get(), (dir + "/NUBRIX.MST").c_str(), 33);
        for (long v = 0; v < kBaseRecords; ++v) {
            fillVersion(*b, v);
            DB_append(b.get(), 0);
        }
        NubrixClose(b.get(), 0);
    }
    ~BaseLog() { fs::remove_all(dir); }
};

// A copy of the base log in a folder of its own.
std::string freshCopy(const BaseLog& base)
{
    const std::string d = scratchFolder("nubrix-powercut");
    for (const auto& e : fs::directory_iterator(base.dir))
        fs::copy_file(e.path(), d + "/" + e.path().filename().string());
    return d;
}

// A session of another process makes changes in place and stops without a
// close; as if the cut came before the records reached the disk, the table
// holds them as they were: the changes live in the journal alone. False when
// the session failed.
bool leaveOnlyInTheJournal(const BaseLog& base, bool (*change)(LogBlock& b))
{
    const std::string qdb = base.dir + "/NUBRIX.qdb";
    const std::string before = readFile(qdb);
    const pid_t pid = ::fork();
    if (pid == 0) {
        LogBlock b{};
        _exit(NubrixOpen(nullptr, &b, (base.dir + "/NUBRIX.MST").c_str(), 0) == 0 && change(b) ? 0 : 1);
    }
    int st = 0;
    if (::waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return false;
    std::string t = readFile(qdb);
    t.replace(kHdrLen, std::size_t(kBaseRecords) * kRecLen, before, kHdrLen, std::size_t(kBaseRecords) * kRecLen);
    writeFile(qdb, t);
    return true;
}

// What the reopened log gets wrong against the model; empty when nothing.
std::string check(LogBlock& b, const Model& m, int inFlightAppends)
{
    const std::size_t count = std::size_t(b.RecordCount());
    if (count < m.durable || count > m.recs.size() + std::size_t(inFlightAppends))
        return "count " + std::to_string(count) + " outside " + std::to_string(m.durable) + ".." +
               std::to_string(m.recs.size() + std::size_t(inFlightAppends));
    const std::string file = readFile(b.QsoPath);
    std::int32_t hc = 0;
    std::memcpy(&hc, file.data() + 4, 4);
    if (std::size_t(hc) != count || file.size() != kHdrLen + count * kRecLen + 1 || file.back() != '\x1a')
        return "file of " + std::to_string(file.size()) + " bytes, header count " + std::to_string(hc);
    std::vector<std::string> raws(count + 1);
    for (std::size_t n = 1; n <= count; ++n)
        raws[n] = rawOf(b, int(n));
    for (std::size_t i = 0; i < m.durable; ++i) {
        const auto& v = m.recs[i].versions;
        if (std::find(v.begin(), v.end(), raws[i + 1]) == v.end())
            return "record " + std::to_string(i + 1) + " damaged (" + std::to_string(v.size()) + " versions allowed)";
    }
    // Both QSO indexes hold every record once, in key order.
    struct Kind {
        int kind, slot;
        std::vector<std::pair<int, int>> segs;
    };
    const Kind kinds[] = {{16, CallIdx, {{1, 26}}}, {17, SecondIdx, {{27, 6}, {21, 6}}}};
    for (const auto& k : kinds) {
        std::vector<int> order;
        for (int r = idx_top(&b.Slot(k.slot)); r > 0 && order.size() <= count; r = idx_next(&b.Slot(k.slot)))
            order.push_back(r);
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> all(count);
        for (std::size_t n = 0; n < count; ++n)
            all[n] = int(n + 1);
        if (sorted != all)
            return "index " + std::to_string(k.kind) + " holds " + std::to_string(order.size()) + " entries";
        auto key = [&](int r) {
            std::string s;
            for (const auto& [off, len] : k.segs)
                s += raws[std::size_t(r)].substr(std::size_t(off), std::size_t(len));
            return s;
        };
        for (std::size_t i = 1; i < order.size(); ++i)
            if (std::make_pair(key(order[i - 1]), order[i - 1]) > std::make_pair(key(order[i]), order[i]))
                return "index " + std::to_string(k.kind) + " out of order at " + std::to_string(i);
    }
    // A seek finds every live record that was flushed.
    for (std::size_t n = 1; n <= m.durable; ++n) {
        if (raws[n][0] == '*')
            continue;
        std::string call = raws[n].substr(1, 20);
        char key[24] = {};
        std::memcpy(key, call.data(), call.size());
        if (ZVK_seek(&b, key, 16) != 0 || rawOf(b, b.CurRecNo()).substr(1, 20) != call)
            return "seek of record " + std::to_string(n) + " failed";
    }
    return {};
}

int g_notes = 0;
void countNote(const char*) { ++g_notes; }

// One round: the base log, random changes through the power-cut layer, a cut
// at a random call, then the engine's reopen checked. Empty = all well.
// With caughtUp (shared use, which a process cannot leave again): another
// user holds the table all along, so its unclean mark and id stay across
// sessions; caughtUp tells whether the reopen took the saved callsign index
// up to records appended after it, building nothing.
std::string powerCutRound(const BaseLog& base, std::uint32_t seed, bool* caughtUp = nullptr)
{
    const std::string dir = scratchFolder("nubrix-powercut");
    struct Remove {
        std::string d;
        ~Remove() { fs::remove_all(d); }
    } remove{dir};
    for (const auto& e : fs::directory_iterator(base.dir))
        fs::copy_file(e.path(), dir + "/" + e.path().filename().string());
    const std::string dataPath = dir + "/NUBRIX.MST";
    struct Holder {
        int fd = -1;
        ~Holder()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } other;
    if (caughtUp) {
        other.fd = ::open((dir + "/NUBRIX.qdb").c_str(), O_RDONLY | O_CLOEXEC);
        if (other.fd < 0 || ::flock(other.fd, LOCK_SH) != 0)
            return "the other user could not hold the table";
    }

    std::mt19937 rng(seed);
    auto b = std::make_unique<LogBlock>();
    Model m;
    {
        NoSyncIo quick;
        UseIo use(&quick);
        if (NubrixOpen(nullptr, b.get(), dataPath.c_str(), 0) != 0)
            return "base log does not open";
        for (int n = 1; n <= b->RecordCount(); ++n)
            m.recs.push_back({{rawOf(*b, n)}});
        m.durable = m.recs.size();
        NubrixClose(b.get(), 0);
    }

    PowerCutIo io(dir, seed, 1 + long(rng() % 160));
    int inFlightAppends = 0;
    bool inBatch = false;
    std::optional<Model> before;   // a pack or zap in flight: the log may be as before it
    {
        UseIo use(&io);
        if (NubrixOpen(nullptr, b.get(), dataPath.c_str(), 0) != 0)
            return "open through the layer failed";
        long v = 1000;
        while (!io.isCut()) {
            int op = int(rng() % 100);
            const int n = m.recs.empty() ? 0 : 1 + int(rng() % m.recs.size());
            if (n == 0 && op >= 25 && op < 76)
                op = 0;
            int rc = 0, answer = 0;
            std::string expect;   // the record n the op makes, when it rewrites one
            if (op < 25) {
                fillVersion(*b, ++v);
                rc = op < 12 ? ZVK_append(b.get(), 16, &answer) : DB_append(b.get(), 0);
                if (rc == 0 && !io.isCut())
                    m.recs.push_back({{rawOf(*b, b->RecordCount())}});
                else
                    ++inFlightAppends;
                continue;
            }
            if (op < 55) {
                ZVK_read(b.get(), n, 3);
                fillVersion(*b, ++v);
                auto t = engine::openedTable(b->QsoPath);
                expect.assign(kRecLen, '\0');
                engine::qsoToRaw(b->Qso, *t, reinterpret_cast<std::uint8_t*>(expect.data()));
                expect[0] = m.recs[std::size_t(n - 1)].versions.back()[0];
                rc = ZVK_update(b.get(), b.get(), n, 16, &answer);
            } else if (op < 70) {
                const char c = char('A' + rng() % 26);
                expect = m.recs[std::size_t(n - 1)].versions.back();
                expect[41] = c;
                rc = QSL_Rcv(b.get(), n, c);
            } else if (op < 76) {
                expect = m.recs[std::size_t(n - 1)].versions.back();
                expect[0] = '*';
                rc = dbf_delete(&b->QsoDbf, n);
            } else if (op < 81) {
                // A batch of the in-place writes that follow, or its end:
                // then every write so far is on disk (appends not yet).
                if (!inBatch) {
                    inBatch = dbf_write_batch_begin(&b->QsoDbf) == 0;
                } else {
                    if (dbf_write_batch_end(&b->QsoDbf) == 0 && !io.isCut())
                        m.settled(m.durable);
                    inBatch = false;
                }
                continue;
            } else if (op < 91) {
                if (ZVK_flush(b.get()) == 0 && !io.isCut())
                    m.flushed();
                continue;
            } else if (op < 94) {
                // Packed or emptied: durable once done; cut on the way, the
                // log is as before or as after.
                Model after;
                if (op < 93) {
                    for (const auto& r : m.recs)
                        if (r.versions.back()[0] != '*')
                            after.recs.push_back({{r.versions.back()}});
                    rc = dbf_packwk(&b->QsoDbf, nullptr, 0);
                } else {
                    rc = ZVK_zap(b.get());
                }
                after.durable = after.recs.size();
                if (rc != 0 || io.isCut())
                    before = m;
                m = after;
                continue;
            } else {
                // A clean close (ending an open batch) and a new session.
                NubrixClose(b.get(), 0);
                inBatch = false;
                if (io.isCut())
                    break;
                m.flushed();
                if (NubrixOpen(nullptr, b.get(), dataPath.c_str(), 0) != 0)
                    break;
                continue;
            }
            // Acknowledged or in flight, the new version may be on disk.
            m.recs[std::size_t(n - 1)].versions.push_back(expect);
            (void)rc;
        }
        io.cutNow();
        NubrixClose(b.get(), 0);
    }
    io.writeAfterCut();
    NoSyncIo quick;
    UseIo use(&quick);
    const std::string saved = readFile(dir + "/NUBRIX.qcx");
    std::uint32_t savedCount = 0;
    if (saved.size() >= 32)
        std::memcpy(&savedCount, saved.data() + 8, 4);
    g_notes = 0;
    if (const int rc = NubrixOpen(countNote, b.get(), dataPath.c_str(), 0); rc != 0)
        return "the log does not open after the cut: " + std::to_string(rc);
    if (caughtUp)
        *caughtUp = g_notes == 0 && savedCount < std::uint32_t(b->RecordCount());
    std::string d = check(*b, m, inFlightAppends);
    if (!d.empty() && before) {
        const std::string d2 = check(*b, *before, inFlightAppends);
        d = d2.empty() ? d2 : d + " / as before the pack or zap: " + d2;
    }
    NubrixClose(b.get(), 0);
    return d;
}

long envNumber(const char* name, long fallback)
{
    const char* e = std::getenv(name);
    return e ? std::atol(e) : fallback;
}

} // namespace

TEST(EnginePowerCut, AcknowledgedChangesSurviveACut)
{
    const BaseLog base;
    const long rounds = envNumber("NUBRIX_POWERCUT_ROUNDS", 300);
    const auto first = std::uint32_t(envNumber("NUBRIX_POWERCUT_SEED", 1));
    for (long r = 0; r < rounds; ++r) {
        const std::uint32_t seed = first + std::uint32_t(r);
        const std::string d = powerCutRound(base, seed);
        ASSERT_TRUE(d.empty()) << "NUBRIX_POWERCUT_SEED=" << seed << " NUBRIX_POWERCUT_ROUNDS=1: " << d;
    }
}

TEST(EnginePowerCut, SharedIndexesCaughtUpAfterACutFitTheTable)
{
    const BaseLog base;
    const long rounds = envNumber("NUBRIX_POWERCUT_ROUNDS", 300);
    const auto first = std::uint32_t(envNumber("NUBRIX_POWERCUT_SEED", 1));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        SetDbsShare(1);
        long caught = 0;
        std::string report;
        for (long r = 0; r < rounds && report.empty(); ++r) {
            const std::uint32_t seed = first + std::uint32_t(r);
            bool c = false;
            const std::string d = powerCutRound(base, seed, &c);
            if (!d.empty())
                report = "NUBRIX_POWERCUT_SEED=" + std::to_string(seed) + " NUBRIX_POWERCUT_ROUNDS=1: " + d;
            caught += c ? 1 : 0;
        }
        if (report.empty())
            report = std::to_string(caught);
        const bool sent = ::write(out[1], report.data(), report.size()) == ssize_t(report.size());
        _exit(sent ? 0 : 1);
    }
    ::close(out[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        report.append(buf, std::size_t(n));
    ::close(out[0]);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << report;
    ASSERT_FALSE(report.empty());
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(report[0]))) << report;
    EXPECT_GT(std::stol(report), 0) << "no round took saved indexes up to appended records";
}

TEST(EnginePowerCut, ACutWhileTheJournalIsRedoneLosesNoWrite)
{
    const BaseLog base;
    const std::string qdb = base.dir + "/NUBRIX.qdb";
    const std::string before = readFile(qdb);
    // Records 3 to 6 rewritten in place (a mark set twice, a callsign).
    ASSERT_TRUE(leaveOnlyInTheJournal(base, [](LogBlock& b) {
        for (int n = 3; n <= 6; ++n)
            if (QSL_Rcv(&b, n, 'A') != 0 || QSL_Rcv(&b, n, 'B') != 0 || dbf_write2(&b.QsoDbf, n, "JQ1NEW", 1, 6) != 0)
                return false;
        return true;
    }));

    auto openLog = [](const std::string& d) {
        auto b = std::make_unique<LogBlock>();
        NubrixOpen(nullptr, b.get(), (d + "/NUBRIX.MST").c_str(), 0);
        NubrixClose(b.get(), 0);
    };
    long calls = 0;
    {
        const std::string d = freshCopy(base);
        PowerCutIo io(d, 1, -1);
        UseIo use(&io);
        openLog(d);
        calls = io.calls();
        fs::remove_all(d);
    }
    ASSERT_GT(calls, 3);
    for (long cutAt = 1; cutAt <= calls; ++cutAt) {
        for (std::uint32_t seed = 1; seed <= 4; ++seed) {
            const std::string d = freshCopy(base);
            {
                PowerCutIo io(d, seed, cutAt);
                UseIo use(&io);
                openLog(d);
                io.cutNow();
                io.writeAfterCut();
            }
            auto b = std::make_unique<LogBlock>();
            ASSERT_EQ(NubrixOpen(nullptr, b.get(), (d + "/NUBRIX.MST").c_str(), 0), 0);
            for (int n = 1; n <= kBaseRecords; ++n) {
                const std::string raw = rawOf(*b, n);
                const std::string old = before.substr(kHdrLen + std::size_t(n - 1) * kRecLen, kRecLen);
                std::string want = old;
                if (n >= 3 && n <= 6) {
                    want.replace(1, 6, "JQ1NEW");
                    want[41] = 'B';
                }
                EXPECT_EQ(raw, want) << "record " << n << " after a cut at call " << cutAt << " of " << calls
                                     << " (seed " << seed << ")";
            }
            NubrixClose(b.get(), 0);
            fs::remove_all(d);
        }
    }
}

TEST(EnginePowerCut, WithoutTheJournalSyncTornRecordsAreFound)
{
    const BaseLog base;
    engine::skipJournalSyncForTests(true);
    long found = 0;
    std::string first;
    // (Some cuts leave a later journal group whole after a torn one: the
    // open then refuses the log, which notices the fault too.)
    for (std::uint32_t seed = 1; seed <= 300 && found == 0; ++seed) {
        const std::string d = powerCutRound(base, seed);
        if (d.find("damaged") != std::string::npos || (first.empty() && !d.empty())) {
            found += d.find("damaged") != std::string::npos;
            first = d;
        }
    }
    engine::skipJournalSyncForTests(false);
    EXPECT_GT(found, 0) << "a journal that is not synced must lose a record to some cut";
    EXPECT_NE(first.find("damaged"), std::string::npos) << first;
}

// ---- Files replaced whole -------------------------------------------------------------

namespace {

enum class Kind { Table, Index, Text };

// What differs between two runs of the same change: a table's date, unclean
// mark and id; the path an index names (each run has its own folder).
std::string masked(std::string f, Kind kind)
{
    const bool table = kind == Kind::Table;
    std::uint32_t pathLen = 0;
    if (kind == Kind::Index && f.size() >= 32 && (std::memcpy(&pathLen, &f[28], 4), f.size() >= 32 + pathLen))
        f.erase(28, 4 + pathLen);
    if (table && f.size() >= 32) {
        for (std::size_t i : {1, 2, 3, 14})
            f[i] = 0;
        std::memset(&f[16], 0, 4);
        std::memset(&f[24], 0, 4);
    }
    return f;
}

} // namespace

TEST(EnginePowerCut, ReplacedFilesAreOldOrNewWholeAndNewOnceDone)
{
    const BaseLog base;
    // The base log's record 2 deleted, and a work index from when it held
    // fewer records.
    {
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), (base.dir + "/NUBRIX.MST").c_str(), 0), 0);
        ASSERT_EQ(MakeIndex(b->QsoPath, "GL", (base.dir + "/NUBRIX.!gl").c_str()), 0);
        fillVersion(*b, 77);
        ASSERT_EQ(DB_append(b.get(), 0), 0);
        ASSERT_EQ(dbf_delete(&b->QsoDbf, 2), 0);
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    writeFile(base.dir + "/MASTER.TXT", std::string(40000, 'o') + "\r\n");
    struct Case {
        const char* what;
        const char* file;
        Kind kind;
        int (*change)(const std::string& dir);
    };
    const Case cases[] = {
        {"a table made anew", "NUBRIX.qdb", Kind::Table,
         [](const std::string& d) {
             QsoTableLayout layout{};
             for (auto& f : layout.Field)
                 f.Width = 9;
             return dbf_create((d + "/NUBRIX.qdb").c_str(), &layout);
         }},
        {"a table packed", "NUBRIX.qdb", Kind::Table,
         [](const std::string& d) {
             DbfHandle h{};
             int rc = dbf_open((d + "/NUBRIX.qdb").c_str(), &h);
             if (rc == 0)
                 rc = dbf_packwk(&h, nullptr, 0);
             dbf_close(&h);
             return rc;
         }},
        {"a log emptied", "NUBRIX.qdb", Kind::Table,
         [](const std::string& d) {
             auto b = std::make_unique<LogBlock>();
             int rc = NubrixOpen(nullptr, b.get(), (d + "/NUBRIX.MST").c_str(), 0);
             if (rc == 0)
                 rc = ZVK_zap(b.get());
             NubrixClose(b.get(), 0);
             return rc;
         }},
        {"a table put in place of another", "NUBRIX.qdb", Kind::Table,
         [](const std::string& d) {
             QsoTableLayout layout{};
             for (auto& f : layout.Field)
                 f.Width = 9;
             const std::string made = d + "/NUBRIX.$bk";
             int rc = dbf_create(made.c_str(), &layout);
             DbfHandle h{};
             if (rc == 0)
                 rc = dbf_open(made.c_str(), &h);
             const char rec[] = "JA1NEW";
             if (rc == 0)
                 rc = dbf_write2(&h, 1, rec, 1, 6);
             dbf_close(&h);
             return rc != 0 ? rc : dbf_replace(made.c_str(), (d + "/NUBRIX.qdb").c_str(), (d + "/NUBRIX.$db").c_str());
         }},
        {"a table sorted", "NUBRIX.qdb", Kind::Table,
         [](const std::string& d) { return DateTimeSort((d + "/NUBRIX.qdb").c_str(), 1, kBaseRecords + 1); }},
        {"a work index made again", "NUBRIX.!gl", Kind::Index,
         [](const std::string& d) {
             return MakeIndex((d + "/NUBRIX.qdb").c_str(), "GL", (d + "/NUBRIX.!gl").c_str());
         }},
        {"a text file written over an old one", "MASTER.TXT", Kind::Text,
         [](const std::string& d) {
             const int h = T_Create((d + "/MASTER.TXT").c_str());
             if (h < 2)
                 return 1;
             int rc = 0;
             for (int i = 0; i < 3000 && rc == 0; ++i)
                 rc = T_Puts(("100" + std::to_string(i) + " new line").c_str(), h);
             return T_Close(h) != 0 ? 1 : rc;
         }},
    };
    for (const auto& c : cases) {
        const std::string old = masked(readFile(base.dir + "/" + c.file), c.kind);
        // Uncut: how many calls the change makes, and what it leaves.
        std::string d = freshCopy(base);
        long calls = 0;
        {
            PowerCutIo io(d, 1, -1);
            UseIo use(&io);
            ASSERT_EQ(c.change(d), 0) << c.what;
            calls = io.calls();
        }
        const std::string now = masked(readFile(d + "/" + c.file), c.kind);
        fs::remove_all(d);
        ASSERT_NE(now, old) << c.what;
        for (long cutAt = 1; cutAt <= calls + 1; ++cutAt) {
            for (std::uint32_t seed = 1; seed <= 4; ++seed) {
                d = freshCopy(base);
                {
                    PowerCutIo io(d, seed, cutAt);
                    UseIo use(&io);
                    c.change(d);
                    io.cutNow();
                    io.writeAfterCut();
                }
                const std::string got = masked(readFile(d + "/" + c.file), c.kind);
                fs::remove_all(d);
                if (cutAt > calls) {
                    EXPECT_EQ(got == now, true) << c.what << ": a cut after it was done brings back "
                                                 << (got == old ? "the old file" : "a damaged file");
                } else {
                    EXPECT_TRUE(got == old || got == now)
                        << c.what << ": a cut at call " << cutAt << " of " << calls << " (seed " << seed
                        << ") leaves a damaged file of " << got.size() << " bytes";
                }
            }
        }
    }
}

// A sort of a log a stop left with an acknowledged mark only in its journal
// (the record itself as it was): the sort redoes the journal first, so the
// mark travels with its record, and a cut anywhere in the sort keeps it.
TEST(EnginePowerCut, ASortRedoesThePendingJournalFirst)
{
    const BaseLog base;
    const std::string qdb = base.dir + "/NUBRIX.qdb";
    const std::string before = readFile(qdb);
    ASSERT_TRUE(leaveOnlyInTheJournal(base, [](LogBlock& b) { return QSL_Rcv(&b, 5, 'Q') == 0; }));
    const std::string marked = before.substr(kHdrLen + 4 * kRecLen, 21); // record 5's callsign, as a key

    // Record 5's mark, wherever record 5 went; every record there once.
    auto check = [&](const std::string& d) -> std::string {
        auto b = std::make_unique<LogBlock>();
        if (NubrixOpen(nullptr, b.get(), (d + "/NUBRIX.MST").c_str(), 0) != 0)
            return "the log does not open";
        std::string found;
        int sameVersion = 0;
        for (int n = 1; n <= b->RecordCount(); ++n) {
            const std::string raw = rawOf(*b, n);
            if (raw.substr(0, 21) == marked && raw.substr(44, 40) == before.substr(kHdrLen + 4 * kRecLen + 44, 40)) {
                ++sameVersion;
                found = raw;
            }
        }
        const int count = b->RecordCount();
        NubrixClose(b.get(), 0);
        if (count != kBaseRecords || sameVersion != 1)
            return "count " + std::to_string(count) + ", record 5 found " + std::to_string(sameVersion) + " times";
        return found[41] == 'Q' ? "" : "the mark is lost";
    };
    long calls = 0;
    {
        const std::string d = freshCopy(base);
        {
            PowerCutIo io(d, 1, -1);
            UseIo use(&io);
            ASSERT_EQ(DateTimeSort((d + "/NUBRIX.qdb").c_str(), 1, kBaseRecords), 0);
            calls = io.calls();
        }
        EXPECT_EQ(check(d), "");
        fs::remove_all(d);
    }
    for (long cutAt = 1; cutAt <= calls; ++cutAt) {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            const std::string d = freshCopy(base);
            {
                PowerCutIo io(d, seed, cutAt);
                UseIo use(&io);
                DateTimeSort((d + "/NUBRIX.qdb").c_str(), 1, kBaseRecords);
                io.cutNow();
                io.writeAfterCut();
            }
            EXPECT_EQ(check(d), "") << "a cut at call " << cutAt << " of " << calls << " (seed " << seed << ")";
            fs::remove_all(d);
        }
    }
}

// ---- A batch far longer than the journal ---------------------------------------------

namespace {

// Version v of a whole record (after its deletion byte), written to record
// 1 + v % kBaseRecords: the version number in the callsign and the remarks.
std::string batchVersion(const std::string& base, long v)
{
    std::string r = base.substr(1);
    const std::string tag = "V" + std::to_string(v) + "#";
    r.replace(0, tag.size(), tag);
    r.replace(r.size() - 60, tag.size(), tag);
    return r;
}

// The version a record holds (-1 = the base one, -2 = none of them).
long versionOf(const std::string& raw, const std::string& base)
{
    if (raw == base)
        return -1;
    if (raw.size() < 2 || raw[1] != 'V')
        return -2;
    const long v = std::atol(raw.c_str() + 2);
    return raw.substr(1) == batchVersion(base, v) ? v : -2;
}

} // namespace

TEST(EnginePowerCut, ALongBatchKeepsTheJournalShortAndEveryRecordWhole)
{
    const BaseLog base;
    const std::string qdb = base.dir + "/NUBRIX.qdb";
    std::vector<std::string> bases;
    {
        const std::string f = readFile(qdb);
        for (int n = 1; n <= kBaseRecords; ++n)
            bases.push_back(f.substr(kHdrLen + std::size_t(n - 1) * kRecLen, kRecLen));
    }
    // A batch of this many MiB of journal entries: the journal never holds
    // more than a few MiB, and the end makes every last version durable.
    const long mib = envNumber("NUBRIX_LONG_BATCH_MIB", 32);
    const long writes = mib * (1 << 20) / (32 + kRecLen - 1);
    {
        const std::string d = freshCopy(base);
        DbfHandle h{};
        ASSERT_EQ(dbf_open((d + "/NUBRIX.qdb").c_str(), &h), 0);
        ASSERT_EQ(dbf_write_batch_begin(&h), 0);
        std::uintmax_t most = 0;
        for (long v = 0; v < writes; ++v) {
            const std::string r = batchVersion(bases[std::size_t(v % kBaseRecords)], v);
            ASSERT_EQ(dbf_write2(&h, int(1 + v % kBaseRecords), r.data(), 1, kRecLen - 1), 0);
            if (v % 4096 == 0) {
                std::error_code ec;
                most = std::max(most, fs::file_size(d + "/NUBRIX.qdb-j", ec));
            }
        }
        ASSERT_EQ(dbf_write_batch_end(&h), 0);
        EXPECT_LE(most, std::uintmax_t(16) << 20) << "the journal of a " << mib << " MiB batch";
        // As a stop now would leave it: the records as the batch left them.
        const std::string f = readFile(d + "/NUBRIX.qdb");
        for (int n = 1; n <= kBaseRecords; ++n)
            EXPECT_EQ(versionOf(f.substr(kHdrLen + std::size_t(n - 1) * kRecLen, kRecLen), bases[std::size_t(n - 1)]),
                      writes - kBaseRecords +
                          (n - 1 - (writes - kBaseRecords) % kBaseRecords + kBaseRecords) % kBaseRecords)
                << "record " << n;
        dbf_close(&h);
        fs::remove_all(d);
    }
    // Cut at random moments of a shorter one: every record is whole, the
    // base or a version written to it, and the log opens.
    const long cutWrites = envNumber("NUBRIX_LONG_BATCH_CUT_WRITES", 50000);
    const long rounds = envNumber("NUBRIX_LONG_BATCH_ROUNDS", 6);
    std::mt19937 rng(7);
    for (long round = 0; round < rounds; ++round) {
        const std::string d = freshCopy(base);
        long issued = 0;
        bool ended = false;
        {
            // A write costs the layer about one call: half the rounds end the batch.
            PowerCutIo io(d, std::uint32_t(round + 1), 1 + long(rng() % std::uint32_t(cutWrites * 2)));
            UseIo use(&io);
            DbfHandle h{};
            if (dbf_open((d + "/NUBRIX.qdb").c_str(), &h) == 0 && dbf_write_batch_begin(&h) == 0) {
                for (; issued < cutWrites && !io.isCut(); ++issued) {
                    const std::string r = batchVersion(bases[std::size_t(issued % kBaseRecords)], issued);
                    dbf_write2(&h, int(1 + issued % kBaseRecords), r.data(), 1, kRecLen - 1);
                }
                ended = dbf_write_batch_end(&h) == 0 && !io.isCut();
            }
            io.cutNow();
            dbf_close(&h);
            io.writeAfterCut();
        }
        DbfHandle h{};
        ASSERT_EQ(dbf_open((d + "/NUBRIX.qdb").c_str(), &h), 0) << "round " << round;
        for (int n = 1; n <= kBaseRecords; ++n) {
            std::string raw(kRecLen, '\0');
            ASSERT_EQ(dbf_read2(&h, n, raw.data(), 0, kRecLen), 0);
            const long v = versionOf(raw, bases[std::size_t(n - 1)]);
            EXPECT_TRUE(v == -1 || (v >= 0 && v < issued && v % kBaseRecords == n - 1))
                << "round " << round << ", record " << n << " holds " << v << " after " << issued << " writes";
            if (ended) {
                EXPECT_GE(v, issued - kBaseRecords) << "round " << round << ": the batch ended, record " << n;
            }
        }
        dbf_close(&h);
        fs::remove_all(d);
    }
}

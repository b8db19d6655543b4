// Tools that rewrite the log killed at every rename and sync of their run,
// and run out of file space: the log is the old one or the new one, whole,
// and what the cut run left goes at the next start.
#include "engine/FileIo.h"
#include "tests/maintenance/KillAtIo.h"
#include "maintenance/FieldWidthRules.h"
#include "maintenance/ImportRules.h"
#include "maintenance/ImportRun.h"
#include "maintenance/ReplaceRules.h"
#include "tests/maintenance/MaintenanceFixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace maintenancetest {
namespace {

namespace fs = std::filesystem;

// Runs a tool that rewrites the log in a forked child, then opens the log as the next start would
// and checks that it is whole. killEverywhere kills the child one step later each round until a
// run finishes, using inChild for the run and nextStart for the look afterwards. The parent keeps
// its own log closed while a child works. SaveOld must come first, because restoreOld rebuilds the
// folder from the saved bytes. The last test limits the file size instead of killing.
class ToolKillTest : public LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // looked for here before the log is used.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(append("JA1OLD", "24/05/06", "09:05J"), 0);
        ASSERT_EQ(append("JA2OLD", "24/05/06", "09:06J"), 0);
        ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    }
    std::string qdb() const { return dir + "/NUBRIX.qdb"; }
    std::string mst() const { return dir + "/NUBRIX.MST"; }
    // Runs work in a child on the log (opened there); the child's wait status.
    int inChild(const std::function<bool(LogBlock&)>& work, int killAt, rlim_t fileLimit = RLIM_INFINITY)
    {
        // The child exits with 0 when work succeeds, 1 when it returns false and 3 when the log
        // does not open. The raw wait status goes back, so callers can tell a kill from an exit.
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (fileLimit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit r{fileLimit, fileLimit};
                ::setrlimit(RLIMIT_FSIZE, &r);
            }
            // Set after the fork, so the parent keeps its ordinary file access, and before the
            // open, so the engine uses it from the start.
            static KillAtIo io(killAt);
            engine::setFileIo(&io);
            static LogBlock b;
            std::memset(&b, 0, sizeof b);
            if (NubrixOpen(nullptr, &b, dataPath.c_str(), 33) != 0)
                ::_exit(3);
            ::_exit(work(b) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    // The log as the next start finds it: leftovers removed, then opened.
    struct Seen {
        std::vector<std::string> calls;
        int masterCount = 0;
        std::uint8_t nameWidth = 0;
    };
    Seen nextStart()
    {
        // The folder is looked at right after the cleanup and before the open, while it holds just
        // what the cleanup left.
        RemoveToolLeftovers(qdb(), mst());
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            // The old data a finished width change keeps stays.
            EXPECT_TRUE(name == "NUBRIX.$db" ||
                        (name.find('$') == std::string::npos && name.find("~restore") == std::string::npos))
                << name;
        }
        Seen s;
        std::memset(block.get(), 0, sizeof(LogBlock));
        EXPECT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 33), 0);
        auto q = std::make_unique<QsoRecord>();
        for (int n = 1; n <= block->RecordCount(); ++n) {
            EXPECT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
            s.calls.push_back(enginetest::trim(q->Call));
        }
        s.masterCount = block->MasterDbf.RecordCount;
        s.nameWidth = block->Qso.FieldWidth[VName];
        // Left closed, so the caller may put files back or fork the next child.
        EXPECT_EQ(NubrixClose(block.get(), 5), 0);
        return s;
    }
    // Kills the run at every step it takes, then lets it finish; check sees each outcome.
    void killEverywhere(const std::function<bool(LogBlock&)>& work, const std::function<void(const Seen&, bool)>& check)
    {
        // A run with 5 steps is killed in rounds 1 to 5 and finishes in round 6, where killAt lies
        // past its last step. That round is checked as finished and ends the loop.
        int killAt = 1;
        for (; killAt < 200; ++killAt) {
            SCOPED_TRACE(killAt);
            const int status = inChild(work, killAt);
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            // A tool that reports failure without being killed ends the test here, since an
            // unchanged log would otherwise pass as the old one.
            ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
            check(nextStart(), !killed);
            if (!killed)
                break;
            if (HasFailure())
                return;
            // Back to the old log for the next round.
            restoreOld();
        }
        EXPECT_GT(killAt, 3) << "the run syncs and renames";
    }
    void SaveOld()
    {
        oldQdb_ = enginetest::readFile(qdb());
        oldMst_ = enginetest::readFile(mst());
    }
    void restoreOld()
    {
        // Clears the kept NUBRIX.$db too, so no round can lean on a file from an earlier one.
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove(e.path());
        enginetest::writeFile(qdb(), oldQdb_);
        enginetest::writeFile(mst(), oldMst_);
    }
    std::string oldQdb_, oldMst_;
};

bool importThree(LogBlock& log, bool over)
{
    // The order is Begin, one Append for each record, then Commit. With over the three records
    // replace the old ones; without it they follow them. A false return becomes exit code 1, which
    // killEverywhere takes as a failure.
    QsoImportTarget target(log);
    std::string error;
    if (!target.Begin(over, &error))
        return false;
    for (const char* call : {"JA3NEW", "JA4NEW", "JA5NEW"}) {
        ImportedQso q;
        q.Items = {call, "24/05/07", "10:00J", "599", "599", "7.025", "CW", "1001", "", "", "", "", "", ""};
        FillQso(target.Record(), q);
        if (!target.Append(0, &error))
            return false;
    }
    return target.Commit(&error);
}

TEST_F(ToolKillTest, QsoImportKilledAtEveryStepLeavesTheOldOrTheNewLog)
{
    SaveOld();
    const std::vector<std::string> old = {"JA1OLD", "JA2OLD"};
    const std::vector<std::string> merged = {"JA1OLD", "JA2OLD", "JA3NEW", "JA4NEW", "JA5NEW"};
    const std::vector<std::string> replaced = {"JA3NEW", "JA4NEW", "JA5NEW"};
    for (bool over : {false, true}) {
        SCOPED_TRACE(over);
        // A kill may fall before or after the new log is put in place, so both are accepted then;
        // a finished run must show the new one.
        killEverywhere([over](LogBlock& b) { return importThree(b, over); },
                       [&](const Seen& s, bool finished) {
                           if (finished)
                               EXPECT_EQ(s.calls, over ? replaced : merged);
                           else
                               EXPECT_TRUE(s.calls == old || s.calls == (over ? replaced : merged));
                       });
        // The finished round leaves the new log behind, and the next pass must start from the old
        // one.
        restoreOld();
    }
}

TEST_F(ToolKillTest, MasterImportKilledAtEveryStepLeavesTheOldOrTheNewMaster)
{
    SaveOld();
    const int before = nextStart().masterCount;
    restoreOld();
    const auto work = [](LogBlock& log) {
        MasterImportTarget target(log);
        std::string error;
        if (!target.Begin(false, &error))
            return false;
        // The line is blank-filled so that the class can stand in column 40. Two records are
        // written, so a count of before + 1 would mean a half-done import.
        for (const char* code : {"1302", "1303"}) {
            std::string line(45, ' ');
            line.replace(0, 4, code);
            line[40] = '4';
            if (!target.Write(ParseMasterLine(line).Record, &error))
                return false;
        }
        return target.Commit(&error);
    };
    killEverywhere(work, [&](const Seen& s, bool finished) {
        EXPECT_EQ(s.calls.size(), 2u);
        if (finished)
            EXPECT_EQ(s.masterCount, before + 2);
        else
            EXPECT_TRUE(s.masterCount == before || s.masterCount == before + 2) << s.masterCount;
    });
}

TEST_F(ToolKillTest, WidthChangeKilledAtEveryStepKeepsEveryQso)
{
    SaveOld();
    const auto work = [](LogBlock& log) {
        // The fifth width is the name's and grows from 12 to 40, which lets nameWidth tell the two
        // logs apart.
        const std::array<std::uint8_t, 8> widths = {3, 3, 7, 4, 40, 28, 54, 54};
        std::string error;
        return ConvertWidths(log, widths, false, &error);
    };
    killEverywhere(work, [&](const Seen& s, bool finished) {
        EXPECT_EQ(s.calls, (std::vector<std::string>{"JA1OLD", "JA2OLD"}));
        if (finished)
            EXPECT_EQ(s.nameWidth, 40);
        else
            EXPECT_TRUE(s.nameWidth == 12 || s.nameWidth == 40) << int(s.nameWidth);
    });
}

TEST_F(ToolKillTest, BulkReplaceKilledAtEveryStepChangesAllOrNone)
{
    SaveOld();
    const auto work = [](LogBlock& log) {
        // Field 4: Name, both records.
        const FieldSlice slice = ReplaceSlice(log.Qso, 4);
        // The changes are made by hand instead of by PlanReplace, so the new text is padded here
        // to the slice's width: Jiro and eight blanks for a width of 12.
        std::vector<ReplaceChange> changes;
        for (int n : {1, 2})
            changes.push_back({n, "", cp932::padRight("Jiro", std::size_t(slice.Width))});
        std::string error;
        return ApplyReplace(log, 4, changes, &error);
    };
    killEverywhere(work, [&](const Seen& s, bool finished) {
        EXPECT_EQ(s.calls.size(), 2u);
        std::vector<std::string> names;
        // nextStart has closed the log, so the same block can be opened again for the names, which
        // Seen does not carry.
        LogBlock& b = *block;
        std::memset(&b, 0, sizeof b);
        EXPECT_EQ(NubrixOpen(nullptr, &b, dataPath.c_str(), 33), 0);
        auto q = std::make_unique<QsoRecord>();
        for (int n = 1; n <= b.RecordCount(); ++n) {
            EXPECT_EQ(ZVK_readv(&b, n, q.get()), 0);
            names.push_back(enginetest::trim(q->Name()));
        }
        NubrixClose(&b, 5);
        // One Jiro beside one Taro matches neither list, so a run that changed a single record is
        // caught.
        const std::vector<std::string> before = {"Taro", "Taro"}, after = {"Jiro", "Jiro"};
        if (finished)
            EXPECT_EQ(names, after);
        else
            EXPECT_TRUE(names == before || names == after) << names[0] << names[1];
    });
}

TEST_F(ToolKillTest, ImportOutOfFileSpaceSaysWhyAndLeavesEveryByte)
{
    SaveOld();
    // The space runs out at the run's end, or in the middle of a long run
    // whose records are written while it goes on.
    const struct {
        int records;
        rlim_t room;
    } cases[] = {{2000, 20000}, {12000, 1500000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        const auto work = [&c](LogBlock& log) {
            QsoImportTarget target(log);
            std::string error;
            if (!target.Begin(false, &error))
                return false;
            for (int i = 0; i < c.records; ++i) {
                ImportedQso q;
                q.Items = {"JA" + std::to_string(i),
                           "24/05/07",
                           "10:00J",
                           "599",
                           "599",
                           "7.025",
                           "CW",
                           "1001",
                           "",
                           "",
                           "",
                           "",
                           "",
                           ""};
                FillQso(target.Record(), q);
                // The failure may come at an Append, when records are written during the run, or
                // at the Commit. Exit code 4 marks a failure without a reason, apart from the
                // wanted 1.
                if (!target.Append(0, &error)) {
                    if (error.empty())
                        ::_exit(4);
                    return false;
                }
            }
            if (!target.Commit(&error) && error.empty())
                ::_exit(4);
            return error.empty();
        };
        // The limit applies to a file's total size, and a merging import keeps the old records, so
        // the room is added to the old size. It gives 10 bytes a new record in the first case and
        // 125 in the second, less than a record takes. The 0 means no kill.
        const int status = inChild(work, 0, rlim_t(oldQdb_.size()) + c.room);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "the write fails, the run stops and says why";
        // Compared before nextStart, so the failing run itself must leave the log unchanged and
        // remove its temporary file.
        EXPECT_EQ(enginetest::readFile(qdb()), oldQdb_);
        EXPECT_FALSE(fs::exists(QsoImportTemp(qdb())));
        EXPECT_EQ(nextStart().calls.size(), 2u);
    }
}

} // namespace
} // namespace maintenancetest

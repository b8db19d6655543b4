// The benchmarks leave nothing behind in the temporary folder.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "EngineFixture.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Runs a built benchmark with args in a temporary folder of its own (other
// programs may write to /tmp meanwhile); what it printed, and the paths it
// left there. Skips when the benchmark is not built.
struct BenchRun {
    bool Built = false;
    int Status = -1;
    std::string Output;
    std::vector<std::string> Left;
};
BenchRun runInOwnTemp(const std::string& name, const std::string& args)
{
    BenchRun r;
    const std::string bench = std::string(NUBRIX_BUILD_DIR) + "/bench/" + name;
    if (!fs::exists(bench))
        return r;
    r.Built = true;
    char tmpl[] = "/tmp/nubrix-bench-tmp-XXXXXX";
    if (!::mkdtemp(tmpl))
        return r;
    const std::string tmp = tmpl;
    const std::string cmd = "TMPDIR=" + tmp + " NUBRIX_BENCH_QSOS=1000 " + bench + " " + args + " 2>&1";
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            r.Output.append(buf, n);
        r.Status = ::pclose(p);
    }
    for (const auto& e : fs::recursive_directory_iterator(tmp))
        r.Left.push_back(e.path().string());
    fs::remove_all(tmp);
    return r;
}

} // namespace

TEST(EngineBench, LeavesTheTemporaryFolderAsItFoundIt)
{
    // The runs that write logs and databases: bulk loads, and the opens of
    // the logs the read rows share (kept open until the program ends).
    const BenchRun r = runInOwnTemp("engine_bench", "--benchmark_filter='BulkAppend|Open'");
    if (!r.Built)
        GTEST_SKIP() << "engine_bench is not built";
    EXPECT_TRUE(WIFEXITED(r.Status) && WEXITSTATUS(r.Status) == 0) << r.Output;
    EXPECT_NE(r.Output.find("BM_OpenUnclean_Engine"), std::string::npos) << r.Output;
    EXPECT_TRUE(r.Left.empty()) << r.Left.size() << " left, the first " << r.Left.front();
}

// The benchmarks that start Qt give it a run-time folder of their own and
// remove it: Qt's own choice (runtime-<user> in the temporary folder) would
// stay behind.
TEST(QtBenches, LeaveTheTemporaryFolderAsTheyFoundIt)
{
    for (const char* name : {"save_bench", "ft8_bench", "grid_bench", "input_bench", "input_commands_bench",
                             "menu_bench", "settings_dialogs_bench", "qsl_bench", "qsl_tools_bench", "loglist_bench",
                             "lookup_bench", "master_bench", "http_bench", "backup_bench", "cat_bench"}) {
        const BenchRun r = runInOwnTemp(name, "--benchmark_filter='^$'");
        if (!r.Built)
            continue;
        EXPECT_TRUE(WIFEXITED(r.Status) && WEXITSTATUS(r.Status) == 0) << name << ": " << r.Output;
        EXPECT_TRUE(r.Left.empty()) << name << ": " << r.Left.size() << " left, the first " << r.Left.front();
    }
}

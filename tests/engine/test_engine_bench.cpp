// The engine benchmark leaves nothing behind in the temporary folder.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "EngineFixture.h"

using namespace enginetest;
namespace fs = std::filesystem;

TEST(EngineBench, LeavesTheTemporaryFolderAsItFoundIt)
{
    const std::string bench = std::string(NUBRIX_BUILD_DIR) + "/bench/engine_bench";
    if (!fs::exists(bench))
        GTEST_SKIP() << bench << " is not built";
    // A temporary folder of its own: other programs may write to /tmp meanwhile.
    char tmpl[] = "/tmp/nubrix-bench-tmp-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string tmp = tmpl;
    // The runs that write logs and databases: bulk loads, and the opens of
    // the logs the read rows share (kept open until the program ends).
    const std::string cmd = "TMPDIR=" + tmp + " NUBRIX_BENCH_QSOS=1000 " + bench +
                            " --benchmark_filter='BulkAppend|Open' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int st = ::pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
    EXPECT_NE(out.find("BM_OpenUnclean_Engine"), std::string::npos) << out;
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(tmp))
        left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
    fs::remove_all(tmp);
}

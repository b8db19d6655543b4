// The fuzz target's seeds: they reach the journal replay, and the target runs
// every one of them inside its own folder (the target is built in here).
#include <filesystem>

#include "EngineFixture.h"
#include "engine/fuzz_open.cpp"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

const std::string kSeeds = std::string(NUBRIX_TEST_DATA) + "/../engine/fuzz_seeds";

std::vector<std::pair<std::string, std::string>> seeds()
{
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& e : fs::directory_iterator(kSeeds))
        all.emplace_back(e.path().filename().string(), readFile(e.path().string()));
    std::sort(all.begin(), all.end());
    return all;
}

} // namespace

TEST_F(EngineTest, FuzzSeedsWithAJournalAreReplayedOnlyIntoTheirTable)
{
    struct Case {
        const char* seed;
        const char* record2;   // callsign of record 2 after the open
        char mark3;            // received mark of record 3
    };
    const Case cases[] = {
        {"journal-redo.bin", "JR9ZZZ", 'Q'},
        {"journal-done.bin", "JR9ZZZ", 'Q'},
        {"journal-other-table.bin", "JA1AAB", ' '},
    };
    const std::string t = dir + "/seed.qdb";
    for (const auto& c : cases) {
        const std::string s = readFile(kSeeds + "/" + c.seed);
        ASSERT_GT(s.size(), 3u) << c.seed;
        ASSERT_EQ(s[0], 3) << c.seed;
        const std::size_t n = std::uint8_t(s[1]) | std::uint8_t(s[2]) << 8;
        writeFile(t, s.substr(3, n));
        writeFile(t + "-j", s.substr(3 + n));
        DbfHandle h{};
        ASSERT_EQ(dbf_open(t.c_str(), &h), 0) << c.seed;
        char call[7] = {}, mark = 0;
        EXPECT_EQ(dbf_read2(&h, 2, call, 1, 6), 0);
        EXPECT_EQ(dbf_read2(&h, 3, &mark, 41, 1), 0);
        EXPECT_STREQ(call, c.record2) << c.seed;
        EXPECT_EQ(mark, c.mark3) << c.seed;
        dbf_close(&h);
    }
}

TEST(EngineFuzz, TheTargetRunsEverySeedInItsOwnFolder)
{
    const auto all = seeds();
    ASSERT_GE(all.size(), 5u);
    for (const auto& [name, bytes] : all)
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0) << name;
    // A work index naming a table outside the folder: the target would stop
    // at once if the engine opened it.
    std::string work = all.front().second;   // the callsign index seed, choice byte 0
    ASSERT_EQ(work[0], 0);
    const std::string outside = "/etc/hostname";
    const std::uint32_t len = std::uint32_t(outside.size());
    std::uint32_t oldLen;
    std::memcpy(&oldLen, &work[1 + 28], 4);
    work = work.substr(0, 1 + 28) + std::string(reinterpret_cast<const char*>(&len), 4) + outside +
           work.substr(1 + 32 + oldLen);
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(work.data()), work.size()), 0);
    EXPECT_EQ(engine::setFileIo(nullptr), nullptr) << "the target puts the plain layer back";
}

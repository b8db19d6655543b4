// The UDP fuzz target's seeds: each reaches the part of the parser it is
// named for, and the target's checks pass on every one.
#define NUBRIX_FUZZ_SEEDS_ONLY
#include "ft8/fuzz_udp.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

using namespace nubrix;

TEST(Ft8Fuzz, SeedsReachTheirTypesAndPassTheTargetsChecks)
{
    // -1: refused.
    const std::map<std::string, int> want = {
        {"heartbeat.bin", 0},         {"status.bin", 1},      {"decode-wsjtx.bin", 2},
        {"decode-jtdx-rig.bin", 2},   {"decode-long.bin", 2}, {"decode-null-message.bin", 2},
        {"decode-old-client.bin", 2}, {"clear.bin", 3},       {"reply.bin", 4},
        {"qso-logged.bin", 5},        {"decode-cut.bin", -1}, {"garbage.bin", -1},
    };
    std::map<std::string, int> got;
    for (const auto& f : std::filesystem::directory_iterator(NUBRIX_TEST_DATA "/../ft8/udp_fuzz_seeds")) {
        std::ifstream in(f.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const auto m = ParseWsjtx(bytes);
        got[f.path().filename().string()] = m ? static_cast<int>(m->header.type) : -1;
        EXPECT_EQ(CheckWsjtxDatagram(bytes), "") << f.path().filename();
    }
    EXPECT_EQ(got, want);
}

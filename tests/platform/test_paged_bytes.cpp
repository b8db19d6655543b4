// Paged bytes and lines: contents kept and new bytes zero across growth from
// small pages to huge ones and between huge mappings; lines read back whole;
// chunks taken from one arena by several threads.
#include "platform/PagedBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace nubrix;

TEST(PagedBytes, GrowthKeepsTheBytesAndZeroFillsTheRest)
{
    PagedBytes b;
    std::size_t filled = 0;
    // Steps that cross 64 KiB, 2 MiB and 4 MiB, one of them in a single call.
    for (const std::size_t step : {std::size_t(5000), std::size_t(70000), std::size_t(3) << 20, std::size_t(10) << 20,
                                   std::size_t(5)}) {
        char* at = b.Extend(step);
        ASSERT_EQ(at, b.data() + filled);
        for (std::size_t i = 0; i < step; i += 4093)
            ASSERT_EQ(at[i], 0) << filled + i;
        ASSERT_EQ(at[step - 1], 0);
        for (std::size_t i = 0; i < step; ++i)
            at[i] = char(1 + (filled + i) * 7 % 251);
        filled += step;
        ASSERT_EQ(b.size(), filled);
        for (std::size_t i = 0; i < filled; i += 997)
            ASSERT_EQ(b.data()[i], char(1 + i * 7 % 251)) << i;
    }
    PagedBytes moved(std::move(b));
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(moved.size(), filled);
    EXPECT_EQ(moved.data()[filled - 1], char(1 + (filled - 1) * 7 % 251));
}

TEST(PagedLines, LinesReadBackWholeAcrossGrowth)
{
    const auto line = [](std::size_t i) { return std::string(i % 53, char('a' + i % 26)) + std::to_string(i); };
    PagedLines lines;
    EXPECT_TRUE(lines.empty());
    lines.push_back("");
    lines.Add({"one ", "", "line", " of pieces"});
    constexpr std::size_t kMany = 200000; // some 6 MB of text
    // Two lines of three come in runs of lines, which cross the text's
    // growth; an empty run adds nothing.
    std::string run;
    std::vector<std::uint32_t> ends;
    for (std::size_t i = 0; i < kMany; ++i) {
        if (i % 3 == 0) {
            lines.AddLines(run, ends.data(), ends.size());
            run.clear();
            ends.clear();
            lines.push_back(line(i));
        } else {
            run += line(i);
            ends.push_back(std::uint32_t(run.size()));
        }
    }
    lines.AddLines(run, ends.data(), ends.size());
    lines.AddLines({}, nullptr, 0);
    ASSERT_EQ(lines.size(), kMany + 2);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "one line of pieces");
    std::size_t i = 0;
    for (const std::string_view l : lines) {
        if (i >= 2) {
            ASSERT_EQ(l, line(i - 2)) << i;
        }
        ++i;
    }
    EXPECT_EQ(i, lines.size());
}

// Threads taking chunks of any size at once each get zero-filled room of
// their own, at least what they asked for, that no other chunk overlaps and
// that stays put while later chunks are taken.
TEST(ChunkArena, ThreadsGetRoomOfTheirOwn)
{
    ChunkArena arena;
    struct Taken {
        char* At;
        std::size_t Size;
    };
    constexpr int kThreads = 4;
    std::vector<Taken> taken[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Small ones, ones past the first small-page mapping, and one
            // larger than a whole later mapping.
            for (const std::size_t n : {std::size_t(1), std::size_t(9), std::size_t(64) << 10,
                                        (std::size_t(64) << 10) + 1, std::size_t(300) << 10,
                                        std::size_t(t == 1 ? 20 : 1) << 20, std::size_t(100)}) {
                std::size_t got = 0;
                char* at = arena.Take(n, got);
                EXPECT_GE(got, n);
                EXPECT_EQ(*std::max_element(at, at + got), 0);
                std::fill(at, at + got, char(t + 1));
                taken[t].push_back({at, got});
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::vector<Taken> all;
    for (int t = 0; t < kThreads; ++t) {
        for (const Taken& c : taken[t])
            EXPECT_EQ(std::count(c.At, c.At + c.Size, char(t + 1)), std::ptrdiff_t(c.Size)) << t;
        all.insert(all.end(), taken[t].begin(), taken[t].end());
    }
    std::sort(all.begin(), all.end(), [](const Taken& a, const Taken& b) { return a.At < b.At; });
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_LE(all[i - 1].At + all[i - 1].Size, all[i].At);
}

} // namespace

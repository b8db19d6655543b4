// Paged bytes and lines: contents kept and new bytes zero across growth from
// small pages to huge ones and between huge mappings; lines read back whole.
#include "platform/PagedBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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
    for (std::size_t i = 0; i < kMany; ++i)
        lines.push_back(line(i));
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

} // namespace

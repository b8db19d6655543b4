// The log's callsign keys read by block: the keys holding a text and the
// distinct keys, checked against each record's key read on its own.
#include "core/CallKeys.h"
#include "engine/EngineFixture.h"
#include "engine/Nubrix50.h"

#include <algorithm>
#include <set>

using namespace nubrix;

namespace {

constexpr int kRecords = 17000; // two blocks of keys, the second short

class CallKeysTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const char* calls[] = {"JA1ABC", "JA1ABC/1", "7K1ABCDEFGHIJKLMNO", "JH3XYZ", "8J1ABC", "JA1ABCDEFGHIJKLMXX"};
        ASSERT_EQ(dbf_write_batch_begin(&block->QsoDbf), 0);
        for (int i = 0; i < kRecords; ++i) {
            enginetest::fillQso(*block, i % 7 == 6 ? "JR" + std::to_string(i % 10) + "Q" + std::to_string(i) : calls[i % 7],
                                "24/05/01", "12:00J");
            ASSERT_EQ(DB_append(block.get(), 0), 0);
        }
        ASSERT_EQ(dbf_write_batch_end(&block->QsoDbf), 0);
        // Keys as stored: a full 16 bytes before one that goes on with
        // its text, the same across the blocks' edge, and bytes after a NUL.
        const std::pair<int, std::string> raw[] = {
            {100, "JA1ABCDEFGHIJKLM"}, {101, "NOP1AB          "}, {16384, "JE1ABCDEFGHIJKLM"},
            {16385, "NOQ2AB          "}, {500, std::string("JR2NUL\0XYZ      ", 16)}, {501, "JR2NUL          "},
            {kRecords, "JA1LAST         "}};
        for (const auto& [n, key] : raw)
            ASSERT_EQ(dbf_write2(&block->QsoDbf, n, key.data(), 1, 16), 0);
        ASSERT_EQ(dbf_delete(&block->QsoDbf, 7), 0); // deleted records keep their keys
    }
    std::string stored(int n)
    {
        char key[16];
        EXPECT_EQ(dbf_read2(&block->QsoDbf, n, key, 1, 16), 0);
        return std::string(key, 16);
    }
    // Up to a NUL, trailing blanks cut.
    static std::string trimmed(std::string s)
    {
        s = s.substr(0, s.find('\0'));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

} // namespace

TEST_F(CallKeysTest, KeysHoldingATextAreThoseOfEachRecord)
{
    ASSERT_EQ(block->RecordCount(), kRecords);
    for (const std::string text : {"ABC", "M", "MN", "MNO", "JKLMNOQ", "  ", "XYZ", "JA1LAST", "Q16999",
                                   "0123456789ABCDEFG", ""}) {
        std::vector<int> expected;
        for (int n = 1; n <= kRecords; ++n)
            if (stored(n).find(text) != std::string::npos)
                expected.push_back(n);
        std::vector<int> got;
        bool cut = true;
        ForEachCallKeyHolding(*block, text, [&](std::string_view key, int n) {
            got.push_back(n);
            cut = cut && key == trimmed(stored(n));
        });
        EXPECT_EQ(got, expected) << "\"" << text << "\"";
        EXPECT_TRUE(cut) << text;
    }
}

TEST_F(CallKeysTest, DistinctKeysComeOnceEach)
{
    std::set<std::string> expected;
    for (int n = 1; n <= kRecords; ++n)
        expected.insert(trimmed(stored(n)));
    std::vector<int> between;
    std::vector<std::string> got = DistinctCallKeys(*block, [&](int done) { between.push_back(done); });
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(std::count(got.begin(), got.end(), "JR2NUL"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "JA1ABCDEFGHIJKLM"), 1);
    EXPECT_EQ(between, (std::vector<int>{16384, kRecords}));
}

TEST_F(CallKeysTest, AnEmptyLogHasNoKeys)
{
    ASSERT_EQ(ZVK_zap(block.get()), 0);
    int calls = 0;
    ForEachCallKeyHolding(*block, "", [&](std::string_view, int) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(DistinctCallKeys(*block).empty());
}

// The data commands' rules: ranges, the install text, the position keys and
// the text search inside a record.
#include "core/MainCommandRules.h"
#include "core/Helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace nubrix;

TEST(MainCommandRules, SortAndDeleteRanges)
{
    // A sort needs two different ends, while a delete takes a single record such as "5-5". Both
    // refuse a start of 0, a reversed range and a missing or non-numeric end, and both accept
    // blanks around the numbers. Numbers too big for an int stop at 2147483647, which makes both
    // ends of the last case equal, so the sort refuses it.
    const struct {
        const char* text;
        std::optional<RecordRange> sort, remove;
    } cases[] = {
        {"1-10", RecordRange{1, 10}, RecordRange{1, 10}},
        {"5-5", std::nullopt, RecordRange{5, 5}},
        {"0-10", std::nullopt, std::nullopt},
        {"10-99999", RecordRange{10, 99999}, RecordRange{10, 99999}},
        {"10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"9-3", std::nullopt, std::nullopt},
        {" 3 - 7 ", RecordRange{3, 7}, RecordRange{3, 7}},
        {"-7", std::nullopt, std::nullopt},
        {"3-", std::nullopt, std::nullopt},
        {"3-x", std::nullopt, std::nullopt},
        {"99999999999-99999999999", std::nullopt, RecordRange{2147483647, 2147483647}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSortRange(c.text), c.sort);
        EXPECT_EQ(ParseDeleteRange(c.text), c.remove);
    }
}

TEST(MainCommandRules, RangesEndAtTheLastRecord)
{
    // The end is lowered to the last record, the start never is. A start behind the last record,
    // or an empty log, gives no range.
    EXPECT_EQ(ClampRange({10, 99999}, 50), (RecordRange{10, 50}));
    EXPECT_EQ(ClampRange({3, 7}, 50), (RecordRange{3, 7}));
    EXPECT_EQ(ClampRange({50, 60}, 50), (RecordRange{50, 50}));
    EXPECT_EQ(ClampRange({51, 60}, 50), std::nullopt);
    EXPECT_EQ(ClampRange({1, 5}, 0), std::nullopt);
}

TEST(MainCommandRules, InstallCallsigns)
{
    // The callsign becomes the last part of a path in InstallerCopyArgument, so slashes,
    // backslashes and dots are refused. The two-byte case is a double-byte character whose second
    // byte is a plain 'A': its first byte has to be refused too.
    const struct {
        const char* call;
        bool ok;
    } cases[] = {{"JA1XYZ", true}, {"JA1-XYZ", true},  {"JA1_XYZ", true}, {"JA1 XYZ", true},   {"JA1XYZ/3", false},
                 {"", false},      {"JA1.XYZ", false}, {"..", false},     {"\x83\x41", false}, {"JA1XYZ\\", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(ValidInstallCallsign(c.call), c.ok);
    }
    // A folder with or without its final slash gives the same path. The double slash is the
    // separator followed by the root of the absolute path.
    EXPECT_EQ(InstallerCopyArgument("JA1XYZ", "Nubrixw", "/home/op/"), "JA1XYZ/Nubrixw//home/op/JA1XYZ");
    EXPECT_EQ(InstallerCopyArgument("JA1 XYZ", "Nubrixw", "/home/op"), "JA1 XYZ/Nubrixw//home/op/JA1 XYZ");
}

TEST(MainCommandRules, PositionKeysOfEveryWindow)
{
    const auto& keys = WindowPositionKeys();
    // The sum is written as its four groups, so a key added to one of them has to be counted here
    // too.
    EXPECT_EQ(keys.size(), 8u + 15u + 4u + 8u);
    // All three parts have to match: the flag, the section and the key name.
    const auto has = [&](bool input, const char* section, const char* key) {
        return std::find(keys.begin(), keys.end(), StoredKey{input, section, key}) != keys.end();
    };
    EXPECT_TRUE(has(true, "A_NUBRIX", "XY"));
    EXPECT_TRUE(has(true, "H_NUBRIX", "XY"));
    EXPECT_TRUE(has(false, "Config", "RigWin"));
    EXPECT_TRUE(has(false, "Config", "JccgPos"));
    EXPECT_TRUE(has(false, "LGets", "LPos"));
    EXPECT_TRUE(has(false, "WSJT", "Window"));
    EXPECT_TRUE(has(false, "EriaWin", "XY"));
    // The main window's own placement stays.
    EXPECT_FALSE(has(false, "Config", "Main"));
}

TEST(MainCommandRules, TextFoundInTheFirstItemHoldingIt)
{
    auto record = std::make_unique<QsoRecord>();
    std::memset(record.get(), 0, sizeof *record);
    const std::uint8_t widths[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
    // The widths are set before Name() and Remarks2() are used, because those fields have no fixed
    // width. The zeroed record has none.
    ASSERT_TRUE(record->SetWidths(widths));
    std::memcpy(record->Call, "JA1ABC", 6);
    std::memcpy(record->Name(), "Taro", 4);
    std::memcpy(record->Remarks2(), "ABC net", 7);
    // "ABC" stands in the callsign and in the second remarks; the callsign comes first and wins. A
    // text found nowhere gives -1.
    EXPECT_EQ(FindTextInItems(*record, "ABC"), ItCall);
    EXPECT_EQ(FindTextInItems(*record, "net"), ItRemarks2);
    EXPECT_EQ(FindTextInItems(*record, "Taro"), ItName);
    EXPECT_EQ(FindTextInItems(*record, "nothing"), -1);
}

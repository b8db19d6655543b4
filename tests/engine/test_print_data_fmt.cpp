// The QSO items of printed texts from a log's current record: the items a
// list line uses, a cleared record, the 511-byte cut on a CP932 boundary,
// the date of printing from a fixed clock.
#include <cstring>
#include <string>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

class PrintDataFmtTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        fillQso(*block, "JA1ABC/3", "26/04/07", "09:05J", "100110", "7.026", "Rig#2 @JA1MGR");
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
        ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    }
    std::string fmt(const std::string& text)
    {
        char out[512];
        std::memset(out, 'X', sizeof out);
        EXPECT_EQ(PrintDataFmt(block.get(), out, text.c_str()), 1);
        EXPECT_LT(std::strlen(out), 512u);
        return out;
    }
};

} // namespace

TEST_F(PrintDataFmtTest, ItemsOfTheCurrentRecordAndOtherMarksCopied)
{
    std::tm fixed{};
    fixed.tm_year = 2026 - 1900, fixed.tm_mon = 11, fixed.tm_mday = 14;
    SetPrintClock(&fixed);
    const struct {
        const char* text;
        const char* want;
    } cases[] = {
        {"!cp !MD !FR", "JA1ABC/3 CW 7"},
        {"!DY-!DM-!DD !TH:!TM", "2026-04-07 09:05"},
        {"!Dy/!Dm/!Dd !Th:!Tm", "26/4/7 9:5"},
        {"!DT|!HR|!hS|!F5|!F3", "26/04/07|599|9|7.02|7"},
        {"!JC !QT !NA !GL !NO", "100110 Tokyo Taro PM95 1"},
        {"!PT", "/3"},
        {"!R1", "Rig#2 @JA1MGR"},
        {"!Nw", "26/12/14"},
        {"!!ZZ !X 100%", "!!ZZ !X 100%"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmt(c.text), c.want) << c.text;
    SetPrintClock(nullptr);
}

TEST_F(PrintDataFmtTest, AClearedRecordGivesEmptyItemsAndNullsGiveZero)
{
    std::memset(&block->Qso, 0, offsetof(QsoRecord, FieldAddr));
    block->QsoDbf.CurRecNo = 0;
    EXPECT_EQ(fmt("[!cp][!DY][!Dd][!TH][!MD][!NO][!JC]"), "[][][][][][][]");
    char out[512];
    EXPECT_EQ(PrintDataFmt(nullptr, out, "x"), 0);
    EXPECT_EQ(PrintDataFmt(block.get(), nullptr, "x"), 0);
    EXPECT_EQ(PrintDataFmt(block.get(), out, nullptr), 0);
}

TEST_F(PrintDataFmtTest, LongResultsStopAt511BytesOnACharacterBoundary)
{
    // "ア" in CP932 is two bytes; 300 of them pass 511 in the middle of one.
    std::string kana;
    for (int i = 0; i < 300; ++i)
        kana += "\x83\x41";
    EXPECT_EQ(fmt(kana).size(), 510u);
    EXPECT_EQ(fmt("x" + kana).size(), 511u);
    // An item's value that would pass the end is cut too.
    const std::string many(200, 'a');
    std::string items = many;
    for (int i = 0; i < 40; ++i)
        items += "!R1";
    EXPECT_EQ(fmt(items).size(), 511u);
}

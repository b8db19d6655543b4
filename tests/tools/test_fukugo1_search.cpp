// The compound-condition and keyword search over a real engine log.
#include <algorithm>
#include <filesystem>

#include "platform/text/Cp932.h"
#include "tests/tools/Fukugo1Fixture.h"
#include "tools/Fukugo1Search.h"

namespace {

using namespace nubrix;
using fukugo1test::Qso;

// Checks the field matchers on literal strings, then runs compound, keyword and range searches
// over a small log and compares the record numbers that come back, order included. SetUp adds six
// QSOs; records are numbered in the order they are added, so the expected lists name them by 1 to
// 6 and later additions start at 7. Requests mostly go through search(), which also requires the
// walk to end as Done. Changing a record in SetUp shifts the expectations of several tests at
// once.
TEST(Fukugo1Match, PositionalAndQsl)
{
    struct Case {
        const char* record;
        const char* condition;
        bool want;
    };
    // A blank in the condition accepts anything, '_' wants a blank and '?' wants a character. So
    // JA1ABC__ takes JA1ABC but not JA1ABC/3, whose seventh character is '/'.
    const Case positional[] = {
        {"JA1ABC", "JA1", true},      {"JA2ABC", "JA1", false},   {"JA1ABC", "JA1ABC__", true},
        {"JA1ABC/3", "JA1ABC__", false}, {"JA1ABC", "JA1 BC", true}, {"JA1ABC", "???ABC", true},
        {"JA1", "JA1???", false},     {"ja1abc", "JA1", false},   {"", "", true},
    };
    for (const Case& c : positional)
        EXPECT_EQ(PositionalFieldMatch(c.record, c.condition), c.want) << c.record << " / " << c.condition;
    // Position counts here too, but an all-blank condition matches nothing, whereas the empty
    // positional condition above does match.
    const Case qsl[] = {
        {"J* ", " *", true}, {"J  ", " *", false}, {"J  ", "  _", true}, {"J**", "  _", false},
        {"J  ", "?", true},  {"   ", "?", false},  {"J* ", "   ", false}, {"M**", "M?*", true},
    };
    for (const Case& c : qsl)
        EXPECT_EQ(QslFieldMatch(c.record, c.condition), c.want) << c.record << " / " << c.condition;
    // 0 compares by position, 1 uses a plain wildcard and 2 an escaped one. A lone star stays at
    // 0.
    EXPECT_EQ(CallMatchMode("JA1"), 0);
    EXPECT_EQ(CallMatchMode("JA1*"), 1);
    EXPECT_EQ(CallMatchMode("*"), 0);
    EXPECT_EQ(CallMatchMode("\\*/3"), 2);
}

class SearchTest : public fukugo1test::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        // The order of these calls fixes the record numbers noted at the right. Fields left out
        // take the fixture's values, which the expectations also use: Taro, CW and a date in 24/05
        // come from there.
        add({.call = "JA1ABC", .r1 = "POTA park"});                                                   // 1
        add({.call = "JA1ABCD", .date = "24/05/04", .freq = "7.010", .mode = "SSB", .qsl = "J* ",
             .code = "100101"});                                                                      // 2
        // A year of 99 has to sort as 1999, so this record falls below a lower limit of 24/01/01.
        add({.call = "JA2XYZ", .date = "99/12/31", .freq = "14.050", .name = "Hanako", .code = "2001"}); // 3
        add({.call = "W1AW", .date = "23/01/01", .freq = "14.074", .mode = "FT8", .qsl = "M**",
             .flags = kFlagDx, .gl = "FN31", .code = ""});                                           // 4
        add({.call = "JD1/JA1ABC", .date = "24/06/01", .gl = "QL07", .code = "100102"});              // 5
        add({.call = "JA1ABC/3", .date = "24/06/02", .freq = "430.5", .mode = "FM", .flags = kFlagCq,
             .gl = "PM74", .code = "10001"});                                                          // 6
    }
    std::vector<int> search(SearchRequest r)
    {
        const SearchOutcome o = ExecuteCompoundSearch(*block, r);
        EXPECT_EQ(o.end, SearchEnd::Done) << o.error;
        return o.hits;
    }
};

// i counts from 1 while items counts from 0: item(8, ...) fills items[7], the code.
SearchRequest item(int i, const std::string& condition)
{
    SearchRequest r;
    r.items[i - 1] = condition;
    return r;
}

TEST_F(SearchTest, ConditionsGiveTheseRecords)
{
    SearchRequest dxOn, dxOff, cqOn, portableOn, portableOff, range, dates, caseOn, none;
    dxOn.flags[0] = TriState::On;
    dxOff.flags[0] = TriState::Off;
    cqOn.flags[1] = TriState::On;
    portableOn.portable = TriState::On;
    portableOff.portable = TriState::Off;
    range.minRec = 2;
    range.maxRec = 4;
    dates.date1 = "24/01/01";
    caseOn = item(13, "pota");
    caseOn.caseSensitive = true;
    // The empty masks of the date and time edits must count as no condition.
    none.items[1] = "  /  /  ";
    none.items[2] = "  :   ";
    struct Case {
        const char* what;
        SearchRequest request;
        std::vector<int> want;
    };
    // A call pattern has to cover the whole callsign: *ABC finds JD1/JA1ABC but not JA1ABC/3. A
    // frequency is compared by band, so 7 finds 7.010 as well as 7.026. A single capital letter
    // can select a code class, while C1 and c are compared as text and find nothing.
    const Case cases[] = {
        {"no condition, the 1999 QSO too (Date1 00/00/00)", none, {1, 2, 3, 4, 5, 6}},
        {"Call by position", item(1, "JA1"), {1, 2, 6}},
        {"Call with blanks wanted", item(1, "JA1ABC__"), {1}},
        {"Call pattern, whole callsign", item(1, "*ABC"), {1, 5}},
        {"Call pattern JA1*", item(1, "JA1*"), {1, 2, 6}},
        {"Call with escaped star", item(1, "\\*/3"), {6}},
        {"Freq names the 40 m band", item(6, "7"), {1, 2, 5}},
        {"Freq of letters finds nothing", item(6, "abc"), {}},
        {"Code class C: cities and wards", item(8, "C"), {1, 2, 3, 5}},
        {"Code class G: counties and towns", item(8, "G"), {6}},
        {"Code class K: wards", item(8, "K"), {2, 5}},
        {"Code D: DX flag", item(8, "D"), {4}},
        {"Code c is compared by position", item(8, "c"), {}},
        {"Code C1 by position", item(8, "C1"), {}},
        {"Code 1001 by position", item(8, "1001"), {1, 2, 5}},
        {"QSL sent", item(10, " *"), {2, 4}},
        {"QSL not received", item(10, "  _"), {1, 2, 3, 5, 6}},
        {"Mode", item(7, "CW"), {1, 3, 5}},
        {"G-L by position", item(9, "PM"), {1, 2, 3, 6}},
        {"Name without case", item(11, "HANA"), {3}},
        {"Remarks1 without case", item(13, "pota"), {1}},
        {"Remarks1 with case", caseOn, {}},
        {"Remarks1 wide pattern", item(13, "\\*park"), {1}},
        {"Remarks1 wide pattern is whole", item(13, "\\*POTA"), {}},
        {"Date by position", item(2, "24/05"), {1, 2}},
        {"DX black", dxOn, {4}},
        {"DX grey", dxOff, {1, 2, 3, 5, 6}},
        {"CQ black", cqOn, {6}},
        {"portable black", portableOn, {5, 6}},
        {"portable grey", portableOff, {1, 2, 3, 4}},
        {"record range", range, {2, 3, 4}},
        {"date range", dates, {1, 2, 5, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(c.request), c.want) << c.what;
}

TEST_F(SearchTest, OrdersDirectionsAndDuplicates)
{
    struct Case {
        const char* what;
        int kind;
        bool unique, fromEnd;
        std::string code;
        std::vector<int> want;
    };
    // JA1ABC/3 comes before JA1ABCD because '/' sorts below 'D'. In code order class C gives 1001,
    // 100101, 100102, 2001, which are records 1, 2, 5 and 3.
    const Case cases[] = {
        {"entry order", 24, false, false, "", {1, 2, 3, 4, 5, 6}},
        {"reverse entry order", 24, false, true, "", {6, 5, 4, 3, 2, 1}},
        {"callsign order", 16, false, false, "", {1, 6, 2, 3, 5, 4}},
        {"callsign order from the end", 16, false, true, "", {4, 5, 3, 2, 6, 1}},
        {"code order", 17, false, false, "C", {1, 2, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchRequest r;
        r.kind = c.kind;
        r.unique = c.unique;
        r.fromEnd = c.fromEnd;
        r.items[7] = c.code;
        EXPECT_EQ(search(r), c.want);
    }
}

TEST_F(SearchTest, CallsignDuplicatesCompareWholeBaseCallsigns)
{
    const int a = add({.call = "JA1ABC", .date = "24/07/01"});
    add({.call = "JD1/JA2XYZ", .date = "24/07/02"});
    SearchRequest r;
    r.kind = 16;
    r.unique = true;
    const auto hits = search(r);
    // JA1ABC once (and JA1ABC/3 next to it shares its base); JA1ABCD and
    // JD1/JA2XYZ are other stations.
    EXPECT_EQ(std::count(hits.begin(), hits.end(), a) + std::count(hits.begin(), hits.end(), 1), 1);
    for (int n : {2, 3, 4})
        EXPECT_NE(std::find(hits.begin(), hits.end(), n), hits.end()) << n;
    EXPECT_NE(std::find(hits.begin(), hits.end(), 8), hits.end());
}

class WardTest : public SearchTest {};

TEST_F(WardTest, CityDuplicatesCountWardsOnTheirOwnFrom2010)
{
    struct Case {
        const char* what;
        const char* date;
        std::size_t want;
    };
    // All three codes share the city 1001. Before the date the first record stands for the whole
    // city; from 10/04/01 on 100101 and 100102 each count and the second 100102 is dropped, which
    // gives 2.
    for (const Case c : {Case{"before", "10/03/31", 1}, Case{"on and after", "10/04/01", 2}}) {
        SCOPED_TRACE(c.what);
        SearchRequest r;
        r.kind = 17;
        r.unique = true;
        r.items[7] = "C";
        // Taken before the adds, so each round sees only its own three records: 7 to 9, then 10 to
        // 12.
        r.minRec = block->RecordCount() + 1;
        add({.call = "JA1AAA", .date = c.date, .code = "100101"});
        add({.call = "JA1AAB", .date = c.date, .code = "100102"});
        add({.call = "JA1AAC", .date = c.date, .code = "100102"});
        EXPECT_EQ(search(r).size(), c.want);
    }
    SearchRequest g;
    g.kind = 17;
    g.unique = true;
    g.items[7] = "G";
    g.minRec = block->RecordCount() + 1;
    add({.call = "JA1AAD", .code = "10001"});
    add({.call = "JA1AAE", .code = "10001A"});
    add({.call = "JA1AAF", .code = "10002"});
    // 10001 and 10001A agree in the first five characters and count as one; 10002 is the second.
    EXPECT_EQ(search(g).size(), 2u);
}

TEST_F(SearchTest, KeywordsAndOr)
{
    struct Case {
        const char* text;
        bool all;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"POTA,Taro", true, {1}},
        {"pota,Hanako", false, {1, 3}},
        {"POTA,,zzz", false, {1, 2, 3, 4, 5, 6}},  // the empty word is in every record
        {"POTA,,zzz", true, {}},
        {"FT8", true, {4}},
    };
    for (const Case& c : cases) {
        const SearchOutcome o = ExecuteKeywordSearch(*block, {}, c.text, c.all);
        EXPECT_EQ(o.hits, c.want) << c.text;
    }
}

TEST_F(SearchTest, OutputWithoutSearchTakesTheDateRange)
{
    SearchRequest r;
    r.date1 = "24/01/01";
    r.minRec = 2;
    // Record 1 falls to minRec, records 3 and 4 to the date.
    EXPECT_EQ(CollectRange(*block, r).hits, (std::vector<int>{2, 5, 6}));
}

TEST_F(SearchTest, StaleWorkIndexIsBuiltAgain)
{
    ASSERT_TRUE(OpenWorkIndex(*block, false));
    EXPECT_TRUE(std::filesystem::exists(WorkIndexPath(*block)));
    SearchRequest r;
    r.kind = 21;
    // Equal locators in date order.
    EXPECT_EQ(search(r), (std::vector<int>{4, 6, 3, 1, 2, 5}));
    // Adding a record after the index was built is what makes it stale.
    const int n = add({.call = "JA3NEW", .gl = "AA00"});
    // Walks by hand to show that the engine itself reports kErrStale; search() hides it by
    // rebuilding the index and walking again.
    int rc = ZVK_top(block.get(), 21);
    while (rc == 0)
        rc = ZVK_skip(block.get(), 1, 21);
    ASSERT_EQ(rc, kErrStale);
    EXPECT_EQ(search(r), (std::vector<int>{n, 4, 6, 3, 1, 2, 5}));
    r.unique = true;
    // The three PM95 records are neighbours, so only the first by date, record 3, is kept.
    EXPECT_EQ(search(r), (std::vector<int>{n, 4, 6, 3, 5}));
}

TEST_F(SearchTest, StopKeepsTheHitsSoFar)
{
    for (int i = 0; i < 450; ++i)
        add({.call = "JA9AAA"});
    int ticks = 0;
    // The tick comes at each 200th visited record, before that record is judged, so the second one
    // stops at the 400th.
    const SearchOutcome o = ExecuteCompoundSearch(*block, item(1, "JA9"), [&](int) { return ++ticks == 2; });
    EXPECT_EQ(o.end, SearchEnd::Stopped);
    // 399 records were judged, and the first six are not JA9 calls.
    EXPECT_EQ(o.hits.size(), 399u - 6u);
    EXPECT_EQ(ticks, 2);
}

} // namespace

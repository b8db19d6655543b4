// The compound-condition and keyword search over a real engine log.
#include <algorithm>
#include <filesystem>
#include <numeric>
#include <span>

#include "platform/text/Cp932.h"
#include "tests/search/SearchFixture.h"
#include "search/CompoundSearch.h"
#include "search/ListWriters.h"
#include "core/Helpers.h"

namespace {

using namespace nubrix;
using searchtest::Qso;

// The matchers run here on bare strings, without a log. If this test passes and a record list
// further down fails, look at how the search picks or walks records before changing a matching
// rule.
TEST(CompoundMatch, PositionalAndQsl)
{
    struct Case {
        const char* record;
        const char* condition;
        bool want;
    };
    // Comparison runs by position from the start, and the record may go on past the condition. A
    // blank skips its position, ? wants some character and _ wants a blank. JA1ABC passes JA1ABC__
    // because positions 7 and 8, past its end, count as blank; JA1ABC/3 fails on the slash in
    // position 7. Letter case counts.
    const Case positional[] = {
        {"JA1ABC", "JA1", true},         {"JA2ABC", "JA1", false},   {"JA1ABC", "JA1ABC__", true},
        {"JA1ABC/3", "JA1ABC__", false}, {"JA1ABC", "JA1 BC", true}, {"JA1ABC", "???ABC", true},
        {"JA1", "JA1???", false},        {"ja1abc", "JA1", false},   {"", "", true},
    };
    for (const Case& c : positional)
        EXPECT_EQ(PositionalFieldMatch(c.record, c.condition), c.want) << c.record << " / " << c.condition;
    // The three positions are judged separately: " *" looks at the second alone, "  _" wants the
    // third blank, and ? wants any mark. Blanks alone do not match "J* " here, yet a search given
    // a blank QSL condition returns every record, so the search has to drop such a condition
    // before it reaches this matcher.
    const Case qsl[] = {
        {"J* ", " *", true}, {"J  ", " *", false}, {"J  ", "  _", true},  {"J**", "  _", false},
        {"J  ", "?", true},  {"   ", "?", false},  {"J* ", "   ", false}, {"M**", "M?*", true},
    };
    for (const Case& c : qsl)
        EXPECT_EQ(QslFieldMatch(c.record, c.condition), c.want) << c.record << " / " << c.condition;
    EXPECT_EQ(CallMatchMode("JA1"), 0);
    EXPECT_EQ(CallMatchMode("JA1*"), 1);
    EXPECT_EQ(CallMatchMode("*"), 0);
    EXPECT_EQ(CallMatchMode("\\*/3"), 2);
}

struct ConditionCase {
    const char* what;
    SearchRequest request;
    // Compared as a whole vector, so the order of the record numbers is checked along with the
    // set.
    std::vector<int> want;
};

// An order, its direction and de-duplication, and a Code condition.
struct OrderCase {
    const char* what;
    // 16 walks by callsign, 17 by code, 21 by locator and 24 in entry order. With unique set, the
    // first record met of a group is the one kept, so the survivors depend on fromEnd.
    int kind;
    bool unique, fromEnd;
    std::string code;
    std::vector<int> want;
};

class SearchTest : public searchtest::LogTest {
protected:
    void checkOrders(std::span<const OrderCase> cases)
    {
        for (const OrderCase& c : cases) {
            SCOPED_TRACE(c.what);
            SearchRequest r;
            r.kind = c.kind;
            r.unique = c.unique;
            r.fromEnd = c.fromEnd;
            // The items array counts from 0, so this is condition 8, the code. An empty string
            // sets no condition.
            r.items[7] = c.code;
            EXPECT_EQ(search(r), c.want);
        }
    }
    void SetUp() override
    {
        LogTest::SetUp();
        // The tests name records by number, so the order of these calls is part of the expected
        // results. Fields left out take the defaults of Qso: code 1001, locator PM95, 7.026 CW,
        // 24/05/03. Put new QSOs after these six, or every list below shifts.
        add({.call = "JA1ABC", .r1 = "POTA park"}); // 1
        add({.call = "JA1ABCD",
             .date = "24/05/04",
             .freq = "7.010",
             .mode = "SSB",
             .qsl = "J* ",
             .code = "100101"}); // 2
        add({.call = "JA2XYZ", .date = "99/12/31", .freq = "14.050", .name = "Hanako", .code = "2001"}); // 3
        add({.call = "W1AW",
             .date = "23/01/01",
             .freq = "14.074",
             .mode = "FT8",
             .qsl = "M**",
             .flags = kFlagDx,
             .gl = "FN31",
             .code = ""}); // 4
        add({.call = "JD1/JA1ABC", .date = "24/06/01", .gl = "QL07", .code = "100102"}); // 5
        add({.call = "JA1ABC/3",
             .date = "24/06/02",
             .freq = "430.5",
             .mode = "FM",
             .flags = kFlagCq,
             .gl = "PM74",
             .code = "10001"}); // 6
    }
    std::vector<int> search(SearchRequest r)
    {
        const SearchOutcome o = ExecuteCompoundSearch(*block, r);
        // The check is not fatal: after a failed or stopped search the hits so far are still
        // returned, and the caller's comparison shows them next to the error text.
        EXPECT_EQ(o.end, SearchEnd::Done) << o.error;
        return o.hits;
    }
};

SearchRequest item(int i, const std::string& condition)
{
    SearchRequest r;
    // Takes the condition number counted from 1, as the case tables use it; item(13, ...) sets
    // items[12].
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
    // A two-digit year 99 is 1999 and sorts before 24, so this lower limit drops record 3
    // (99/12/31) as well as record 4 (23/01/01).
    dates.date1 = "24/01/01";
    caseOn = item(13, "pota");
    caseOn.caseSensitive = true;
    // An input mask with nothing typed in it must count as no condition. Compared literally, the
    // slashes and the colon would make these two fields real conditions.
    none.items[1] = "  /  /  ";
    none.items[2] = "  :   ";
    // A callsign pattern must cover the whole field: *ABC finds JA1ABC and JD1/JA1ABC but not
    // JA1ABC/3. In the same way \*park fits "POTA park", while \*POTA fails because text follows.
    // A code condition of a single capital C, G, K, H or D selects a class; D goes by the DX flag,
    // which is how record 4 is found with its empty code. Anything else, such as c or C1, is
    // compared by position.
    const ConditionCase cases[] = {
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
    for (const ConditionCase& c : cases)
        EXPECT_EQ(search(c.request), c.want) << c.what;
}

TEST_F(SearchTest, OrdersDirectionsAndDuplicates)
{
    // The slash sorts before letters, so JA1ABC/3 (6) comes between JA1ABC (1) and JA1ABCD (2). In
    // code order 100101 and 100102 follow their city 1001 and precede 2001.
    const OrderCase cases[] = {
        {"entry order", 24, false, false, "", {1, 2, 3, 4, 5, 6}},
        {"reverse entry order", 24, false, true, "", {6, 5, 4, 3, 2, 1}},
        {"callsign order", 16, false, false, "", {1, 6, 2, 3, 5, 4}},
        {"callsign order from the end", 16, false, true, "", {4, 5, 3, 2, 6, 1}},
        {"code order", 17, false, false, "C", {1, 2, 5, 3}},
    };
    checkOrders(cases);
}

TEST_F(SearchTest, CallsignDuplicatesCompareWholeBaseCallsigns)
{
    // Becomes record 7, a second JA1ABC; the next call adds record 8.
    const int a = add({.call = "JA1ABC", .date = "24/07/01"});
    add({.call = "JD1/JA2XYZ", .date = "24/07/02"});
    SearchRequest r;
    r.kind = 16;
    r.unique = true;
    const auto hits = search(r);
    // JA1ABC once (and JA1ABC/3 next to it shares its base); JA1ABCD and
    // JD1/JA2XYZ are other stations.
    EXPECT_EQ(std::count(hits.begin(), hits.end(), a) + std::count(hits.begin(), hits.end(), 1), 1);
    // Record 2 must survive although JA1ABC is the start of its callsign, and record 3 although
    // JA2XYZ also appears behind the JD1/ prefix of record 8.
    for (int n : {2, 3, 4})
        EXPECT_NE(std::find(hits.begin(), hits.end(), n), hits.end()) << n;
    EXPECT_NE(std::find(hits.begin(), hits.end(), 8), hits.end());
}

// More cases over the same six QSOs and two more (7: free check 1, 8: free
// check 2), each request given whole.
TEST_F(SearchTest, MoreConditionsGiveTheseRecords)
{
    add({.call = "JA1ABC", .date = "24/07/01", .flags = kFlagFree1, .code = "1001"}); // 7
    add({.call = "JD1/JA2XYZ", .date = "24/07/02", .flags = kFlagFree2, .code = "2001"}); // 8
    // Builds a request from the defaults and lets the lambda change it, so a case that needs
    // several fields can be written inside the table without a named variable.
    auto with = [](auto change) {
        SearchRequest r;
        change(r);
        return r;
    };
    // The QSO of 99/12/31 passes a Date1 of that same day, since limits are inclusive, and fails
    // 00/01/01, which is a real limit in 2000. A maximum record number beyond the log is cut to
    // its end, and a minimum beyond it gives an empty list that still ends as Done. Along an index
    // the range filters by record number but keeps key order: from record 5 on, callsign order
    // gives 7, 6, 5, 8.
    const ConditionCase cases[] = {
        {"Call mode 1 from '@'", item(1, "JA1@"), {1, 2, 6, 7}},
        {"Call mode 1 '?' is one character, whole callsign", item(1, "JA?ABC"), {1, 7}},
        {"Call mode 1 keeps case as typed", item(1, "ja1*"), {}},
        {"Call mode 2 escaped question mark", item(1, "JA1AB\\?"), {1, 7}},
        {"Call mode 2 takes a plain star as itself", item(1, "\\*/JA*"), {}},
        {"Freq names the 20 m band", item(6, "14"), {3, 4}},
        {"Freq names the 70 cm band", item(6, "430"), {6}},
        {"Code class H: towns and villages", item(8, "H"), {}},
        {"Time by position", item(3, "12:3"), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"His RST by position", item(4, "5?9"), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"His RST wanting a blank", item(4, "599_"), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Mode by position is not a substring", item(7, "W"), {}},
        {"QSL route M with anything sent", item(10, "M?"), {4}},
        {"QSL of blanks only is no condition", item(10, "   "), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"free check 1 black", with([](SearchRequest& r) { r.flags[2] = TriState::On; }), {7}},
        {"free check 1 grey", with([](SearchRequest& r) { r.flags[2] = TriState::Off; }), {1, 2, 3, 4, 5, 6, 8}},
        {"free check 2 black", with([](SearchRequest& r) { r.flags[3] = TriState::On; }), {8}},
        {"CQ grey", with([](SearchRequest& r) { r.flags[1] = TriState::Off; }), {1, 2, 3, 4, 5, 7, 8}},
        {"DX black and CQ black", with([](SearchRequest& r) { r.flags[0] = r.flags[1] = TriState::On; }), {}},
        {"portable black with Call",
         with([](SearchRequest& r) {
             r.portable = TriState::On;
             r.items[0] = "JA1";
         }),
         {6}},
        {"Date1 of a 19xx year", with([](SearchRequest& r) { r.date1 = "99/12/31"; }), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Date1 00/01/01 is a limit (month not 00)",
         with([](SearchRequest& r) { r.date1 = "00/01/01"; }),
         {1, 2, 4, 5, 6, 7, 8}},
        {"Date2 of a 19xx year", with([](SearchRequest& r) { r.date2 = "99/12/31"; }), {3}},
        {"both dates inclusive",
         with([](SearchRequest& r) {
             r.date1 = "24/05/04";
             r.date2 = "24/06/01";
         }),
         {2, 5}},
        {"range from the end",
         with([](SearchRequest& r) {
             r.minRec = 2;
             r.maxRec = 4;
             r.fromEnd = true;
         }),
         {4, 3, 2}},
        {"range past the log",
         with([](SearchRequest& r) {
             r.minRec = 7;
             r.maxRec = 99;
         }),
         {7, 8}},
        {"empty range", with([](SearchRequest& r) { r.minRec = 9; }), {}},
        {"range applies along an index too",
         with([](SearchRequest& r) {
             r.kind = 16;
             r.minRec = 5;
         }),
         {7, 6, 5, 8}},
        {"conditions are ANDed",
         with([](SearchRequest& r) {
             r.items[0] = "JA";
             r.items[5] = "14";
         }),
         {3}},
    };
    for (const ConditionCase& c : cases)
        EXPECT_EQ(search(c.request), c.want) << c.what;
}

// Every order in both directions, with and without duplicates, over the six
// QSOs and two more: JA1ABC again (7) and JD1/JA2XYZ (8).
TEST_F(SearchTest, EveryOrderEachDirectionAndEveryDuplicateRule)
{
    add({.call = "JA1ABC", .date = "24/07/01", .gl = "PM95", .code = "1001"}); // 7
    add({.call = "JD1/JA2XYZ", .date = "24/07/02", .gl = "QL07", .code = "2001"}); // 8
    // The locator order (21) reads the work index, so the index is opened after both QSOs are in
    // and covers all eight.
    ASSERT_TRUE(OpenWorkIndex(*block, false));
    // Forward, JA1ABC (1) is met first and stands for 7 and 6; from the end JA1ABC/3 (6) is met
    // first and stands for 7 and 1. Locators behave alike: from the end QL07 is represented by 8,
    // the later of its two QSOs, and PM95 by 7. Entry order has no key to compare, so unique
    // changes nothing there.
    const OrderCase cases[] = {
        {"callsign order", 16, false, false, "", {1, 7, 6, 2, 3, 5, 8, 4}},
        // JA1ABC/3 shares JA1ABC's base; JA1ABCD and JD1/JA2XYZ are stations
        // of their own although their first 6 characters are not.
        {"callsign order without duplicates", 16, true, false, "", {1, 2, 3, 5, 8, 4}},
        {"callsign order without duplicates from the end", 16, true, true, "", {4, 8, 5, 3, 2, 6}},
        {"code order", 17, false, false, "", {4, 6, 1, 7, 2, 5, 3, 8}},
        {"code order from the end", 17, false, true, "", {8, 3, 5, 2, 7, 1, 6, 4}},
        {"code order without duplicates: whole codes", 17, true, false, "", {4, 6, 1, 2, 5, 3}},
        {"code order without duplicates, positional code", 17, true, false, "1001", {1, 2, 5}},
        // 7 is its city again; the wards 100101 and 100102 of 2024 count on their own.
        {"code order without duplicates, C", 17, true, false, "C", {1, 2, 5, 3}},
        {"code order without duplicates, G", 17, true, false, "G", {6}},
        {"code order without duplicates, K: whole codes", 17, true, false, "K", {2, 5}},
        {"grid order from the end", 21, false, true, "", {8, 5, 7, 2, 1, 3, 6, 4}},
        {"grid order without duplicates from the end", 21, true, true, "", {8, 7, 6, 4}},
        {"entry order without duplicates keeps all", 24, true, false, "", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    checkOrders(cases);
    // The keyword search de-duplicates the same way, codes without classes.
    SearchRequest r;
    // An empty keyword is found in every record, and so is "0" in these eight, so the two results
    // show the effect of de-duplication alone.
    r.kind = 16;
    r.unique = true;
    EXPECT_EQ(ExecuteKeywordSearch(*block, r, "", true).hits, (std::vector<int>{1, 2, 3, 5, 8, 4}));
    r.kind = 17;
    EXPECT_EQ(ExecuteKeywordSearch(*block, r, "0", true).hits, (std::vector<int>{4, 6, 1, 2, 5, 3}));
}

// Adds nothing to SearchTest; it gives the ward tests a suite name of their own.
class WardTest : public SearchTest { };

TEST_F(WardTest, CityDuplicatesCountWardsOnTheirOwnFrom2010)
{
    struct Case {
        const char* what;
        const char* date;
        std::size_t want;
    };
    // The three QSOs are in wards 100101, 100102 and 100102 of city 1001. Dated 10/03/31 they all
    // count as the one city; from 10/04/01 each ward counts once, which gives two.
    for (const Case c : {Case{"before", "10/03/31", 1}, Case{"on and after", "10/04/01", 2}}) {
        SCOPED_TRACE(c.what);
        SearchRequest r;
        r.kind = 17;
        r.unique = true;
        r.items[7] = "C";
        // Must be read before the calls to add: it limits the search to the three QSOs about to be
        // appended and shuts out the six from SetUp and those of the previous pass.
        r.minRec = block->RecordCount() + 1;
        add({.call = "JA1AAA", .date = c.date, .code = "100101"});
        add({.call = "JA1AAB", .date = c.date, .code = "100102"});
        add({.call = "JA1AAC", .date = c.date, .code = "100102"});
        EXPECT_EQ(search(r).size(), c.want);
    }
    SearchRequest g;
    g.kind = 17;
    g.unique = true;
    // For counties the date makes no difference: 10001A, a town, is a repeat of its county 10001
    // even in 2024, so 10001 and 10002 are the two hits.
    g.items[7] = "G";
    g.minRec = block->RecordCount() + 1;
    add({.call = "JA1AAD", .code = "10001"});
    add({.call = "JA1AAE", .code = "10001A"});
    add({.call = "JA1AAF", .code = "10002"});
    EXPECT_EQ(search(g).size(), 2u);
}

// A Call or Code condition that fixes the start of the key lets the walk
// begin there and end past it: the hits and their order are those of the
// whole walk filtered.
TEST_F(SearchTest, SeekingToTheKeyPrefixGivesWhatTheWholeWalkGives)
{
    // These put near neighbours around the prefixes: JA1AB is shorter than JA1ABC, JA10AA sorts
    // before JA1AB, and 10010 lies between 1001 and 100101.
    add({.call = "JA1AB", .code = "100103"});
    add({.call = "JA1ABD", .date = "24/05/01", .code = "1002"});
    add({.call = "JA10AA", .code = "10010"});
    add({.call = "JA1ABC", .date = "24/05/02", .code = "1001"});
    struct Case {
        int kind;
        const char* condition;
    };
    // The list mixes conditions with a fixed start, such as JA1 or 1001, with ?A1 and ?0, which
    // fix nothing and need the whole walk. JA1 BC and JA1*C fix only their first three characters,
    // so records inside that stretch still have to be tested. ZZ and 9 start beyond the last key
    // and must give an empty list.
    const Case cases[] = {
        {16, "JA1"},    {16, "JA1ABC"}, {16, "JA1ABC_"}, {16, "J"},      {16, "JD1/"}, {16, "ZZ"},
        {16, "JA1 BC"}, {16, "?A1"},    {16, "JA1AB*"},  {16, "JA1*C"},  {16, "W1AW"}, {17, "1001"},
        {17, "10010"},  {17, "2"},      {17, "9"},       {17, "1001__"}, {17, "?0"},
    };
    for (const Case& c : cases) {
        for (const bool unique : {false, true}) {
            SCOPED_TRACE(std::string(c.condition) + (unique ? " unique" : ""));
            SearchRequest all;
            all.kind = c.kind;
            SearchRequest r = all;
            r.unique = unique;
            r.items[c.kind == 16 ? 0 : 7] = c.condition;
            // Remembers what it has kept, so a new one is needed for each condition and it has to
            // be given the records in walk order.
            SearchDedup dedup(r, true);
            std::vector<int> want;
            // The unfiltered search finishes before the loop body runs, so reading records into
            // the shared block below cannot disturb its walk.
            for (const int n : search(all)) {
                ASSERT_EQ(ZVK_read(block.get(), n, 3), 0);
                const std::string_view call = TrimmedField(block->Qso.Call, 20),
                                       code = TrimmedField(block->Qso.Code, 6);
                // Mirrors the choice the search has to make for each condition. Mode 2 has no
                // branch because no condition in the table uses a backslash; adding one would need
                // it.
                const bool match = c.kind == 17       ? PositionalFieldMatch(code, c.condition)
                    : CallMatchMode(c.condition) == 1 ? WildcardMatch(call, c.condition)
                                                      : PositionalFieldMatch(call, c.condition);
                // The match is tested first on purpose: a record that fails the condition must not
                // reach Keep, or it could be remembered and a later matching record dropped as its
                // duplicate.
                if (match &&
                    dedup.Keep(TrimmedField(block->KeyText, 20), code, TrimmedField(block->Qso.GL, 6),
                               TrimmedField(block->Qso.Date, 8)))
                    want.push_back(n);
            }
            EXPECT_EQ(search(r), want);
        }
    }
}

TEST_F(SearchTest, KeywordsAndOr)
{
    struct Case {
        const char* text;
        bool all;
        std::vector<int> want;
    };
    // Words are separated by commas and may be found in different fields: POTA is in the remarks,
    // Taro is the name, FT8 the mode. The flag chooses between all words and any one of them. An
    // empty word between two commas is kept, so it satisfies "any" for every record but cannot
    // help "all" when zzz is nowhere.
    const Case cases[] = {
        {"POTA,Taro", true, {1}},
        {"pota,Hanako", false, {1, 3}},
        {"POTA,,zzz", false, {1, 2, 3, 4, 5, 6}}, // the empty word is in every record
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
    // No condition is evaluated here, only the limits: record 1 is in the date range but below the
    // first record number, while 3 (1999) and 4 (2023) are too early.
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
    // Appending does not bring the work index up to date, so from here on it lacks this record.
    const int n = add({.call = "JA3NEW", .gl = "AA00"});
    int rc = ZVK_top(block.get(), 21);
    // The old index can still be walked; it is the step past its last entry that reports kErrStale
    // and not an ordinary end. Code that takes any nonzero result for the end would silently miss
    // the new QSO.
    while (rc == 0)
        rc = ZVK_skip(block.get(), 1, 21);
    ASSERT_EQ(rc, kErrStale);
    // The search has to build the index again and start over: AA00 sorts first, so the new record
    // leads a list that is otherwise unchanged.
    EXPECT_EQ(search(r), (std::vector<int>{n, 4, 6, 3, 1, 2, 5}));
    r.unique = true;
    // PM95 is held by 3, 1 and 2 in date order, so the 1999 QSO stands for the locator.
    EXPECT_EQ(search(r), (std::vector<int>{n, 4, 6, 3, 5}));
}

TEST_F(SearchTest, WorkIndexThatCannotBeBuiltAgainGivesNoList)
{
    ASSERT_TRUE(OpenWorkIndex(*block, false));
    add({.call = "JA3NEW", .gl = "AA00"});
    // The index goes stale and its path can no longer take a file.
    std::filesystem::remove(WorkIndexPath(*block));
    // A directory in the place of the file keeps a new index from being written under that name.
    std::filesystem::create_directory(WorkIndexPath(*block));
    SearchRequest r;
    r.kind = 21;
    const SearchOutcome o = ExecuteCompoundSearch(*block, r);
    EXPECT_EQ(o.end, SearchEnd::Failed);
    // Hits collected from the stale index must not come back as if they were a complete list.
    EXPECT_TRUE(o.hits.empty());
    EXPECT_FALSE(OpenWorkIndex(*block, true));
}

// QSOs saved while a search pumps events (another program's save moves the
// log's current record) are found too, and no record is passed twice.
TEST_F(SearchTest, LogGrowingDuringASearch)
{
    for (int i = 0; i < 450; ++i)
        add({.call = "JA9AAA"});
    // Both kinds use the same log, so the second pass starts with the 300 QSOs appended during the
    // first and adds 300 more.
    for (const int kind : {24, 16}) {
        SCOPED_TRACE(kind);
        SearchRequest r = item(1, "JA9");
        r.kind = kind;
        int added = 0;
        const SearchOutcome o = ExecuteCompoundSearch(*block, r, [&](int counter) {
            // The append goes through the very block the search is walking with and moves its
            // current record. The walk therefore has to find its own place again after each
            // callback. The bound on added keeps the number of new QSOs at 300 per pass.
            if (counter == 200)
                for (; added < 300; ++added)
                    add({.call = "JA9AAA", .date = "24/05/04"});
            return false;
        });
        // Taken after the search, so the count includes the QSOs added while it ran; the six from
        // SetUp are not JA9 and are left out.
        EXPECT_EQ(o.end, SearchEnd::Done);
        // Every JA9 QSO (7 on) once, the new ones too.
        std::vector<int> want(block->RecordCount() - 6), got = o.hits;
        std::iota(want.begin(), want.end(), 7);
        // Entry order must stay ascending even though records arrived during the walk. Along the
        // callsign index the order of the hits is not checked.
        if (kind == 24) {
            EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        }
        // After sorting, a plain comparison catches both faults: a record passed twice makes the
        // list longer, a missed one leaves a gap.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(SearchTest, StopKeepsTheHitsSoFar)
{
    for (int i = 0; i < 450; ++i)
        add({.call = "JA9AAA"});
    int ticks = 0;
    const SearchOutcome o = ExecuteCompoundSearch(*block, item(1, "JA9"), [&](int) { return ++ticks == 2; });
    EXPECT_EQ(o.end, SearchEnd::Stopped);
    // The callback comes every 200 records and ahead of the record it counts, so the second one
    // stops the walk before record 400 is taken. Records 7 to 399 are hits, 393 in all.
    EXPECT_EQ(o.hits.size(), 399u - 6u);
    EXPECT_EQ(ticks, 2);
}

} // namespace

namespace {

// A record-order walk leaves the block loaded whole with the record it
// ended on, as a step along the log leaves it: forward at the last record,
// backward at the first, stopped where the stop came.
TEST_F(SearchTest, ARecordOrderWalkLeavesItsLastRecordLoaded)
{
    // Matching and other callsigns alternate, even record numbers from 8 on being JA9AAA, and the
    // dates change from record to record. A block that still held part of a neighbouring record
    // would differ from the fresh read below.
    for (int i = 0; i < 450; ++i)
        add({.call = i % 2 ? "JA9AAA" : "JH1ZZZ", .date = "24/05/0" + std::to_string(1 + i % 9)});
    const struct {
        const char* what;
        bool fromEnd;
        int stopAtTick;   // 0: never
        int endsOn;
    } cases[] = {
        {"forward", false, 0, block->RecordCount()},
        {"backward", true, 0, 1},
        {"stopped at the second tick", false, 2, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SearchRequest r = item(1, "JA9");
        r.fromEnd = c.fromEnd;
        int ticks = 0;
        // The counter is already 1 at the first comparison, so a stopAtTick of 0 never matches and
        // the walk runs to its end.
        ExecuteCompoundSearch(*block, r, [&](int) { return ++ticks == c.stopAtTick; });
        // A second block on the same log reads the expected record by itself, so the walked block
        // stays as the search left it until it is compared.
        auto want = std::make_unique<LogBlock>();
        CopyLogContext(*block, *want);
        ASSERT_EQ(ZVK_read(want.get(), c.endsOn, 3), 0);
        EXPECT_EQ(block->CurRecNo(), c.endsOn);
        // Compares raw bytes over the full size, so leftovers from an earlier record count as a
        // difference even where the visible text agrees. The key text and raw fields are checked
        // likewise, since a walk could refresh one part of the block and not the others.
        EXPECT_EQ(std::memcmp(&block->Qso, &want->Qso, sizeof want->Qso), 0);
        EXPECT_EQ(std::memcmp(block->KeyText, want->KeyText, sizeof want->KeyText), 0);
        EXPECT_EQ(std::memcmp(block->RawField, want->RawField, sizeof want->RawField), 0);
    }
}

} // namespace

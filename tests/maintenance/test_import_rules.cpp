// The import's line rules: CSV fields, dates and times, fixed-column lines,
// master lines, old-data records and the doubtful-record checks.
#include "engine/Nubrix50.h"
#include "maintenance/ImportKeySet.h"
#include "maintenance/ImportRules.h"
#include "platform/text/Cp932.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace nubrix;

// Checks the import's text rules. CSV lines are split into fields and CsvRecord makes an
// ImportedQso of them, the same type that TxtRecord and OldDataRecord build from their own
// formats; master lines and date checks have their own functions. These tests need no log and
// share no state, and the input that fails is named in the message. The last test fills and
// searches one ImportKeySet from start to end.
TEST(ImportRules, CsvLinesSplitAsQuotedAndPlainFields)
{
    const struct {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"1,JA1ABC,2024/5/6", {"1", "JA1ABC", "2024/5/6"}},
        {"  \tJA1ABC , x", {"JA1ABC ", "x"}}, // blanks before skipped, inside kept
        {"\"a,b\",\"say \"\"hi\"\"\",c", {"a,b", "say \"hi\"", "c"}}, // quotes, doubled quotes
        {"\"open", {"open"}}, // an unclosed quote ends at the line's end
        {"a\tb,c", {"a", "c"}}, // a control character ends the field
        {",,", {"", "", ""}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCsvLine(c.line), c.fields);
    }
    EXPECT_TRUE(CsvHasNumberColumn("12,JA1ABC"));
    EXPECT_FALSE(CsvHasNumberColumn("JA1ABC,24/05/06"));
    EXPECT_FALSE(CsvHasNumberColumn(",JA1ABC"));
    EXPECT_FALSE(CsvHasNumberColumn("12"));
}

TEST(ImportRules, CsvDatesAndTimes)
{
    // Each part keeps its last two digits, whatever the separator: 2024/123/1999 becomes 24, 23
    // and 99. The calendar is not checked here, and an empty field gives zeros.
    const struct {
        const char *in, *out;
    } dates[] = {{"2024/5/6", "24/05/06"}, {"24/05/06", "24/05/06"}, {"1999-12-31", "99/12/31"}, {"", "00/00/00"},
                  {"2024/123/1999", "24/23/99"}};
    for (const auto& d : dates)
        EXPECT_EQ(CsvDate(d.in), d.out) << d.in;
    // A colon parts hour from minute, and the x in 12:3x drops out, leaving 03. Without a colon,
    // three or four digits end in the minutes, so 905 is 09:05, while 12345 counts as an hour
    // alone, cut to 45. A missing zone letter becomes J, and ranges are not checked.
    const struct {
        const char *in, *out;
    } times[] = {
        {"9:05", "09:05J"},  {"21:30Z", "21:30Z"}, {"0905", "09:05J"}, {"905", "09:05J"},
        {"2130U", "21:30U"}, {"21", "21:00J"},     {"", "00:00J"},     {"12:3x", "12:03J"},
        {"99:99", "99:99J"}, {"12345", "45:00J"},
    };
    for (const auto& t : times)
        EXPECT_EQ(CsvTime(t.in), t.out) << t.in;
}

TEST(ImportRules, CsvRecordsWithAndWithoutTheNumberColumn)
{
    // Sixteen fields: the number, fourteen items and the flags. With true the number is taken off
    // first, so field 1, the callsign, lands in Items[0] and field 14, r2, in Items[13].
    const ImportedQso a =
        CsvRecord(SplitCsvLine("7,JA1ABC,2024/5/6,9:05,599,579,7.025,CW,1001,PM95,J,Taro,Tokyo,r1,r2,8"), true);
    EXPECT_EQ(a.Number, 7);
    EXPECT_EQ(a.Items[0], "JA1ABC");
    EXPECT_EQ(a.Items[1], "24/05/06");
    EXPECT_EQ(a.Items[2], "09:05J");
    EXPECT_EQ(a.Items[13], "r2");
    EXPECT_EQ(a.Flags, 8);
    // No number column, missing trailing fields empty.
    const ImportedQso b = CsvRecord(SplitCsvLine("JA2XYZ,2024/5/7,21:30Z,59"), false);
    EXPECT_EQ(b.Number, 0);
    EXPECT_EQ(b.Items[0], "JA2XYZ");
    EXPECT_EQ(b.Items[2], "21:30Z");
    EXPECT_EQ(b.Items[3], "59");
    EXPECT_EQ(b.Items[4], "");
    EXPECT_EQ(b.Flags, 0);
}

// A fixed-column line from its parts.
std::string txtLine(const std::string& call, const std::string& suffix, const std::string& code,
                    const std::string& stamp, const std::string& remarks1 = "")
{
    // Each replace puts in as many characters as it takes out, so the line stays 200 long and
    // later columns do not shift. Parts must fit their columns: a callsign over 7 characters would
    // run into the suffix's place.
    std::string l(200, ' ');
    l.replace(0, call.size(), call);
    l.replace(7, suffix.size(), suffix);
    l.replace(10, code.size(), code);
    l.replace(22, 5, "7.025");
    l.replace(29, 2, "CW");
    l.replace(47, stamp.size(), stamp);
    l.replace(58, 6, "599579");
    l.replace(92, remarks1.size(), remarks1);
    return l;
}

TEST(ImportRules, FixedColumnLinesAndTheirCallsigns)
{
    const struct {
        std::string line;
        const char* call;
        std::uint16_t flags;
        bool doubtful;
    } cases[] = {
        {txtLine("JA1ABC", "1", "1001", "2405060905J"), "JA1ABC/1", 0, false},
        {txtLine("W1AW", "KH6", "", "2405060905U", "$DX"), "KH6/W1AW", kFlagDx, false},
        {txtLine("W1AW", "KH6", "", "2405060905U"), "W1AW/KH6", kFlagDx, false}, // no "$DX": a suffix
        {txtLine("JA1ABC", "", "1001", "2405060905J", "$DX"), "JA1ABC", 0, false},
        {txtLine("JA1ABC", "", "5001", "2405060905J"), "JA1ABC", kFlagDx, false}, // code above 4: DX
        {txtLine("JA1ABC", "", "1001", "24050609x5J"), "JA1ABC", 0, true},
        {txtLine("JA1ABC", "", "1001", "2405060905X"), "JA1ABC", kFlagDx, true},
        {"JA1ABC", "JA1ABC", kFlagDx, true}, // a short line
    };
    // A last letter other than J sets the DX flag even with code 1001, as the X line shows. The
    // text "$DX" does not set it; it decides whether KH6 goes before or after W1AW. The bad minute
    // x5 makes a line doubtful but leaves its flags at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ImportedQso q = TxtRecord(c.line);
        EXPECT_EQ(q.Items[0], c.call);
        EXPECT_EQ(q.Flags, c.flags);
        EXPECT_EQ(TxtLineDoubtful(c.line), c.doubtful);
    }
    const ImportedQso q = TxtRecord(txtLine("JA1ABC", "", "1001", "2405060905J"));
    // The It numbers count from 1 and Items from 0, hence the - 1.
    EXPECT_EQ(q.Items[ItDate - 1], "24/05/06");
    EXPECT_EQ(q.Items[ItTime - 1], "09:05J");
    EXPECT_EQ(q.Items[ItHis - 1], "599");
    EXPECT_EQ(q.Items[ItMy - 1], "579");
}

TEST(ImportRules, MasterLines)
{
    const auto line = [](const std::string& code, char cls, const std::string& pos) {
        std::string l(45, ' ');
        l.replace(0, code.size(), code);
        l.replace(6, 5, "Tokyo");
        l[40] = cls;
        return l + pos;
    };
    const struct {
        std::string line;
        bool valid, always;
        // Degrees, minutes and seconds of latitude, then of longitude. South and west set bit 0x80
        // of the seconds, which stay below 60 and leave it free; the degrees cannot spare it, as
        // 151 is already above 127. West 151 12 5 thus ends in 0x85. Six bytes of 0xFF mean no
        // position.
        std::uint8_t pos[6];
    } cases[] = {
        {line("1001", '4', "N35 41 22 E139 41 30"), true, false, {35, 41, 22, 139, 41, 30}},
        {line("1001", '4', "S33 52 10 W151 12 5"), true, false, {33, 52, 10 | 0x80, 151, 12, 5 | 0x80}},
        {line("1001", '4', ""), true, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {line("1001", '4', "X35"), true, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {line("100_", '4', ""), false, true, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {line("1001", '9', ""), false, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {line("", '4', ""), false, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const MasterLine m = ParseMasterLine(c.line);
        EXPECT_EQ(m.Valid, c.valid);
        EXPECT_EQ(m.AlwaysAdd, c.always);
        EXPECT_EQ(std::memcmp(m.Record.Position, c.pos, 6), 0);
        EXPECT_EQ(std::string(m.Record.Code, 6), (c.line.substr(0, 6)));
    }
    EXPECT_EQ(ParseMasterLine(line("1001", '4', "")).Record.WkdCfm[0], 0);
    EXPECT_EQ(ParseMasterLine(line("100101", '4', "")).Record.WkdCfm[0], 0);
    EXPECT_EQ(ParseMasterLine(line("1001B", '4', "")).Record.WkdCfm[0], 0);
    EXPECT_EQ(ParseMasterLine(line("100C", '4', "")).Record.WkdCfm[0], 1);
}

TEST(ImportRules, OldDataCallsignsAndFlags)
{
    const auto old = [](const char* call, const char* suffix, char zone, const char* code, const char* r1) {
        DbsHandle h{};
        std::snprintf(h.Call, sizeof h.Call, "%-7s", call);
        std::snprintf(h.Suffix, sizeof h.Suffix, "%-3s", suffix);
        std::snprintf(h.Time, sizeof h.Time, "09:05%c", zone);
        std::snprintf(h.Code, sizeof h.Code, "%-6s", code);
        std::snprintf(h.Remarks1, sizeof h.Remarks1, "%s", r1);
        return h;
    };
    const struct {
        DbsHandle h;
        int version;
        const char* call;
        std::uint16_t flags;
    } cases[] = {
        {old("JA1ABC", "", 'J', "1001", ""), 26, "JA1ABC ", 0},
        {old("JA1ABC", "2", 'J', "1001", ""), 26, "JA1ABC/2", 0},
        {old("W1AW", "KH6", 'U', "", "$DX"), 26, "KH6/W1AW", kFlagDx},
        {old("W1AW", "KH6", 'U', "", "$DX"), 3, "KH6/W1AW", 10},
        {old("W1AW", "1", 'U', "", ""), 3, "W1AW/1", 9},
        {old("JA1ABC", "", 'J', "5001", ""), 26, "JA1ABC ", kFlagDx},
    };
    // Without a suffix the call keeps its padding to seven characters; with one, the blanks go
    // before the slash. The version changes the flags and not the call: W1AW with KH6 gives
    // kFlagDx at 26 but 10 at 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const ImportedQso q = OldDataRecord(c.h, c.version);
        EXPECT_EQ(q.Items[0], c.call);
        EXPECT_EQ(q.Flags, c.flags);
    }
}

TEST(ImportRules, DoubtfulRecords)
{
    EXPECT_TRUE(ValidDateTime("24/02/29", "23:59"));
    EXPECT_FALSE(ValidDateTime("23/02/29", "12:00"));
    // Year 00 must be read as 2000, a leap year; 1900 had no 29 February.
    EXPECT_TRUE(ValidDateTime("00/02/29", "12:00")); // 2000
    EXPECT_FALSE(ValidDateTime("24/13/01", "12:00"));
    EXPECT_FALSE(ValidDateTime("24/01/01", "24:00"));
    EXPECT_FALSE(ValidDateTime("24/01/01", "12:60"));
    EXPECT_FALSE(ValidDateTime("24-01-01", "12:00"));
}

TEST(ImportKeySet, KeysFoundWholeThroughTheTablesGrowth)
{
    ImportKeySet set;
    // Keys that begin alike, an empty one, bytes past 0x7F and control bytes.
    const std::vector<std::string> odd = {"", "A", "AB", "A\x01", "\x01", std::string(1, '\0'), "\x82\xA0", "AB "};
    // Insert returns true for a key not yet there, so the eight must all differ. The empty key and
    // the single zero byte are told apart by length, which a comparison up to a terminator would
    // miss.
    for (const std::string& k : odd)
        EXPECT_TRUE(set.Insert(k)) << k;
    // Enough keys to grow the table several times; each found after the growth.
    for (int i = 0; i < 5000; ++i)
        EXPECT_TRUE(set.Insert("JA" + std::to_string(i) + "\x01" + "24/05/06"));
    EXPECT_EQ(set.Size(), odd.size() + 5000);
    for (const std::string& k : odd) {
        EXPECT_TRUE(set.Contains(k)) << k;
        EXPECT_FALSE(set.Insert(k)) << k;
    }
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE(set.Contains("JA" + std::to_string(i) + "\x01" + "24/05/06")) << i;
    // Near misses: a stored key made longer or cut short, and 5000, one past the last number. The
    // literals are split after \x01 because a hex escape takes in the hex digits that follow and
    // would swallow the 24.
    for (const char* k : {"ABC", "B", "JA5000\x01" "24/05/06", "JA1\x01" "24/05/0", "\x82"})
        EXPECT_FALSE(set.Contains(k)) << k;
    EXPECT_EQ(set.Size(), odd.size() + 5000);
    // An empty slot must not pass for the empty key.
    EXPECT_FALSE(ImportKeySet().Contains(""));
}

} // namespace

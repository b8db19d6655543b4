// The Wkd/Cfm area lists against SQLite queries on the same QSOs, and their
// text and CSV forms read back by python3's csv module.
#include "awards/AreaListRules.h"
#include "tests/awards/AwardsFixture.h"

#include "awards/WkdCfmCount.h"
#include "core/TextLines.h"

#include <QTemporaryDir>
#include <map>
#include <set>
#include <sqlite3.h>

using namespace awardstest;

namespace {

// What one area's QSOs add up to, filled both from a SQL row and from an AreaRow so that the two
// can be compared: the number of QSOs, whether any of them is confirmed, and the lowest record
// number.
struct Expected {
    int counted = 0;
    bool confirmed = false;
    int first = 0;
};

// Every QSO goes into the log and, with the same values, into an in-memory SQLite table next to a
// copy of the master data. A test then builds an area list from the log and states the same
// question in SQL, so the expected numbers come from a second, independent count. Records that a
// test adds to one side later must be added to the other too, if the comparison is to cover them.
class AreaListTest : public MasterLogTest {
protected:
    void SetUp() override
    {
        MasterLogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        exec("CREATE TABLE master(code TEXT, cls TEXT, name TEXT);"
             "CREATE TABLE qso(rec INTEGER, code TEXT, cls INTEGER, day TEXT, band INTEGER, mode TEXT,"
             " route TEXT, sent TEXT, rcv TEXT, call TEXT, gl TEXT)");
        MasterRecord m{};
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO master VALUES(?,?,?)", -1, &st, nullptr);
        // Record numbers start at 1, and the first read that fails ends the loop.
        for (int n = 1; dbf_read(&block->MasterDbf, n, &m) == 0; ++n) {
            // The string is a temporary that dies with this statement, so SQLITE_TRANSIENT makes
            // SQLite take its own copy. The code keeps its blanks, which is why later queries
            // compare with '1002  '.
            sqlite3_bind_text(st, 1, std::string(m.Code, 6).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, std::string(1, m.Flag[0]).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, std::string(m.QTH, 34).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // QSOs over cities, their wards, special wards on both sides of the
        // day they counted on their own, counties, a town under a county,
        // DX, every filter's values.
        const char* codes[] = {"1001",   "100101", "100105", "1002", "0101",   "010101", "01001",
                               "01001A", "0102",   "500A",   "2701", "270101", "1051"};
        const char* dates[] = {"95/06/01", "09/12/31", "10/04/01", "15/01/01", "24/07/07"};
        const char* freqs[] = {"7.026", "14.074", "50.3", "1296", "10368"};
        const char* modes[] = {"CW", "FT8", "SSB"};
        // Three marks per QSO in the order route, sent, received: "D J" is route D, nothing sent,
        // J received. "JJN" has a received mark, but N does not count as a confirmation where
        // NonRcv is 'N'.
        const char qsl[][4] = {"J  ", "D J", "N N", "J J", "  D", "JJN"};
        // Locators: 4 and 6 characters, none, and a blank fifth and sixth.
        const char* gls[] = {"PM95", "PM95VQ", "QM05AB", "", "PM95TX", "QM05", "PM96AA"};
        sqlite3_prepare_v2(db, "INSERT INTO qso VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
        // A fixed seed and unsigned arithmetic that wraps give the same 400 QSOs on every run.
        unsigned seed = 7;
        for (int i = 0; i < 400; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat quickly, so they are dropped. The rest is
            // read like a number with mixed digits, each divisor being the product of the earlier
            // list sizes (13, 65, 325, 975), so that the choices do not follow one another. The
            // first QSO has r = 13397077: r % 13 is 5 (010101), then 4 (24/07/07), 3 (1296), 1
            // (FT8) and 0 ("J  ").
            const unsigned r = seed >> 8;
            const std::string code = codes[r % 13], date = dates[(r / 13) % 5], freq = freqs[(r / 65) % 5];
            const std::string mode = modes[(r / 325) % 3];
            const char* q = qsl[(r / 975) % 6];
            const std::string call = "JA" + std::to_string(i);
            enginetest::fillQso(*block, call, date, "12:00J", code, freq);
            std::memcpy(block->Qso.QSL, q, 3);
            // Taken in turn and not from r, so each locator form is certain to occur.
            const std::string gl = gls[i % 7];
            enginetest::setText(block->Qso.GL, gl);
            enginetest::setVar(block->Qso, VMode, mode);
            int answer = 0;
            ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
            // atoi stops at the slash, and years above 51 belong to the 1900s: "95/06/01" becomes
            // "1995/06/01" and "09/12/31" becomes "2009/12/31". With four digits SQL can compare
            // days as plain text across the century.
            const int yy = std::atoi(date.c_str());
            const std::string day = std::to_string(yy > 51 ? 1900 + yy : 2000 + yy) + date.substr(2);
            // Higher bands share number 16, as they share one box in the filter, so 10368 MHz is
            // stored as 16.
            const int band = std::min(FreqPCheck(freq.c_str()), 16);
            // CurRecNo is the new record's number only after the append above, so the order of the
            // two must stay.
            sqlite3_bind_int(st, 1, block->QsoDbf.CurRecNo);
            sqlite3_bind_text(st, 2, cp932::padRight(code, 6).c_str(), -1, SQLITE_TRANSIENT);
            // The class of the QSO's own code, which the queries need to tell codes apart that
            // begin alike: the county code 01011 starts with the city code 0101.
            sqlite3_bind_int(st, 3, ChosonCheck(code.c_str()));
            sqlite3_bind_text(st, 4, day.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 5, band);
            sqlite3_bind_text(st, 6, mode.c_str(), -1, SQLITE_TRANSIENT);
            for (int k = 0; k < 3; ++k)
                sqlite3_bind_text(st, 7 + k, std::string(1, q[k]).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 10, call.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 11, cp932::padRight(gl, 6).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    // The base class tears down even after a skipped SetUp, when db is still null.
    void TearDown() override
    {
        if (db)
            sqlite3_close(db);
        MasterLogTest::TearDown();
    }
    // A failing ASSERT leaves this helper, not the caller; it marks the test as failed and prints
    // the statement.
    void exec(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    // key -> what the QSOs of the area give, for every area of the list.
    std::map<std::string, Expected> query(const std::string& sql)
    {
        std::map<std::string, Expected> out;
        sqlite3_stmt* st = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return.
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(st) == SQLITE_ROW) {
            Expected e;
            e.counted = sqlite3_column_int(st, 1);
            e.confirmed = sqlite3_column_int(st, 2) != 0;
            e.first = sqlite3_column_int(st, 3);
            // The map makes its own string of the key, since SQLite's text is valid only until the
            // next step.
            out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = e;
        }
        sqlite3_finalize(st);
        return out;
    }
    sqlite3* db = nullptr;
};

} // namespace

// Each case states one filter twice, as a request to BuildAreaList and as a SQL condition. Equal
// sizes together with every expected key being found mean that both sides have the same areas.
TEST_F(AreaListTest, ListsAgreeWithSqlite)
{
    struct Case {
        const char* what;
        int button;
        // Bit n stands for band n and 0 for all bands: (1 << 2) | (1 << 9) is 7 and 50 MHz and
        // corresponds to q.band IN (2, 9).
        std::uint32_t bands;
        std::vector<std::string> modes;
        const char *from, *to;
        const char *search0, *exclude2, *noWkd;
        // The received mark that, like a blank, is no confirmation. It goes into the SQL of every
        // case.
        char nonRcv;
        const char* where; // the same filter in SQL
    };
    const Case cases[] = {
        {"cities, everything", 1, 0, {}, "00/00/00", "", "", "", "", 'N', "1"},
        {"cities, 7 and 50 MHz", 1, (1u << 2) | (1u << 9), {}, "00/00/00", "", "", "", "", 'N', "q.band IN (2, 9)"},
        {"cities, 10 GHz box", 1, 1u << 16, {}, "00/00/00", "", "", "", "", 'N', "q.band = 16"},
        {"cities, CW and FT8 from 2009",
         1,
         0,
         {"CW", "FT8"},
         "09/01/01",
         "",
         "",
         "",
         "",
         'N',
         "q.mode IN ('CW','FT8') AND q.day >= '2009/01/01'"},
        {"cities, up to 10/04/01", 1, 0, {}, "00/00/00", "10/04/01", "", "", "", 'N', "q.day <= '2010/04/01'"},
        {"cities, a route no QSO has", 1, 0, {}, "00/00/00", "", "Z", "", "", 'N', "instr('Z', q.route) > 0"},
        {"counties, route J or D", 2, 0, {}, "00/00/00", "", "JD", "", "", 'N', "instr('JD', q.route) > 0"},
        {"wards, no N received, no route N",
         3,
         0,
         {},
         "00/00/00",
         "",
         "",
         "N",
         "N",
         ' ',
         "q.rcv <> 'N' AND q.route <> 'N'"},
        {"DX", 0, 0, {}, "00/00/00", "", "", "", "", 'N', "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AreaListRequest o;
        o.ClassButton = c.button;
        o.Filter.Bands = c.bands;
        o.Filter.Modes = c.modes;
        o.Filter.From = c.from;
        o.Filter.To = c.to;
        o.Filter.QslSearch[0] = c.search0;
        o.Filter.QslExclude[2] = c.exclude2;
        o.Filter.NoWkd = c.noWkd;
        o.Filter.NonRcv = c.nonRcv;
        // Areas of the class (cities with the special wards), their keys, and
        // the QSOs under each key of the right family.
        const std::string len = c.button == 1 ? "CASE WHEN m.code BETWEEN '100101' AND '100123' THEN 6 ELSE 4 END"
            : c.button == 2                   ? "5"
                                              : "6";
        // The button number picks the class digit: 0 is DX ('3'), 1 cities, 2 counties, 3 wards
        // ('6').
        const std::string cls = std::string(1, "3456"[c.button]);
        std::string areas = "SELECT substr(m.code, 1, " + len + ") AS k, m.code AS code FROM master m WHERE m.cls = '" +
            cls + "'" + (c.button == 1 ? " OR m.code BETWEEN '100101' AND '100123'" : "");
        // Comparing the start of a code alone would also catch other classes. A four-digit city
        // therefore refuses county and town QSOs, and a county refuses wards, since 010101 starts
        // with 01010. A special ward counts on its own only from 2010/04/01 on.
        std::string family = c.button == 1 ? "NOT (length(a.k) = 4 AND q.cls IN (5, 7)) AND NOT (length(a.k) = 6 "
                                             "AND q.day < '2010/04/01')"
            : c.button == 2                ? "q.cls <> 6"
                                           : "1";
        // The comparison is 1 or 0 for each QSO, so MAX turns it into "at least one is confirmed".
        // The inner join drops areas without a QSO, as the worked list does.
        const std::string sql = "SELECT a.k, COUNT(*), MAX(q.rcv NOT IN (' ', '" + std::string(1, c.nonRcv) +
            "')), MIN(q.rec) FROM (" + areas + ") a JOIN qso q ON substr(q.code, 1, length(a.k)) = a.k WHERE " +
            family + " AND (" + c.where + ") GROUP BY a.code";
        const auto expected = query(sql);
        std::map<std::string, Expected> got;
        int confirmed = 0;
        for (const AreaRow& r : BuildAreaList(*block, o, 0)) {
            Expected e{r.Counted, r.Confirmed, r.FirstRecord};
            confirmed += r.Confirmed;
            // A row shows at most eight stations, while Counted goes on: 10 QSOs give 8 cells.
            EXPECT_EQ(r.Cells.size(), std::size_t(std::min(r.Counted, 8)));
            got[r.Key] = e;
        }
        const auto& want = expected;
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [key, e] : want) {
            SCOPED_TRACE(key);
            ASSERT_TRUE(got.count(key));
            EXPECT_EQ(got[key].counted, e.counted);
            EXPECT_EQ(got[key].confirmed, e.confirmed);
        }
        // Not worked: every area of the class without a QSO (QSL filters left
        // out), bar the old special-ward cities and codes past 'A'.
        if (c.search0[0]) {
            // The not-worked list leaves the QSL filters out: an area worked
            // only through a filtered route is still worked.
            std::string anyRoute = sql;
            // Replaces the route condition by one that is true for every QSO. The search finds the
            // right place because the cases with a route have a long condition that occurs once in
            // the statement.
            anyRoute.replace(anyRoute.find(c.where), std::strlen(c.where), "1");
            const auto worked = query(anyRoute);
            const auto notWorked = BuildAreaList(*block, o, 1);
            for (const AreaRow& r : notWorked)
                EXPECT_EQ(worked.count(r.Key), 0u) << r.Key;
            const auto areas = query("SELECT code, 0, 0, 0 FROM master WHERE cls = '" + cls + "'");
            if (c.button == 2) {
                // For counties the two lists share out the whole class. Cities are left out of
                // this sum because their not-worked list skips the old ward cities.
                EXPECT_EQ(notWorked.size() + worked.size(), areas.size());
            }
            // Some areas must remain unworked, or the check of the not-worked list would have
            // nothing to tell apart. Dropping the route filter can only add areas, never take one
            // away.
            EXPECT_LT(worked.size(), areas.size());
            EXPECT_GE(worked.size(), want.size());
        }
    }
}

// Filter.From is left as the request sets it up, so this covers the default itself and not a date
// given by the test.
TEST_F(AreaListTest, TheDefaultFromDateKeepsOldQsosAndSpecialWardsFollowTheirDay)
{
    AreaListRequest o;
    o.ClassButton = 1;
    o.Filter.NonRcv = 'N';
    std::map<std::string, AreaRow> rows;
    for (const AreaRow& r : BuildAreaList(*block, o, 0))
        rows[r.Key] = r;
    // 1995 QSOs count under the default "00/00/00".
    const auto old = query("SELECT '1002', COUNT(*), 0, 0 FROM qso WHERE code = '1002  ' AND day < '2000'");
    // Proves that the random QSOs include some from 1995; without them the equal counts below
    // would say nothing about old dates. COUNT without GROUP BY gives one row even for no match,
    // so at() finds its key.
    ASSERT_GT(old.at("1002").counted, 0);
    ASSERT_TRUE(rows.count("1002"));
    const auto all = query("SELECT '1002', COUNT(*), 0, 0 FROM qso WHERE code = '1002  '");
    EXPECT_EQ(rows["1002"].Counted, all.at("1002").counted);
    // Each cell: the callsign, "(" received mark ")" for a confirmation, the record number.
    for (const std::string& cell : rows["1002"].Cells) {
        SCOPED_TRACE(cell);
        ASSERT_EQ(cell.back(), '>');
        // Takes the digits between the last '<' and the closing '>': "JA2BB   <9>" gives "9". The
        // record number leads back to the one QSO the cell was made from.
        const std::string rec = cell.substr(cell.rfind('<') + 1, cell.size() - cell.rfind('<') - 2);
        const auto q = query("SELECT call, 0, rcv NOT IN (' ', 'N'), 0 FROM qso WHERE rec = " + rec);
        ASSERT_EQ(q.size(), 1u);
        const std::string call = q.begin()->first;
        EXPECT_EQ(cell.compare(0, call.size(), call), 0);
        EXPECT_EQ(cell[call.size()] == '(', q.begin()->second.confirmed);
    }
    // A special ward before 10/04/01 only under 1001; from that day under both.
    const auto ward = query("SELECT '100101', COUNT(*), 0, 0 FROM qso WHERE code = '100101' AND day >= '2010/04/01'");
    EXPECT_EQ(rows["100101"].Counted, ward.at("100101").counted);
    const auto city = query("SELECT '1001', COUNT(*), 0, 0 FROM qso WHERE substr(code, 1, 4) = '1001'");
    // The city takes every QSO whose code starts with 1001, ward QSOs of any date included, so one
    // ward QSO from 2010 on is counted in both rows.
    EXPECT_EQ(rows["1001"].Counted, city.at("1001").counted);
}

// The rows are made by hand to hold what CSV can break on, a comma and quotation marks, and more
// QSOs than cells. Python's csv module reads the file, so writer and reader do not share a
// mistake.
TEST(AreaListOutput, CsvAndTextReadBack)
{
    std::vector<AreaRow> rows(2);
    rows[0].Key = "1001";
    rows[0].Name = "Sapporo, north";
    rows[0].Counted = 10;
    rows[0].Confirmed = true;
    for (int i = 0; i < 8; ++i)
        rows[0].Cells.push_back("JA1AA" + std::to_string(i) + "(J)                 <" + std::to_string(i + 1) + ">");
    rows[1].Key = "1002";
    rows[1].Name = "Say \"hi\"";
    rows[1].Counted = 1;
    rows[1].Cells.push_back("JA2BB                   <9>");
    // A cell is quoted only when its content needs it, and a quotation mark inside is doubled.
    EXPECT_EQ(CsvCell("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvCell("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(CsvCell("plain"), "plain");
    QTemporaryDir dir;
    TextLines csv;
    for (const auto& l : AreaListLines(rows, 0, true))
        csv.Add(l);
    const QString file = dir.filePath(QStringLiteral("WkdList.csv"));
    ASSERT_TRUE(csv.SaveToFile(file));
    // The script is passed to the shell in double quotes, so it uses only single quotes itself.
    // The file is read as CP932, and newline='' leaves the line ends to the csv module.
    const std::string script = "import csv,sys\n"
                               "sys.stdout.reconfigure(encoding='utf-8')\n"
                               "rows = list(csv.reader(open(sys.argv[1], encoding='cp932', newline='')))\n"
                               "print(len(rows), [len(r) for r in rows])\n"
                               "print(rows[1][3], '|', rows[1][4], '|', rows[1][12], '|', rows[2][3])\n";
    const std::string out =
        enginetest::runCommand("/usr/bin/python3 -c \"" + script + "\" " + file.toStdString() + " 2>&1");
    // Three lines with the heading. The first row fills all 13 columns: four in front, eight
    // stations, and "他2局" for the 10 - 8 QSOs not shown; the second needs only 4 + 1. The padding
    // and record number of a cell are dropped. The literal is split before the "2", which would
    // otherwise be read as part of the hex escape.
    EXPECT_EQ(out,
              "3 [13, 13, 5]\nSapporo, north | JA1AA0(J) | \xe4\xbb\x96"
              "2\xe5\xb1\x80 | Say \"hi\"\n");
    const auto text = AreaListLines(rows, 0, false);
    ASSERT_EQ(text.size(), 2u);
    // The text form has no heading line, and its first column is the row's position in the list,
    // not the number of QSOs, which is 1 here.
    EXPECT_EQ(text[1], "2       1002   Say \"hi\"        JA2BB");
}

TEST_F(AreaListTest, TheDomesticListShowsTheWardsOfWardCitiesAndNoCounties)
{
    // The test master has no towns: one under the county 01001.
    ASSERT_EQ(testdata::AppendMasterRecords(*block, {testdata::MakeMasterRecord("01001A", "Town", "7  1")}), 0);
    // The SQL copy was made in SetUp, so the added town has to be entered there as well.
    exec("INSERT INTO master VALUES('01001A', '7', 'Town')");
    AreaListRequest o;
    o.ClassButton = kAreaDomestic;
    o.Filter.NonRcv = 'N';
    // Cities (4 digits) but the ward cities, wards (6 digits), towns and
    // villages (5 digits and a letter); no DX, no counties.
    const std::string city = "m.code GLOB '[0-9][0-9][0-9][0-9]  '";
    const std::string town = "m.code GLOB '[0-9][0-9][0-9][0-9][0-9][A-Z]'";
    const std::string ward = "m.code GLOB '[0-9][0-9][0-9][0-9][0-9][0-9]'";
    // Written out here instead of being taken from IsWardCity, so the expected list does not
    // depend on the code it checks.
    const std::string wardCities = "('0101','0601','0801','1001','1101','1103','1110','1201','1344','1801','1802',"
                                   "'2001','2201','2501','2502','2701','3101','3501','4001','4021','4301')";
    const std::string areas = "SELECT CASE WHEN " + city + " THEN substr(m.code, 1, 4) ELSE m.code END AS k, " + town +
        " AS town FROM master m WHERE m.cls <> '3' AND ((" + city + " AND substr(m.code, 1, 4) NOT IN " + wardCities +
        ") OR " + ward + " OR " + town + ")";
    // Codes that begin alike are separated by kind: a town takes no city or ward QSOs, the other
    // areas no county or town QSOs. A QSO with the bare code of a ward city, such as 1001, matches
    // no listed area and is counted nowhere.
    const auto want = query("SELECT a.k, COUNT(*), MAX(q.rcv NOT IN (' ', 'N')), MIN(q.rec) FROM (" + areas +
                            ") a JOIN qso q ON substr(q.code, 1, length(a.k)) = a.k WHERE (a.town AND q.cls NOT IN "
                            "(4, 6)) OR (NOT a.town AND q.cls NOT IN (5, 7)) GROUP BY a.k");
    std::map<std::string, AreaRow> got;
    for (const AreaRow& r : BuildAreaList(*block, o, 0))
        got[r.Key] = r;
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, e] : want) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(got.count(key));
        EXPECT_EQ(got[key].Counted, e.counted);
        EXPECT_EQ(got[key].Confirmed, e.confirmed);
    }
    // The table of what the list shows and leaves out.
    const struct {
        const char* key;
        bool listed;
    } shown[] = {{"0101", false},  {"010101", true}, {"1001", false},  {"100101", true},
                 {"100105", true}, {"2701", false},  {"270101", true}, {"1002", true},
                 {"01001", false}, {"01001A", true}, {"500A", false}};
    for (const auto& s : shown)
        EXPECT_EQ(got.count(s.key), s.listed ? 1u : 0u) << s.key;
    for (const auto& [key, r] : got) {
        EXPECT_NE(key.size(), 5u) << "a county: " << key;
        EXPECT_FALSE(key.size() == 4 && IsWardCity(key)) << key;
    }
}

// Locator lists come from the log's work index, so the index on GL is built and opened first.
// Their rows carry the locator in Name and leave Key empty.
TEST_F(AreaListTest, LocatorListsAgreeWithSqliteAndAStaleIndexIsSaid)
{
    IndexSlot& slot = block->Slot(WorkIdx);
    // Kept as a separate string because idx_open is handed the slot itself together with the path.
    const std::string work = slot.Path;
    ASSERT_EQ(MakeIndex(block->QsoPath, "GL", work.c_str()), 0);
    ASSERT_EQ(idx_open(work.c_str(), &slot), 0);
    // A locator of four characters has blanks in places five and six. It counts in the
    // four-character list only, and a QSO without a locator in neither.
    const struct {
        int button;
        const char* search0;
        const char* where;
    } cases[] = {
        {kAreaGl4, "", "1"},
        {kAreaGl6, "", "substr(gl, 5, 2) <> '  '"},
        {kAreaGl4, "J", "route = 'J'"},
        {kAreaGl6, "DN", "substr(gl, 5, 2) <> '  ' AND route IN ('D', 'N')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + c.search0);
        AreaListRequest o;
        o.ClassButton = c.button;
        o.Filter.QslSearch[0] = c.search0;
        o.Filter.NonRcv = 'N';
        const std::string len = c.button == kAreaGl4 ? "4" : "6";
        const auto want = query("SELECT substr(gl, 1, " + len +
                                "), COUNT(*), MAX(rcv NOT IN (' ', 'N')), 0 FROM qso "
                                "WHERE substr(gl, 1, 4) <> '    ' AND " +
                                c.where + " GROUP BY 1");
        // Starts at a value that is not success, so the 0 below must have been set by the call.
        // Further down it starts at 0 for the same reason, before kErrStale is expected.
        int rc = -1;
        const auto rows = BuildAreaList(*block, o, 0, {}, &rc);
        EXPECT_EQ(rc, 0);
        ASSERT_EQ(rows.size(), want.size());
        std::string last;
        for (const AreaRow& r : rows) {
            SCOPED_TRACE(r.Name);
            // Strictly less also rules out equal neighbours, so one comparison covers both order
            // and duplicates.
            EXPECT_LT(last, r.Name) << "one row per locator, in locator order";
            last = r.Name;
            ASSERT_TRUE(want.count(r.Name));
            EXPECT_EQ(r.Counted, want.at(r.Name).counted);
            EXPECT_EQ(r.Confirmed, want.at(r.Name).confirmed);
            EXPECT_TRUE(r.Key.empty());
        }
        // The lists of what is missing have no locator form.
        EXPECT_TRUE(BuildAreaList(*block, o, 1).empty());
    }
    // The data outgrows the work index: said, not listed as if whole.
    enginetest::fillQso(*block, "JA9ZZ", "24/08/01", "12:00J", "1002");
    int answer = 0;
    ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    AreaListRequest o;
    o.ClassButton = kAreaGl4;
    int rc = 0;
    BuildAreaList(*block, o, 0, {}, &rc);
    EXPECT_EQ(rc, kErrStale);
    idx_close(&slot);
}

TEST_F(AreaListTest, WorkedAndConfirmedAreasAgreeWithTheTally)
{
    // Has to run first: it writes the marks into the master records that the loop below reads. Its
    // 'N' and "N" are the same rules as NonRcv and NoWkd in the requests further down; with
    // different values the sets could not agree.
    ASSERT_GE(TallyWkdCfmRecords(*block, 1, block->RecordCount(), "", 'N', "N", {}, true), 0);
    const WkdCfmCounts tally = CountWkdCfm(*block);
    // The areas the tally marked, by class character: worked, confirmed.
    std::map<char, std::set<std::string>> marked, confirmedMarks;
    MasterRecord m{};
    for (int n = 1; dbf_read(&block->MasterDbf, n, &m) == 0; ++n) {
        char marks[17];
        // Wget_bit takes the marks from block->Master and not from a record passed to it, so each
        // record is copied there first.
        std::memcpy(&block->Master, &m, sizeof m);
        Wget_bit(marks, block.get());
        const std::string code(cp932::trimRight(std::string_view(m.Code, 6)));
        const std::string_view all(marks, 16);
        // A confirmed area is a worked one too, so either letter in any of the 16 places puts it
        // in the first set.
        if (all.find_first_of("WC") != std::string_view::npos)
            marked[m.Flag[0]].insert(code);
        if (all.find('C') != std::string_view::npos)
            confirmedMarks[m.Flag[0]].insert(code);
    }
    const struct {
        const char* what;
        int button;
        char cls;
    } cases[] = {{"DX", 0, '3'}, {"cities", 1, '4'}, {"counties", 2, '5'}, {"wards", 3, '6'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AreaListRequest o;
        o.ClassButton = c.button;
        o.Filter.NoWkd = "N";
        o.Filter.NonRcv = 'N';
        std::set<std::string> worked, confirmed;
        for (const AreaRow& r : BuildAreaList(*block, o, 0)) {
            // The city list also shows the special wards under the city class.
            if (c.button == 1 && r.Key.size() == 6)
                continue;
            // DX keys come padded to six characters, while the codes from the master were trimmed
            // above.
            const std::string key(cp932::trimRight(r.Key));
            worked.insert(key);
            if (r.Confirmed)
                confirmed.insert(key);
        }
        // The tally also marks Tokyo's old city codes 1051-1073 from the
        // special wards' QSOs; the list counts only their own QSOs.
        std::set<std::string> fromTally = marked[c.cls], confirmedFromTally = confirmedMarks[c.cls];
        // An old city stays in the set only if the list found it through QSOs of its own, as can
        // happen for 1051, whose code the test data uses. 1055 has none and is removed, although
        // the tally marks it through ward 100105.
        if (c.button == 1)
            for (int old = 1051; old <= 1073; ++old)
                if (!worked.count(std::to_string(old))) {
                    fromTally.erase(std::to_string(old));
                    confirmedFromTally.erase(std::to_string(old));
                }
        EXPECT_EQ(worked, fromTally);
        EXPECT_EQ(confirmed, confirmedFromTally);
        // The position in "345678" is the row of the class, so '5' gives 2. The last column must
        // equal the number of areas with any mark, counted before the old cities were removed.
        EXPECT_EQ(int(marked[c.cls].size()), tally.Wkd[std::string_view("345678").find(c.cls)][16]);
    }
}

// The Wkd/Cfm count and reset on a real log, checked against an
// independent SQLite tally of the same QSOs.
#include "awards/WkdCfmCount.h"
#include "tests/awards/AwardsFixture.h"
#include "awards/MasterRecords.h"

#include "core/Helpers.h"

#include <sqlite3.h>

#include <map>
#include <random>

using namespace awardstest;

namespace {

class WkdCfmTest : public MasterLogTest {
protected:
    void SetUp() override
    {
        MasterLogTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the code below would use a block that may not be open.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Towns and villages, and a city that takes no marks.
        std::vector<MasterRecord> extra = {
            testdata::MakeMasterRecord("01001A", "town", "7  8"),
            testdata::MakeMasterRecord("01001B", "village", "8  8"),
            testdata::MakeMasterRecord("4799", "no marks", "4  6"),
        };
        // The '-' marks stand at bands 1 and 6. The one at band 1 is what makes the tally pass the
        // area by.
        PackMarks(extra[2], " -    -         ");
        ASSERT_EQ(testdata::AppendMasterRecords(*block, extra), 0);
    }
    // The qsl text has three characters: the route first and the received mark third. The date is
    // given as year, month and day with two digits each.
    void addQso(const std::string& code, const std::string& date, const std::string& freq, const std::string& qsl,
                const std::string& mode)
    {
        enginetest::fillQso(*block, "JA1ZZZ", date, "12:00J", code, freq);
        // The fields are changed in block->Qso after fillQso has filled it and before the append
        // stores it.
        enginetest::setText(block->Qso.QSL, qsl);
        enginetest::setVar(block->Qso, VMode, mode);
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    void setMarks(const std::string& code, const std::string& marks)
    {
        const int n = masterNo(code);
        ASSERT_GT(n, 0);
        MasterRecord r;
        ASSERT_EQ(dbf_read(&block->MasterDbf, n, &r), 0);
        PackMarks(r, marks);
        // Only the five mark bytes at offset 45 are written, so the name before them and the
        // position from byte 50 on stay as they are.
        ASSERT_EQ(dbf_write2(&block->MasterDbf, n, r.WkdCfm, 45, 5), 0);
    }
    std::string marksOf(const std::string& code)
    {
        MasterRecord r;
        // A failed read gives a word that cannot equal any text of 16 marks, so a wrong code fails
        // the comparison visibly.
        if (ReadMasterRecord(*block, masterNo(code), &r) != 0)
            return "missing";
        return UnpackMarks(r);
    }
};

// The counts are indexed by class, starting at '3': DX is 0, cities are 1, towns 4 and villages 5.
int classIndex(char c) { return c - '3'; }

// Puts back the tally's slice size when a test that changes it ends.
struct SliceSizeKept {
    // The size is saved when the object is created, so it has to be declared before the first
    // change. The destructor also puts it back when an ASSERT leaves the test early.
    int saved = WkdCfmSliceRecords;
    ~SliceSizeKept() { WkdCfmSliceRecords = saved; }
};

// The tally rules applied record by record through the engine's reads and
// the master code index: a second, plain reading of the rules to hold the
// one-pass tally against.
int referenceTally(LogBlock& block, int first, int last, char notReceived, std::string_view excludedRoutes)
{
    // Marks every master record with this code on one band. The code must already be padded to six
    // characters, because both the search and the comparison use six.
    auto markArea = [&](const std::string& code, int band, char mark) {
        IndexSlot& byCode = block.Slot(MasterCodeIdx);
        for (int n = idx_search(&byCode, code.c_str(), 6); n > 0; n = idx_next(&byCode)) {
            // The walk ends at the first entry with another code. The record is read into
            // block.Master because Wget_bit and Wput_bit work there.
            if (dbf_read(&block.MasterDbf, n, &block.Master) != 0 ||
                std::memcmp(block.Master.Code, code.data(), 6) != 0)
                break;
            char marks[17];
            Wget_bit(marks, &block);
            // A '-' at band 1 closes the area on all bands, not just on that one.
            if (marks[1] == '-')
                continue;
            // A mark can only rise: blank becomes W or C, and W becomes C. A later QSO without
            // confirmation leaves a C alone.
            const char old = marks[band];
            if (old == 'C' || (old == 'W' && mark == 'W'))
                continue;
            marks[band] = mark;
            Wput_bit(&block, marks);
            dbf_write2(&block.MasterDbf, n, block.Master.WkdCfm, 45, 5);
        }
    };
    int tallied = 0;
    auto qso = std::make_unique<QsoRecord>();
    // The range is cut to the records that exist, so a start past the end tallies nothing and
    // gives 0.
    for (int n = std::max(first, 1); n <= std::min(last, int(block.QsoDbf.RecordCount)); ++n) {
        // The deletion mark is byte 0 of the stored record and is read separately from the QSO's
        // fields.
        char deleted = ' ';
        if (ZVK_readv(&block, n, qso.get()) != 0 || dbf_read2(&block.QsoDbf, n, &deleted, 0, 1) != 0 || deleted == '*')
            continue;
        const std::string code = cp932::padRight(std::string_view(qso->Code, sizeof qso->Code), 6);
        // Only bands 0 to 15 have a mark. Anything else is passed by, as are a blank code and an
        // excluded route.
        const int band = FreqPCheck(qso->Freq());
        if (IsBlank(code) || (qso->QSL[0] && excludedRoutes.find(qso->QSL[0]) != std::string_view::npos) || band < 0 ||
            band >= 16)
            continue;
        const char rcv = qso->QSL[2];
        // Any received mark other than blank, zero or the given letter confirms. With 'N' given,
        // both 'Y' and '*' make a C.
        const char mark = (rcv == ' ' || rcv == '\0' || rcv == notReceived) ? 'W' : 'C';
        markArea(code, band, mark);
        std::string parent;
        if (ChosonCheck(code.c_str()) == 6) {
            // A ward also counts for its city, the first four digits. From 1 April 2010 on, wards
            // 100101 to 100123 count for 1051 to 1073 instead: 100103 - 99050 = 1053. A date that
            // cannot be read falls under the earlier rule.
            const long ward = std::strtol(code.c_str(), nullptr, 10);
            const auto t = ParseQsoDateTime(std::string_view(qso->Date, sizeof qso->Date), "00:00");
            const bool later = t && std::make_tuple(t->year, t->month, t->day) > std::make_tuple(2010, 3, 31);
            parent = ward >= 100101 && ward <= 100123 && later ? std::to_string(ward - 99050) : code.substr(0, 4);
        } else if (ChosonCheck(code.c_str()) == 7) {
            // A town or village also counts for the area named by its first five characters, so
            // 01001A counts for 01001.
            parent = code.substr(0, 5);
        }
        if (!parent.empty())
            markArea(cp932::padRight(parent, 6), band, mark);
        // This counts QSOs, not marks, so a QSO that changes nothing in the master is included.
        ++tallied;
    }
    return tallied;
}

// The tally rules written as SQL over the same QSOs.
struct SqlTally {
    sqlite3* db = nullptr;
    SqlTally()
    {
        sqlite3_open(":memory:", &db);
        // The dates are stored as year-month-day text, so comparing them as text also puts them in
        // time order. The dash column is 1 for areas that take no marks.
        exec("CREATE TABLE qso(code TEXT, band INT, route TEXT, rcv TEXT, ymd TEXT, mode TEXT);"
             "CREATE TABLE master(code TEXT PRIMARY KEY, cls TEXT, dash INT);");
    }
    ~SqlTally() { sqlite3_close(db); }
    void exec(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    }
    // The QSOs the tally takes.
    int counted(const std::string& modeFilter)
    {
        // The filter must arrive already quoted, as in 'CW','FT8', because it is put straight into
        // the IN list.
        const std::string modes = modeFilter.empty() ? "" : " AND mode IN (" + modeFilter + ")";
        const std::string sql =
            "SELECT COUNT(*) FROM qso WHERE route <> 'P' AND band BETWEEN 0 AND 15 AND code <> ''" + modes;
        sqlite3_stmt* st = nullptr;
        // A query that fails leaves -1, which differs from the 0 of a query that finds nothing.
        int n = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    }
    // (code, band) -> 'W' / 'C' for every master area that takes marks.
    std::map<std::pair<std::string, int>, char> marks(const std::string& modeFilter)
    {
        const std::string modes = modeFilter.empty() ? "" : " AND mode IN (" + modeFilter + ")";
        // The first part keeps the QSOs that count. The second lists each under its own code and
        // again under its parent: four digits for a ward, the code minus 99050 for wards 100101 to
        // 100123 since April 2010, five characters for a town or village. Unconfirmed is 1 and
        // confirmed 2, so MAX lets one confirmation win. The join drops codes without a master
        // record and areas with dashes.
        const std::string sql =
            "WITH q AS (SELECT * FROM qso WHERE route <> 'P' AND band BETWEEN 0 AND 15 AND code <> ''" + modes +
            "),"
            " t AS (SELECT code AS area, band, rcv FROM q"
            "  UNION ALL SELECT substr(code,1,4), band, rcv FROM q WHERE length(code)=6 AND code NOT GLOB '*[A-Z]'"
            "   AND NOT (CAST(code AS INT) BETWEEN 100101 AND 100123 AND ymd >= '2010-04-01')"
            "  UNION ALL SELECT CAST(CAST(code AS INT) - 99050 AS TEXT), band, rcv FROM q"
            "   WHERE CAST(code AS INT) BETWEEN 100101 AND 100123 AND ymd >= '2010-04-01' AND length(code)=6"
            "  UNION ALL SELECT substr(code,1,5), band, rcv FROM q WHERE length(code)=6 AND code GLOB '*[A-Z]')"
            " SELECT t.area, t.band, MAX(CASE WHEN t.rcv IN (' ', 'N') THEN 1 ELSE 2 END)"
            " FROM t JOIN master m ON m.code = t.area AND m.dash = 0 GROUP BY t.area, t.band";
        std::map<std::pair<std::string, int>, char> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            out[{reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_int(st, 1)}] =
                sqlite3_column_int(st, 2) == 2 ? 'C' : 'W';
        sqlite3_finalize(st);
        return out;
    }
};

} // namespace

TEST_F(WkdCfmTest, TallyAndCountMatchAnIndependentSqlTally)
{
    SqlTally sql;
    MasterRecord r;
    for (int n = 1; ReadMasterRecord(*block, n, &r) == 0; ++n) {
        const std::string code(cp932::trimRight(std::string_view(r.Code, 6)));
        // The code is trimmed because the QSO table holds its codes without padding, and the join
        // needs them equal. A code that occurs twice in the master is taken once.
        sql.exec("INSERT OR IGNORE INTO master VALUES('" + code + "','" + std::string(1, r.Flag[0]) + "'," +
                 (UnpackMarks(r)[1] == '-' ? "1" : "0") + ")");
    }
    // The list mixes cities, wards on both sides of the 2010 rule, a district, a town, a village
    // and DX entities. 1053 is marked directly and also through ward 100103, so both ways meet in
    // one area. 4799 takes no marks.
    const char* codes[] = {"1002",   "1003",   "0102", "100103", "100105", "100123", "010101", "01001",
                           "01001A", "01001B", "500A", "501A",   "4799",   "1053",   "9999"};
    const char* freqs[] = {"1.9",   "3.5",  "7.026", "14.074", "21.0",    "50.3",  "144.1",
                           "430.0", "1200", "2400",  "5600",   "435/145", "10100", "abc"};
    const char* routes = "JBP ";
    const char* rcvs = " YN*";
    const char* modes[] = {"CW", "SSB", "FT8"};
    // The fixed seed gives the same log on every run. Taking the remainder keeps the numbers equal
    // across standard libraries, which a distribution object would not promise.
    std::mt19937 rng(15);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // One transaction around the 1500 inserts spares SQLite a commit for each.
    sql.exec("BEGIN");
    for (int i = 0; i < 1500; ++i) {
        const std::string code = codes[pick(15)];
        // The years 2008 to 2012 lie on both sides of 1 April 2010, when the parent of some wards
        // changes. Days stop at 28 so that the date exists in every month.
        const int y = 2008 + pick(5), m = 1 + pick(12), d = 1 + pick(28);
        char date[40], ymd[40]; // room for any int: no truncation warning
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", y % 100, m, d);
        std::snprintf(ymd, sizeof ymd, "%04d-%02d-%02d", y, m, d);
        const std::string freq = freqs[pick(14)];
        const std::string qsl = {routes[pick(4)], ' ', rcvs[pick(4)]};
        const std::string mode = modes[pick(3)];
        addQso(code, date, freq, qsl, mode);
        // FreqPCheck turns the frequency into a band before it is stored, so the SQL works on band
        // numbers alone.
        sql.exec("INSERT INTO qso VALUES('" + code + "'," + std::to_string(FreqPCheck(freq.c_str())) + ",'" +
                 qsl.substr(0, 1) + "','" + qsl.substr(2, 1) + "','" + ymd + "','" + mode + "')");
    }
    sql.exec("COMMIT");

    // Slices: the whole log in one, or in several read side by side.
    SliceSizeKept kept;
    // Two filters, two starting states and two slice sizes make eight runs over the same log. 1 <<
    // 30 is more than the log holds and keeps it in one slice, while 10 splits it.
    for (const std::string filter : {"", "CW,FT8"})
        for (const bool fromBlank : {false, true})
            for (const int slicedFrom : {1 << 30, 10}) {
                WkdCfmSliceRecords = slicedFrom;
                SCOPED_TRACE("mode filter " + filter + (fromBlank ? ", from blank" : ", after a reset") +
                             (slicedFrom == 10 ? ", in slices" : ""));
                if (fromBlank) {
                    // Marks left from before are the reset's to clear.
                    setMarks("1002", "CCCCCCCCCCCCCCCC");
                    // Both kinds of old mark are planted on all 16 bands. Any that the tally
                    // failed to clear would differ from the SQL result.
                    setMarks("500A", "WWWWWWWWWWWWWWWW");
                } else {
                    ResetWkdCfmMarks(*block);
                }
                std::string quoted;
                // Turns CW,FT8 into 'CW','FT8' for the IN list. An empty filter stays empty and
                // takes every mode.
                for (const auto& f : SplitCommaText(filter))
                    quoted += (quoted.empty() ? "'" : ",'") + f + "'";
                EXPECT_EQ(TallyWkdCfmRecords(*block, 1, block->RecordCount(), filter, 'N', "P", {}, fromBlank),
                          sql.counted(quoted));
                const auto expected = sql.marks(quoted);
                // Every area's marks.
                WkdCfmCounts want;
                // Holds for each code whether it was worked and whether it was confirmed on any
                // band. The ALL cell can then count an area once, however many bands it has.
                std::map<std::string, std::pair<bool, bool>> all;
                for (int n = 1; ReadMasterRecord(*block, n, &r) == 0; ++n) {
                    const std::string code(cp932::trimRight(std::string_view(r.Code, 6)));
                    const std::string got = UnpackMarks(r);
                    for (int b = 0; b < 16; ++b) {
                        const auto it = expected.find({code, b});
                        // An area that the SQL does not return must be blank, except that a closed
                        // one keeps its dashes at bands 1 and 6.
                        const char mark =
                            it == expected.end() ? (got[1] == '-' && (b == 1 || b == 6) ? '-' : ' ') : it->second;
                        ASSERT_EQ(got[std::size_t(b)], mark) << code << " band " << b;
                        if (mark == 'W' || mark == 'C') {
                            // A confirmed area counts as worked too, so a C adds to both tables
                            // and a W to the first alone.
                            ++want.Wkd[std::size_t(classIndex(r.Flag[0]))][std::size_t(b)];
                            all[code].first = true;
                        }
                        if (mark == 'C') {
                            ++want.Cfm[std::size_t(classIndex(r.Flag[0]))][std::size_t(b)];
                            all[code].second = true;
                        }
                    }
                    want.Wkd[std::size_t(classIndex(r.Flag[0]))][16] += all[code].first;
                    want.Cfm[std::size_t(classIndex(r.Flag[0]))][16] += all[code].second;
                }
                // Every cell of the count.
                const WkdCfmCounts got = CountWkdCfm(*block);
                EXPECT_EQ(got.Wkd, want.Wkd);
                EXPECT_EQ(got.Cfm, want.Cfm);
                // Two empty counts would also be equal. At least six areas of class '4' have to be
                // worked, which shows that the tally did something.
                EXPECT_GT(got.Wkd[1][16], 5);
            }
}

TEST_F(WkdCfmTest, OnePassMatchesARecordByRecordTallyFromAnyStart)
{
    std::mt19937 rng(3);
    const char* codes[] = {"1002", "100103", "100121", "01001A", "501A", "", "4799"};
    const char* freqs[] = {"7.0", "14.0", "435/145", "10100", "x"};
    for (int i = 0; i < 400; ++i) {
        const int y = int(rng() % 100);
        char date[16];
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", y, 1 + int(rng() % 12), 1 + int(rng() % 28));
        addQso(codes[rng() % 7], date, freqs[rng() % 5], std::string{"JP "[rng() % 3], ' ', " YN"[rng() % 3]}, "CW");
    }
    // Marks one QSO as deleted. Both tallies have to pass it by, though it still takes up a record
    // number.
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 5), 0);
    SliceSizeKept kept;
    // The starts are the first record, one in the middle, the last, and one past the end of the
    // 400 QSOs. A slice size of 2 splits even short ranges.
    for (const int slicedFrom : {1 << 30, 2})
        for (const int start : {1, 150, 400, 401}) {
            WkdCfmSliceRecords = slicedFrom;
            SCOPED_TRACE(std::to_string(start) + (slicedFrom == 2 ? " in slices" : ""));
            ResetWkdCfmMarks(*block);
            setMarks("1002", "  W             "); // marks already there stay or rise
            // The reference tally writes into the same master, so its result is copied to want
            // before the marks are reset for the tally under test.
            const int byRecord = referenceTally(*block, start, block->RecordCount(), 'N', "P");
            std::vector<std::string> want;
            for (int n = 1; n <= block->MasterDbf.RecordCount; ++n) {
                MasterRecord r;
                ASSERT_EQ(ReadMasterRecord(*block, n, &r), 0);
                want.push_back(UnpackMarks(r));
            }
            auto expectWanted = [&] {
                for (int n = 1; n <= block->MasterDbf.RecordCount; ++n) {
                    MasterRecord r;
                    ASSERT_EQ(ReadMasterRecord(*block, n, &r), 0);
                    ASSERT_EQ(UnpackMarks(r), want[std::size_t(n - 1)]) << "record " << n;
                    // The first packed byte is compared as well as the unpacked text, against the
                    // value that ResetFirstByte gives for the record.
                    ASSERT_EQ(r.WkdCfm[0], ResetFirstByte(r)) << "record " << n;
                }
            };
            ResetWkdCfmMarks(*block);
            // The same starting mark as for the reference, because a mark already there affects
            // the result.
            setMarks("1002", "  W             ");
            EXPECT_EQ(TallyWkdCfmRecords(*block, start, block->RecordCount(), "", 'N', "P"), byRecord);
            expectWanted();
            // From blank: marks left from before are reset on the way, '-' kept.
            setMarks("1003", "CCW             ");
            // These old marks lie outside the starting state, so any of them that survived would
            // differ from the wanted text.
            setMarks("500A", "W W             ");
            setMarks("1002", "C               ");
            TallyWkdCfmRecords(*block, start, block->RecordCount(), "", 'N', "P", {}, true);
            setMarks("1002", "  W             "); // the reset would have blanked it; put the start's mark back
            // Putting back the start's mark overwrote what the tally had given 1002. A second
            // tally without the reset adds that again and changes no other area, since repeating a
            // tally cannot raise a mark further.
            TallyWkdCfmRecords(*block, start, block->RecordCount(), "", 'N', "P");
            expectWanted();
        }
}

TEST_F(WkdCfmTest, CountRules)
{
    // '-' counts neither; W and C on two bands count once in both ALL cells.
    setMarks("1002", "  W   C         ");
    setMarks("1003", "--              ");
    setMarks("500A", "C               ");
    setMarks("01001A", "   W            ");
    // Band 6 of 1002 holds a C and counts as worked and confirmed, while the W on band 2 counts as
    // worked only. Index 1 is the cities, 0 the DX entities and 4 the towns.
    const WkdCfmCounts c = CountWkdCfm(*block);
    EXPECT_EQ(c.Wkd[1][2], 1);
    EXPECT_EQ(c.Wkd[1][6], 1);
    EXPECT_EQ(c.Cfm[1][6], 1);
    EXPECT_EQ(c.Cfm[1][2], 0);
    EXPECT_EQ(c.Wkd[1][16], 1);
    EXPECT_EQ(c.Cfm[1][16], 1);
    EXPECT_EQ(c.Wkd[1][0], 0);
    EXPECT_EQ(c.Wkd[0][0], 1);
    EXPECT_EQ(c.Cfm[0][16], 1);
    EXPECT_EQ(c.Wkd[4][3], 1);
    EXPECT_EQ(WkdCfmCellText(c.Wkd[1][16], c.Cfm[1][16]), "1/1");
    // Nothing worked and nothing confirmed gives an empty cell. A single zero is still written
    // out, as in 12/0.
    EXPECT_EQ(WkdCfmCellText(0, 0), "");
    EXPECT_EQ(WkdCfmCellText(12, 0), "12/0");
    const auto rows = WkdCfmExportRows(c);
    // A heading, sixteen bands and ALL make 18 rows. Band b stands in row b + 1, so band 14 is row
    // 15 and the last band, SAT, is row 16.
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[1].substr(0, 5), "1.9M,");
    EXPECT_EQ(rows[15].substr(0, 5), "5600M");
    EXPECT_EQ(rows[16], "SAT,,,,,,");
    // After ALL come six cells for the classes '3' to '8'. The empty ones are classes without any
    // worked area, and the town shows 1/0.
    EXPECT_EQ(rows[17], "ALL,1/1,1/1,,,1/0,");

    // The reset blanks W and C and keeps the '-' marks.
    EXPECT_EQ(ResetWkdCfmMarks(*block), int(block->MasterDbf.RecordCount));
    EXPECT_EQ(marksOf("1002"), std::string(16, ' '));
    EXPECT_EQ(marksOf("1003"), "--              ");
    EXPECT_EQ(marksOf("4799"), " -    -         ");
    const WkdCfmCounts z = CountWkdCfm(*block);
    EXPECT_EQ(z.Wkd, WkdCfmCounts{}.Wkd);
    EXPECT_EQ(z.Cfm, WkdCfmCounts{}.Cfm);
}

TEST(WkdCfmStart, ClampsToTheData)
{
    // The lower limit wins over the upper one: with no records the start is still 1 and not 0. The
    // input is a long long, so a number too large for an int can be brought into range too.
    const struct {
        long long in;
        int count;
        int out;
    } cases[] = {
        {0, 100, 1}, {-5, 100, 1}, {1, 100, 1}, {50, 100, 50}, {100, 100, 100}, {101, 100, 100}, {7, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampTallyStart(c.in, c.count), c.out) << c.in << " of " << c.count;
}

TEST_F(WkdCfmTest, EveryWayOutOfTheMasterWritesEndsTheirBatch)
{
    // The first QSO is confirmed and gives 1002 a C on band 2. The second dates from after April
    // 2010, so ward 100103 counts for 1053 and 1001 must stay blank to the end.
    addQso("1002", "24/05/01", "7.0", "J Y", "CW");
    addQso("100103", "24/05/01", "14.0", "J  ", "CW");
    // The cases run in this order and build on each other's marks. The second finds the C already
    // there and has nothing to write. The third starts from blank at QSO 2, so 1002 loses its mark
    // because its own QSO is not in the range.
    const struct {
        const char* what;
        std::function<void()> run;
        std::string marks1002;
    } cases[] = {
        {"tally", [&] { TallyWkdCfmRecords(*block, 1, 2, "", 'N', "P"); }, "  C             "},
        {"tally changing nothing", [&] { TallyWkdCfmRecords(*block, 1, 2, "", 'N', "P"); }, "  C             "},
        {"tally from blank", [&] { TallyWkdCfmRecords(*block, 2, 2, "", 'N', "P", {}, true); }, std::string(16, ' ')},
        {"tally of no records", [&] { TallyWkdCfmRecords(*block, 5, 9, "", 'N', "P"); }, std::string(16, ' ')},
        {"reset",
         [&] {
             setMarks("1002", "W               ");
             ResetWkdCfmMarks(*block);
         },
         std::string(16, ' ')},
        {"unreadable QSO file",
         [&] {
             setMarks("1002", "W               ");
             const std::string path = block->QsoPath;
             // A path that cannot be opened makes the tally fail with -1, and the marks must then
             // stay as they were. The real path is copied first and put back for whatever uses the
             // block afterwards.
             std::strcpy(block->QsoPath, "/nonexistent/x.qdb");
             EXPECT_EQ(TallyWkdCfmRecords(*block, 1, 2, "", 'N', "P"), -1);
             std::strcpy(block->QsoPath, path.c_str());
         },
         "W               "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        // Ending a batch when none is open gives kErrArgument, so that error is the wanted result
        // here. Success would mean that the call before had not ended its own.
        EXPECT_EQ(dbf_write_batch_end(&block->MasterDbf), kErrArgument) << "a batch was left open";
        EXPECT_EQ(marksOf("1002"), c.marks1002);
    }
    EXPECT_EQ(marksOf("1001"), std::string(16, ' '));
}

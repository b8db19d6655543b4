// The Wkd/Cfm tally on a real log: QSO records in, master marks out.
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/SaveRules.h"

#include "engine/EngineFixture.h"

#include <QProgressBar>

#include <memory>
#include <vector>

using namespace enginetest;

namespace {

struct Qso {
    const char* code;
    const char* date;
    const char* freq;
    const char* qsl; // route, sent, received
    const char* mode;
};

class TallyTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Codes of every class the tally knows, and one area that takes no marks.
        for (const char* code : {"1001  ", "100103", "1053  ", "01001 ", "01001A", "JA    ", "1002  ", "1003  "}) {
            std::memset(&block->Master, ' ', sizeof block->Master);
            std::memcpy(block->Master.Code, code, 6);
            std::memset(block->Master.WkdCfm, 0, 5);
            if (std::string(code) == "1003  ") {
                const std::string marks = " -              ";
                Wput_bit(block.get(), marks.c_str());
            }
            int answer = 0;
            ASSERT_EQ(ZVK_append(block.get(), 34, &answer), 0);
        }
    }
    void add(const Qso& q)
    {
        fillQso(*block, "JA1ABC", q.date, "12:00J", q.code, q.freq);
        setText(block->Qso.QSL, q.qsl);
        setVar(block->Qso, VMode, q.mode);
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    // The 16 marks of the master record with code.
    std::string marks(const char* code)
    {
        const int n = idx_search(&block->Slot(MasterCodeIdx), code, 6);
        if (n <= 0 || dbf_read(&block->MasterDbf, n, &block->Master) != 0)
            return "missing";
        char out[17];
        Wget_bit(out, block.get());
        return out;
    }
};

// Marks of the 16 band slots: index 2 is 40 m, 4 20 m, 6 15 m, 9 6 m.
std::string with(std::initializer_list<std::pair<int, char>> set)
{
    std::string m(16, ' ');
    for (auto [band, mark] : set)
        m[static_cast<std::size_t>(band)] = mark;
    return m;
}

} // namespace

TEST_F(TallyTest, MarksAreasAndTheirParentsByTheRules)
{
    const Qso qsos[] = {
        {"1001", "24/05/01", "7.026", "J  ", "CW"}, // worked on 40 m
        {"1001", "24/05/02", "7.026", "J Y", "CW"}, // then confirmed
        {"1001", "24/05/03", "7.030", "J  ", "CW"}, // a later worked one never takes the C back
        {"1001", "24/05/04", "14.074", "J N", "FT8"}, // 'N' is the not-received mark here
        {"100103", "10/03/31", "21.0", "J  ", "CW"}, // a ward: its city 1001 before April 2010
        {"100103", "10/04/01", "50.3", "J Y", "CW"}, // from April 2010 the city 1053
        {"01001A", "24/05/05", "21.0", "J Y", "SSB"}, // a town: its county 01001
        {"JA", "24/05/06", "14.0", "J Y", "CW"}, // DX: no parent
        {"1002", "24/05/07", "7.0", "P Y", "CW"}, // an excluded route
        {"1002", "24/05/08", "8.0", "J Y", "CW"}, // no band
        {"1002", "24/05/09", "10G", "J Y", "CW"}, // a band without a mark slot
        {"", "24/05/10", "7.0", "J Y", "CW"}, // no area code
        {"1003", "24/05/11", "7.0", "J Y", "CW"}, // an area that takes no marks
    };
    for (const auto& q : qsos)
        add(q);
    block->QsoDbf.CurRecNo = 1;
    QProgressBar bar;
    EXPECT_EQ(TallyWkdCfm(&bar, *block, "", 'N', "P"), 9);
    EXPECT_EQ(bar.maximum(), 1);

    const std::pair<const char*, std::string> want[] = {
        {"1001  ", with({{2, 'C'}, {4, 'W'}, {6, 'W'}})},
        {"100103", with({{6, 'W'}, {9, 'C'}})},
        {"1053  ", with({{9, 'C'}})},
        {"01001A", with({{6, 'C'}})},
        {"01001 ", with({{6, 'C'}})},
        {"JA    ", with({{4, 'C'}})},
        {"1002  ", with({})},
        {"1003  ", with({{1, '-'}})},
    };
    for (const auto& [code, m] : want)
        EXPECT_EQ(marks(code), m) << code;
}

TEST_F(TallyTest, ModeFilterDeletedRecordsAndTheSingleRecordCall)
{
    add({"1001", "24/05/01", "7.026", "J Y", "CW"});
    add({"1002", "24/05/01", "14.0", "J Y", "SSB"});
    add({"1002", "24/05/01", "21.0", "J Y", "FT8"});
    add({"1053", "24/05/01", "7.0", "J Y", "CW"});
    add({"01001", "24/05/01", "7.0", "J Y", "CW"});
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 4), 0);

    // Without a bar only the current record counts.
    block->QsoDbf.CurRecNo = 2;
    EXPECT_EQ(TallyWkdCfm(nullptr, *block, "", ' ', "P"), 1);
    EXPECT_EQ(marks("1001  "), with({}));
    EXPECT_EQ(marks("1002  "), with({{4, 'C'}}));
    block->QsoDbf.CurRecNo = -1;
    EXPECT_EQ(TallyWkdCfm(nullptr, *block, "", ' ', "P"), 0);

    // A mode filter takes whole entries of its list: "FT" is not FT8.
    EXPECT_EQ(TallyWkdCfmRecords(*block, 1, 99, "FT,CW", ' ', "P"), 2);
    EXPECT_EQ(marks("1001  "), with({{2, 'C'}}));
    EXPECT_EQ(marks("1002  "), with({{4, 'C'}}));
    EXPECT_EQ(marks("01001 "), with({{2, 'C'}}));
    EXPECT_EQ(marks("1053  "), with({})) << "a deleted QSO was never worked";
}

namespace {

struct Rewrite {
    int record;
    Qso now;
};

struct EditCase {
    const char* name;
    std::vector<Qso> log;
    std::vector<Rewrite> edits;
    const char* modeFilter = "";
};

} // namespace

// After every rewrite of a saved QSO the marks are what a full recount from
// blank gives: the single-record tally only raises marks, so whatever the old
// record gave has to go first.
TEST_F(TallyTest, MarksAfterARewriteEqualAFullRecount)
{
    const EditCase cases[] = {
        {"received mark taken back, ward and city",
         {{"100103", "24/05/01", "7.026", "J Y", "CW"}},
         {{1, {"100103", "24/05/01", "7.026", "J  ", "CW"}}}},
        {"received mark taken back, another QSO worked",
         {{"1001", "24/05/01", "7.026", "J Y", "CW"}, {"1001", "24/05/02", "7.030", "J  ", "CW"}},
         {{1, {"1001", "24/05/01", "7.026", "J N", "CW"}}}},
        {"band changed",
         {{"1001", "24/05/01", "7.026", "J  ", "CW"}},
         {{1, {"1001", "24/05/01", "14.074", "J  ", "CW"}}}},
        {"route changed to an excluded one",
         {{"01001A", "24/05/01", "21.0", "J Y", "SSB"}},
         {{1, {"01001A", "24/05/01", "21.0", "P Y", "SSB"}}}},
        {"mode changed out of the tally's modes",
         {{"1002", "24/05/01", "7.0", "J Y", "CW"}},
         {{1, {"1002", "24/05/01", "7.0", "J Y", "SSB"}}},
         "CW"},
        {"date moves a ward's QSO to its earlier city",
         {{"100103", "10/04/01", "50.3", "J Y", "CW"}},
         {{1, {"100103", "10/03/31", "50.3", "J Y", "CW"}}}},
        {"code changed, the old area kept by a worked QSO",
         {{"1001", "24/05/01", "7.026", "J Y", "CW"}, {"1001", "24/05/02", "7.026", "J  ", "CW"}},
         {{1, {"1002", "24/05/01", "7.026", "J Y", "CW"}}}},
        {"taken back, then given again, then nothing changed",
         {{"1001", "24/05/01", "7.026", "J Y", "CW"}},
         {{1, {"1001", "24/05/01", "7.026", "J  ", "CW"}},
          {1, {"1001", "24/05/01", "7.026", "J Y", "CW"}},
          {1, {"1001", "24/05/01", "7.026", "J Y", "CW"}}}},
    };
    const char* codes[] = {"1001  ", "100103", "1053  ", "01001 ", "01001A", "JA    ", "1002  ", "1003  "};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const TallyOptions opts{c.modeFilter, 'N', "P"};
        for (const auto& q : c.log)
            add(q);
        ASSERT_GE(TallyWkdCfmRecords(*block, 1, 99, opts.ModeFilter, opts.NotReceived, opts.ExcludedRoutes), 0);
        for (const auto& e : c.edits) {
            ASSERT_EQ(ZVK_read(block.get(), e.record, 3), 0);
            auto old = std::make_unique<LogBlock>();
            CopyLogContext(*block, *old);
            setText(block->Qso.Code, e.now.code);
            setText(block->Qso.Date, e.now.date);
            setText(block->Qso.QSL, e.now.qsl);
            setVar(block->Qso, VFreq, e.now.freq);
            setVar(block->Qso, VMode, e.now.mode);
            int answer = 0;
            ASSERT_EQ(ZVK_update(block.get(), old.get(), e.record, 16, &answer), 0);
            ClearOldCodeWkdBit(*block, *old, e.record, opts);

            std::vector<std::string> after;
            for (const char* code : codes)
                after.push_back(marks(code));
            ASSERT_GE(
                TallyWkdCfmRecords(*block, 1, 99, opts.ModeFilter, opts.NotReceived, opts.ExcludedRoutes, {}, true), 0);
            for (std::size_t i = 0; i < std::size(codes); ++i)
                EXPECT_EQ(after[i], marks(codes[i])) << codes[i];
        }
    }
}

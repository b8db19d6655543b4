// The data checker's rules on engine logs: one change from a clean QSO per
// case, the order of dates across zones, the settings texts.
#include "maintenance/DataCheckRules.h"
#include "platform/WorkerThreads.h"
#include "engine/Nubrix50.h"
#include "tests/maintenance/MaintenanceFixture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace maintenancetest {
namespace {

struct FindingCase {
    const char* Name;
    std::function<void(LogBlock&)> Change;
    std::vector<std::string> Findings; // UTF-8, after "No.%d\t"
    unsigned Set = kAllDataChecks;
};

class DataCheckTest : public LogTest {
protected:
    // Findings of the last record after a clean one was changed.
    std::vector<std::string> findingsOf(const FindingCase& c)
    {
        fillClean(*block);
        c.Change(*block);
        appendCurrent();
        DataCheckOptions o;
        o.Set = c.Set;
        const int n = block->RecordCount();
        auto report = RunDataCheck(*block, n, o);
        std::vector<std::string> out;
        const std::string head = "No." + std::to_string(n) + "\t";
        for (std::size_t i = 2; i < report.size(); ++i) {
            EXPECT_EQ(report[i].rfind(head, 0), 0u) << report[i];
            out.push_back(cp932::toUtf8(report[i].substr(head.size())));
        }
        return out;
    }
};

void setRst(LogBlock& b, const char* mode, const char* his, const char* my)
{
    setVar(b.Qso, VMode, mode);
    setVar(b.Qso, VHis, his);
    setVar(b.Qso, VMy, my);
}

TEST_F(DataCheckTest, EachCheckReportsItsOwnFindingAndNothingElse)
{
    const std::vector<FindingCase> cases = {
        {"clean", [](LogBlock&) {}, {}},
        {"month 13", [](LogBlock& b) { setText(b.Qso.Date, "26/13/02"); }, {"不正な日付または時間"}},
        {"hour 25", [](LogBlock& b) { setText(b.Qso.Time, "25:00J"); }, {"不正な日付または時間"}},
        {"30 February", [](LogBlock& b) { setText(b.Qso.Date, "26/02/30"); }, {"不正な日付または時間"}},
        {"FT8 -12 +05", [](LogBlock& b) { setRst(b, "FT8", "-12", "+05"); }, {}},
        {"FT8 -45", [](LogBlock& b) { setRst(b, "FT8", "-45", "+05"); }, {"HisRST==-45, MyRST==+05"}},
        {"CW 599", [](LogBlock& b) { setRst(b, "CW", "599", "599"); }, {}},
        {"CW 59", [](LogBlock& b) { setRst(b, "CW", "59", "599"); }, {"HisRST==59, MyRST==599"}},
        {"SSB 59+", [](LogBlock& b) { setRst(b, "SSB", "59+", "59"); }, {}},
        {"SSB 599", [](LogBlock& b) { setRst(b, "SSB", "599", "59"); }, {"HisRST==599, MyRST==59"}},
        {"unknown code", [](LogBlock& b) { setText(b.Qso.Code, "9999"); }, {"存在しないコード==9999"}},
        {"full-width blank code",
         [](LogBlock& b) {
             setText(b.Qso.Code,
                     "\x81\x40"
                     "01");
         },
         {"コードが全角スペース"}},
        {"QTH far from the master",
         [](LogBlock& b) { setVar(b.Qso, VQth, jp("港区")); },
         {"マスターデータとの不一致==港区"}},
        {"QTH one character off", [](LogBlock& b) { setVar(b.Qso, VQth, jp("千代田町")); }, {}},
        {"no band", [](LogBlock& b) { setVar(b.Qso, VFreq, "123"); }, {"認識できないバンド==123"}},
        {"lower-case mode",
         [](LogBlock& b) { setRst(b, "cw", "599", "599"); },
         {"HisRST==599, MyRST==599", "変なモード==cw"}},
        {"one-letter mode", [](LogBlock& b) { setRst(b, "C", "599", "599"); }, {"変なモード==C"}},
        {"blank QSL sent", [](LogBlock& b) { setText(b.Qso.QSL, "J  "); }, {"QSL欄が空白"}},
        {"code 13 on area 2",
         [](LogBlock& b) {
             setText(b.Qso.Call, "JA2ABC");
             setText(b.Qso.Code, "1301");
             setVar(b.Qso, VQth, jp("横浜市"));
         },
         {"エリア番号とJCC/Gコードの不一致==JA2ABC"}},
        {"code 13 on /1",
         [](LogBlock& b) {
             setText(b.Qso.Call, "JA2ABC/1");
             setText(b.Qso.Code, "1301");
             setVar(b.Qso, VQth, jp("横浜市"));
         },
         {}},
        {"7K prefix is area 1", [](LogBlock& b) { setText(b.Qso.Call, "7K4ABC"); }, {}},
        {"/P", [](LogBlock& b) { setText(b.Qso.Call, "JA1ABC/P"); }, {"移動エリアが/P==JA1ABC/P"}},
        {"foreign form without DX flag",
         [](LogBlock& b) {
             setText(b.Qso.Call, "W1AW");
             setText(b.Qso.Code, "");
         },
         {"変な国内局==W1AW"}},
        {"foreign form with DX flag",
         [](LogBlock& b) {
             setText(b.Qso.Call, "W1AW");
             setText(b.Qso.Code, "");
             b.Qso.Flags = kFlagDx;
         },
         {}},
        {"control character",
         [](LogBlock& b) {
             setVar(b.Qso, VRemarks1,
                    "a\x01"
                    "b");
         },
         {"化け文字（&H01～&H1F）あり"}},
        {"katakana A is whole", [](LogBlock& b) { setVar(b.Qso, VName, jp("アイ")); }, {}},
        {"empty set checks the date only",
         [](LogBlock& b) {
             setText(b.Qso.Date, "26/13/02");
             setText(b.Qso.QSL, "J  ");
         },
         {"不正な日付または時間"},
         0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findingsOf(c), c.Findings) << c.Name;
}

TEST_F(DataCheckTest, DamagedTextIsFoundByWholeCharacters)
{
    // Text the engine would not write itself, as a damaged file holds it.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"ab\x88", "No.7\t化け文字（漢字分断）あり"},
        {"\x88\x1f", "No.7\t化け文字（漢字分断）あり"},
        {"a\x1f\x88", "No.7\t化け文字（&H01～&H1F）あり"},
        {jp("漢字ア"), nullptr},
        {"\xb1\x1f", "No.7\t化け文字（&H01～&H1F）あり"},
        // Past the first eight bytes, in the last few.
        {"abcdefghi\x01", "No.7\t化け文字（&H01～&H1F）あり"},
        {"abcdefghijklmnop\x88", "No.7\t化け文字（漢字分断）あり"},
        {"abcdefghijklmnopq", nullptr},
    };
    for (const auto& [remarks, finding] : cases) {
        fillClean(*block);
        setVar(block->Qso, VRemarks1, remarks);
        QsoChecker checker({}, {});
        std::vector<std::string> out;
        checker.Check(7, block->Qso, out);
        const std::vector<std::string> want = finding ? std::vector<std::string>{finding} : std::vector<std::string>{};
        std::vector<std::string> got;
        for (const auto& l : out)
            got.push_back(cp932::toUtf8(l));
        EXPECT_EQ(got, want) << cp932::toUtf8(remarks);
    }
}

// A run remembers what it worked out for a mode, a frequency, a code and
// a date; the record after one with the same text but a different neighbour
// must still be judged on its own.
TEST_F(DataCheckTest, RecurringTextsAreJudgedAfreshWhereTheyDiffer)
{
    struct Qso {
        std::function<void(LogBlock&)> Change;
        std::vector<std::string> Findings;
    };
    auto rst = [](const char* mode, const char* his, const char* my) {
        return [=](LogBlock& b) { setRst(b, mode, his, my); };
    };
    auto qth = [](const char* code, const char* place) {
        return [=](LogBlock& b) {
            setText(b.Qso.Code, code);
            setVar(b.Qso, VQth, jp(place));
        };
    };
    auto freq = [](const char* f) { return [=](LogBlock& b) { setVar(b.Qso, VFreq, f); }; };
    const std::vector<Qso> log = {
        {rst("FT8", "-12", "+05"), {}},
        {rst("FT8", "599", "599"), {"HisRST==599, MyRST==599"}},
        {rst("FT8", "-10", "-10"), {}},
        {rst("CW", "599", "599"), {}},
        {rst("CW", "59", "599"), {"HisRST==59, MyRST==599"}},
        {freq("7,026"), {"周波数にカンマ==7,026"}},
        {freq("7.026"), {}},
        {freq("7,026"), {"周波数にカンマ==7,026"}},
        {qth("1001", "港区"), {"マスターデータとの不一致==港区"}},
        {qth("1001", "千代田区"), {}},
        {qth("1001", "港区"), {"マスターデータとの不一致==港区"}},
        {qth("9999", "千代田区"), {"存在しないコード==9999"}},
        {qth("9999", "千代田区"), {"存在しないコード==9999"}},
        {[](LogBlock& b) { setText(b.Qso.Date, "26/02/30"); }, {"不正な日付または時間"}},
        {[](LogBlock&) {}, {}},
        // 12:15 UTC is 21:15 JST, later than the next record's 12:16 JST.
        {[](LogBlock& b) { setText(b.Qso.Time, "12:15U"); }, {"日付・時間順でない"}},
        {[](LogBlock&) {}, {}},
        {[](LogBlock& b) { setText(b.Qso.Date, "26/02/30"); }, {"不正な日付または時間"}},
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "12:%02dJ", int(i));
        fillClean(*block, "26/01/02", time);
        log[i].Change(*block);
        appendCurrent();
    }
    DataCheckOptions o;
    o.Set = kAllDataChecks;
    const auto report = RunDataCheck(*block, 1, o);
    std::vector<std::string> got, want;
    for (std::size_t i = 2; i < report.size(); ++i)
        got.push_back(cp932::toUtf8(report[i]));
    for (std::size_t i = log.size(); i-- > 0;)
        for (const auto& f : log[i].Findings)
            want.push_back("No." + std::to_string(i + 1) + "\t" + f);
    EXPECT_EQ(got, want);
}

// The walk reads the stored bytes themselves: damage anywhere in a field,
// and a NUL, which ends its text as in a record read.
TEST_F(DataCheckTest, StoredBytesAreJudgedAsTheRecordReadsThem)
{
    QsoRawLayout layout;
    struct Case {
        const char* Name;
        int Item; // ItCall or a text field's item
        std::string Bytes;
        const char* Finding;
    };
    std::string kanji = "aa";
    while (kanji.size() < 54)
        kanji += jp("漢");
    const std::vector<Case> cases = {
        {"cut kanji at the end", ItRemarks1, "ab\x88", "化け文字（漢字分断）あり"},
        {"lead byte before a control", ItRemarks1, "\x88\x1f", "化け文字（漢字分断）あり"},
        {"control before a lead byte", ItRemarks1, "a\x1f\x88", "化け文字（&H01～&H1F）あり"},
        {"whole kanji", ItRemarks1, jp("漢字ア"), nullptr},
        {"NUL ends the text", ItRemarks1, std::string("ab\0\x01\x88", 5), nullptr},
        {"control far into the field", ItRemarks1, std::string(40, 'a') + "\x01", "化け文字（&H01～&H1F）あり"},
        {"cut kanji far into the field", ItRemarks1, std::string(41, 'a') + "\x88", "化け文字（漢字分断）あり"},
        {"kanji to the last byte", ItRemarks1, kanji, nullptr},
        {"control in the callsign", ItCall, "JA1\x01" "BC", "化け文字（&H01～&H1F）あり"},
        {"cut kanji in the last field", ItRemarks2, std::string(53, 'b') + "\x88", "化け文字（漢字分断）あり"},
    };
    for (const auto& c : cases) {
        fillClean(*block);
        appendCurrent();
        const int n = block->RecordCount();
        ASSERT_TRUE(GetQsoRawLayout(*block, layout));
        const int at = c.Item == ItCall ? 1 : layout.Offset[c.Item == ItRemarks1 ? VRemarks1 : VRemarks2];
        const int width = c.Item == ItCall ? 20 : layout.Width[c.Item == ItRemarks1 ? VRemarks1 : VRemarks2];
        std::string field = c.Bytes.substr(0, std::size_t(width));
        field.resize(std::size_t(width), ' ');
        ASSERT_EQ(dbf_write2(&block->QsoDbf, n, field.data(), at, width), 0) << c.Name;
        DataCheckOptions o;
        o.Set = kCheckQsl;
        const auto report = RunDataCheck(*block, n, o);
        std::vector<std::string> got;
        for (std::size_t i = 2; i < report.size(); ++i)
            got.push_back(cp932::toUtf8(report[i]));
        const std::vector<std::string> want =
            c.Finding ? std::vector<std::string>{"No." + std::to_string(n) + "\t" + c.Finding} : std::vector<std::string>{};
        EXPECT_EQ(got, want) << c.Name;
    }
}

TEST_F(DataCheckTest, UtcAndJstCompareInJstWhateverTheLocalZone)
{
    // 23:30 UTC is 08:30 JST the next morning.
    fillClean(*block, "26/01/02", "23:30U");
    appendCurrent();
    fillClean(*block, "26/01/03", "08:00J");
    appendCurrent();
    fillClean(*block, "26/01/03", "09:00J");
    appendCurrent();
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    for (const char* zone : {"America/New_York", "Asia/Tokyo", "UTC"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        DataCheckOptions o;
        o.Set = kCheckDateTime;
        const auto report = RunDataCheck(*block, 1, o);
        ASSERT_EQ(report.size(), 3u) << zone;
        EXPECT_EQ(cp932::toUtf8(report[2]), "No.1\t日付・時間順でない") << zone;
    }
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// The report's lines as UTF-8, past the header.
std::vector<std::string> findingLines(const DataCheckReport& report)
{
    std::vector<std::string> out;
    for (std::size_t i = 2; i < report.size(); ++i)
        out.push_back(cp932::toUtf8(report[i]));
    return out;
}

// The walk judges a date and time from the record's stamp bytes: the same
// findings as from the texts a record read shows for them.
TEST_F(DataCheckTest, StampBytesAreJudgedAsTheirTextsRead)
{
    struct Case {
        const char* Name;
        std::array<unsigned char, 6> Stamp; // century, yy, mm, dd, hh, mm (bit 7: UTC)
        const char* Finding; // against the next record, 26/01/02 12:00 JST
    };
    const std::vector<Case> cases = {
        {"JST before", {20, 26, 1, 2, 11, 59}, nullptr},
        {"JST after", {20, 26, 1, 2, 12, 1}, "日付・時間順でない"},
        {"UTC 03:30 is 12:30 JST", {20, 26, 1, 2, 3, 0x80 | 30}, "日付・時間順でない"},
        {"UTC 02:59 is 11:59 JST", {20, 26, 1, 2, 2, 0x80 | 59}, nullptr},
        {"UTC late the day before is 08:30 JST", {20, 26, 1, 1, 23, 0x80 | 30}, nullptr},
        {"UTC 23:30 is the next morning", {20, 26, 1, 2, 23, 0x80 | 30}, "日付・時間順でない"},
        {"UTC on New Year's Eve", {20, 25, 12, 31, 23, 0x80 | 30}, nullptr},
        {"month 13", {20, 26, 13, 2, 11, 0}, "不正な日付または時間"},
        {"month byte 101 reads 01", {20, 26, 101, 2, 11, 0}, nullptr},
        {"year byte 126 reads 26", {20, 126, 1, 2, 12, 1}, "日付・時間順でない"},
        {"29 February 2025", {20, 25, 2, 29, 11, 0}, "不正な日付または時間"},
        {"29 February 2024", {20, 24, 2, 29, 11, 0}, nullptr},
        {"hour 24", {20, 26, 1, 2, 24, 0}, "不正な日付または時間"},
        {"minute 60", {20, 26, 1, 2, 11, 60}, "不正な日付または時間"},
        {"day 0", {20, 26, 1, 0, 11, 0}, "不正な日付または時間"},
        {"no stamp", {0, 0, 0, 0, 0, 0}, "不正な日付または時間"},
        {"no century", {0, 26, 1, 2, 11, 0}, nullptr},
    };
    for (const Case& c : cases) {
        fillClean(*block);
        appendCurrent();
        const int n = block->RecordCount();
        ASSERT_EQ(dbf_write2(&block->QsoDbf, n, c.Stamp.data(), 21, 6), 0) << c.Name;
        fillClean(*block, "26/01/02", "12:00J");
        appendCurrent();
        DataCheckOptions o;
        o.Set = kCheckDateTime;
        const std::vector<std::string> walked = findingLines(RunDataCheck(*block, n, o));
        // The records as a read decodes them, checked one after the other.
        QsoChecker checker(o, {});
        std::vector<std::string> read;
        auto q = std::make_unique<QsoRecord>();
        for (const int r : {n + 1, n}) {
            ASSERT_EQ(ZVK_readv(block.get(), r, q.get()), 0);
            checker.Check(r, *q, read);
        }
        for (std::string& l : read)
            l = cp932::toUtf8(l);
        const std::vector<std::string> want =
            c.Finding ? std::vector<std::string>{"No." + std::to_string(n) + "\t" + c.Finding} : std::vector<std::string>{};
        EXPECT_EQ(walked, want) << c.Name;
        EXPECT_EQ(read, want) << c.Name;
    }
}

// Text fields laid out to end and start on 64-byte lines of the record.
class WideLayoutCheckTest : public DataCheckTest {
protected:
    void createLog() override
    {
        // His at 44, My 54..63, Freq 64..123, Mode 124..127, then the rest.
        QsoTableLayout layout{};
        const int w[8] = {10, 10, 60, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create((dir + "/NUBRIX.qdb").c_str(), &layout), 0);
    }
};

// The walk trims a raw record's texts as a record read does, wherever a
// text lies in the record.
TEST_F(WideLayoutCheckTest, RawTextsAreTrimmedAsARecordReadsThem)
{
    QsoRawLayout layout;
    ASSERT_TRUE(GetQsoRawLayout(*block, layout));
    ASSERT_EQ(layout.Offset[VMy] + layout.Width[VMy], 64);
    ASSERT_EQ(layout.Offset[VMode] + layout.Width[VMode], 128);
    struct Case {
        int Field;
        std::string Bytes; // padded with blanks to the width
        const char* Finding;
    };
    const std::vector<Case> cases = {
        {VMy, "5999999999", "HisRST==59, MyRST==5999999999"},
        {VMy, "59  5", "HisRST==59, MyRST==59  5"},
        {VMy, "", "HisRST==59, MyRST=="},
        {VMy, "         9", "HisRST==59, MyRST==         9"},
        {VHis, "5999999999", "HisRST==5999999999, MyRST==59"},
        {VFreq, "123", "認識できないバンド==123"},
        {VFreq, "7" + std::string(58, ' ') + "9", nullptr},
        {VFreq, std::string(59, ' ') + "7", nullptr},
        {VMode, "Fm", nullptr},
        {VMode, "c", "変なモード==c"},
        {VMode, "c  x", "変なモード==c  x"},
        {VMode, "", "変なモード=="},
    };
    DataCheckOptions o;
    o.Set = kCheckRst | kCheckFreq | kCheckMode;
    for (const Case& c : cases) {
        fillClean(*block);
        setRst(*block, "SSB", "59", "59");
        appendCurrent();
        const int n = block->RecordCount();
        std::string field = c.Bytes;
        field.resize(std::size_t(layout.Width[c.Field]), ' ');
        ASSERT_EQ(dbf_write2(&block->QsoDbf, n, field.data(), layout.Offset[c.Field], layout.Width[c.Field]), 0);
        const std::vector<std::string> walked = findingLines(RunDataCheck(*block, n, o));
        QsoChecker checker(o, {});
        std::vector<std::string> read;
        auto q = std::make_unique<QsoRecord>();
        ASSERT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
        checker.Check(n, *q, read);
        for (std::string& l : read)
            l = cp932::toUtf8(l);
        EXPECT_EQ(walked, read) << c.Bytes;
        if (c.Finding) {
            EXPECT_NE(std::find(walked.begin(), walked.end(), "No." + std::to_string(n) + "\t" + c.Finding),
                      walked.end())
                << c.Bytes;
        }
    }
}

// Blocks of records checked on several threads and joined: the same lines
// as one walk, whatever the block size, the order of dates judged across
// the blocks' edges (also past blocks with no valid date).
TEST_F(DataCheckTest, BlocksOnThreadsJoinAsOneWalk)
{
    struct Qso {
        const char* Date;
        const char* Time;
        const char* Code = "1001";
    };
    // Numbered from 1; times go up but for the records marked.
    const std::vector<Qso> log = {
        {"26/01/02", "10:00J"}, {"26/01/02", "10:01J"}, {"26/01/02", "10:02J"},
        {"26/01/02", "10:30J"}, // 4: later than 5
        {"26/01/02", "10:20J"}, {"26/01/02", "10:21J"},
        {"26/13/02", "10:22J"}, {"26/13/02", "10:23J"}, {"26/13/02", "10:24J"}, // 7-9 no valid date
        {"26/01/02", "10:50J"}, // 10: later than 11 across the bad dates
        {"26/01/02", "10:40J", "9999"}, {"26/01/02", "10:41J"},
        {"26/02/30", "10:42J"}, // 13: bad date first in a block of 13..
        {"26/01/02", "10:43J", "9999"}, // 14: later than 15
        {"26/01/02", "01:00U"}, // 15: 10:00 JST, earlier than 16
        {"26/01/02", "10:44J"}, {"26/01/02", "10:45J"},
    };
    for (const Qso& q : log) {
        fillClean(*block, q.Date, q.Time);
        setText(block->Qso.Code, q.Code);
        appendCurrent();
    }
    const std::vector<std::string> want = {
        "No.14\t日付・時間順でない",
        "No.14\t存在しないコード==9999",
        "No.13\t不正な日付または時間",
        "No.11\t存在しないコード==9999",
        "No.10\t日付・時間順でない",
        "No.9\t不正な日付または時間",
        "No.8\t不正な日付または時間",
        "No.7\t不正な日付または時間",
        "No.4\t日付・時間順でない",
    };
    DataCheckOptions o;
    o.Set = kCheckDateTime | kCheckCode;
    o.Threads = 1;
    o.BlockRecords = 100;
    EXPECT_EQ(findingLines(RunDataCheck(*block, 1, o)), want) << "one walk";
    // Threads of the run's own, and threads kept for every run after (0:
    // all of them; 5: more than are kept).
    WorkerThreads kept(4);
    for (WorkerThreads* pool : {static_cast<WorkerThreads*>(nullptr), &kept})
        for (const int threads : {0, 1, 2, 3, 5})
            for (const int per : {1, 2, 3, 4, 5, 7}) {
                o.Pool = pool;
                o.Threads = threads;
                o.BlockRecords = per;
                EXPECT_EQ(findingLines(RunDataCheck(*block, 1, o)), want)
                    << threads << " threads, blocks of " << per << (pool ? ", kept" : "");
            }
    o.Pool = nullptr;
    // From a start number: the blocks end there.
    o.Threads = 3;
    o.BlockRecords = 2;
    EXPECT_EQ(findingLines(RunDataCheck(*block, 10, o)),
              std::vector<std::string>(want.begin(), want.begin() + 5));
}

// A stop asked by the progress leaves the lines of the records above the
// one it was told of, in order, and nothing of those below.
TEST_F(DataCheckTest, StoppedWalkKeepsTheRecordsAboveWhereItStopped)
{
    for (int i = 0; i < 40; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "12:%02dJ", i);
        fillClean(*block, "26/01/02", time);
        setText(block->Qso.QSL, "J  ");
        appendCurrent();
    }
    DataCheckOptions o;
    o.Set = kCheckQsl;
    o.Threads = 4;
    o.BlockRecords = 3;
    // Threads kept between runs go on from a stopped run to the next.
    WorkerThreads kept(4);
    o.Pool = &kept;
    for (const int stopAt : {38, 20, 1, 30}) {
        std::vector<int> told;
        const auto report = RunDataCheck(*block, 1, o, [&](int n) {
            told.push_back(n);
            return n > stopAt;
        });
        ASSERT_FALSE(told.empty());
        const int last = told.back();
        EXPECT_LE(last, stopAt);
        for (std::size_t i = 1; i < told.size(); ++i)
            EXPECT_EQ(told[i], std::max(1, told[i - 1] - 3)) << "one call a block, in order";
        std::vector<std::string> want;
        for (int n = 40; n >= last; --n)
            want.push_back("No." + std::to_string(n) + "\tQSL欄が空白");
        EXPECT_EQ(findingLines(report), want) << stopAt;
    }
}

// A code's master record is its first live one, as a seek by code finds it.
TEST_F(DataCheckTest, CodesAreJudgedByTheirFirstLiveMasterRecord)
{
    const int before = block->MasterDbf.RecordCount;
    addMaster("2001", jp("甲府市")); // deleted below
    addMaster("2001", jp("富士吉田市"));
    addMaster("2101", jp("静岡市")); // deleted below: the code is gone
    addMaster("2201", jp("浜松市"));
    addMaster("2201", jp("沼津市")); // a later record of a code does not count
    ASSERT_EQ(dbf_delete(&block->MasterDbf, before + 1), 0);
    ASSERT_EQ(dbf_delete(&block->MasterDbf, before + 3), 0);
    struct Case {
        const char* Code;
        const char* Qth;
        const char* Finding;
    };
    const std::vector<Case> cases = {
        {"2001", "甲府市", "マスターデータとの不一致==甲府市"},
        {"2001", "富士吉田市", nullptr},
        {"2101", "静岡市", "存在しないコード==2101"},
        {"2201", "浜松市", nullptr},
        {"2201", "沼津市", "マスターデータとの不一致==沼津市"},
    };
    for (const Case& c : cases) {
        fillClean(*block);
        setText(block->Qso.Code, c.Code);
        setVar(block->Qso, VQth, jp(c.Qth));
        appendCurrent();
    }
    DataCheckOptions o;
    o.Set = kCheckCode;
    std::vector<std::string> want;
    const int count = block->RecordCount();
    for (int i = int(cases.size()) - 1; i >= 0; --i)
        if (cases[std::size_t(i)].Finding)
            want.push_back("No." + std::to_string(count - int(cases.size()) + 1 + i) + "\t" + cases[std::size_t(i)].Finding);
    EXPECT_EQ(findingLines(RunDataCheck(*block, 1, o)), want);
}

TEST(DataCheckRules, KeysSettingsAndAreas)
{
    EXPECT_EQ(DateTimeKeyJst("26/01/02", "12:34J"), "202601021234");
    EXPECT_EQ(DateTimeKeyJst("99/12/31", "15:00U"), "200001010000");
    EXPECT_EQ(DateTimeKeyJst("52/02/28", "20:00Z"), "195202290500");
    EXPECT_EQ(DateTimeKeyJst("24/02/29", "00:00J"), "202402290000");
    EXPECT_EQ(DateTimeKeyJst("23/02/29", "00:00J"), "");
    EXPECT_EQ(DateTimeKeyJst("26/1/02", "00:00J"), "");
    EXPECT_EQ(DateTimeKeyJst("26/01/02", "12:60J"), "");

    EXPECT_EQ(EffectiveCheckSet(0), unsigned(kCheckDateTime));
    EXPECT_EQ(EffectiveCheckSet(0x101), 0x101u);
    EXPECT_EQ(ParseCheckSetting("").Set, 0u);
    EXPECT_EQ(ParseCheckSetting("").Start, 1);
    EXPECT_EQ(ParseCheckSetting("511,40").Set, 511u);
    EXPECT_EQ(ParseCheckSetting("511,40").Start, 40);
    EXPECT_EQ(ParseCheckSetting("3,0").Start, 1);
    EXPECT_EQ(ParseCheckSetting("x,y").Set, 0u);
    EXPECT_EQ(FormatCheckSetting(511, 40), "511,40");
    EXPECT_EQ(EffectiveModeLists("FT8;CW"), kDefaultModeLists);
    EXPECT_EQ(EffectiveModeLists("FT8,FT4,JT65;CW"), "FT8,FT4,JT65;CW");

    const int areas[] = {-1, 8, 7, 7, 7, 7, 7, 7, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3,
                         3,  3, 3, 9, 9, 9, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, -1};
    for (int p = 0; p < int(std::size(areas)); ++p)
        EXPECT_EQ(PrefectureArea(p), areas[p]) << p;
}

// The lines of a report in order and by number, as UTF-8.
std::pair<std::vector<std::string>, std::vector<std::string>> linesOf(const DataCheckReport& report)
{
    std::vector<std::string> inOrder, byNumber;
    report.ForEachLine([&](const char* line) {
        inOrder.push_back(cp932::toUtf8(line));
        return true;
    });
    for (std::size_t i = 0; i < report.size(); ++i)
        byNumber.push_back(cp932::toUtf8(report[i]));
    return {inOrder, byNumber};
}

// The report keeps its lines short and gives them back as text, the same
// by number and in order: record numbers left out after the first line of
// a record or given as steps down, values of any length or none, his and my
// reports, plain lines between, and lines taken from parts in several runs.
TEST(DataCheckReportTest, LinesComeBackAsTheyWereAdded)
{
    const std::string wide(300, 'Q'), mid(255, 'R');
    DataCheckReport report;
    std::vector<std::string> want;
    auto plain = [&](DataCheckReport& r, const std::string& line) {
        r.Add(line);
        want.push_back(line);
    };
    plain(report, "header");
    report.MakeParts(2);
    DataCheckReport& a = report.Part(0);
    DataCheckReport& b = report.Part(1);
    const char* aStart = a.RunPlace();
    const char* bStart = b.RunPlace();
    a.AddFinding(9, DataFinding::Qsl);
    a.AddFinding(9, DataFinding::Rst, {"599", "5NN"});
    a.AddFinding(9, DataFinding::Domestic, {wide});
    const char* aMid = a.RunPlace();
    const std::size_t aMidLines = a.size();
    a.AddFinding(8, DataFinding::Mode, {mid});
    a.AddFinding(8, DataFinding::Rst, {"", "59"});
    b.AddFinding(7, DataFinding::Rst, {std::string(256, '5'), "9"}); // his too long for its byte
    b.AddFinding(7, DataFinding::Qsl);
    b.AddFinding(1000000, DataFinding::Control);
    b.AddFinding(5000, DataFinding::NoCode, {""});
    b.AddFinding(4745, DataFinding::Qsl); // the longest step
    b.AddFinding(4489, DataFinding::Qsl); // one past it
    b.AddFinding(4488, DataFinding::Mode, {"CW"});
    report.AddRun(aStart, aMid, aMidLines);
    want.insert(want.end(), {"No.9\t" + std::string("QSL欄が空白"), "No.9\tHisRST==599, MyRST==5NN",
                             "No.9\t" + std::string("変な国内局==") + wide});
    report.AddFinding(8, DataFinding::Order);
    want.push_back("No.8\t" + std::string("日付・時間順でない"));
    report.AddRun(aMid, a.RunPlace(), a.size() - aMidLines);
    want.insert(want.end(), {"No.8\t" + std::string("変なモード==") + mid, "No.8\tHisRST==, MyRST==59"});
    report.AddFinding(8, DataFinding::Order); // this report's own lines in a second run
    want.push_back("No.8\t" + std::string("日付・時間順でない"));
    report.AddRun(bStart, b.RunPlace(), b.size());
    want.insert(want.end(), {"No.7\tHisRST==" + std::string(256, '5') + "9",
                             "No.7\t" + std::string("QSL欄が空白"),
                             "No.1000000\t" + std::string("化け文字（&H01～&H1F）あり"),
                             "No.5000\t" + std::string("存在しないコード=="),
                             "No.4745\t" + std::string("QSL欄が空白"), "No.4489\t" + std::string("QSL欄が空白"),
                             "No.4488\t" + std::string("変なモード==CW")});
    plain(report, "footer");
    const auto [inOrder, byNumber] = linesOf(report);
    EXPECT_EQ(inOrder, want);
    EXPECT_EQ(byNumber, want);
}

// Parts whose lines fill many chunks, taken in runs cut at any line and
// joined in turn with lines of the report's own between them, as the walk
// joins its blocks: runs that start, end or pass where one chunk goes on in
// the next.
TEST(DataCheckReportTest, RunsAcrossChunksComeBackWhole)
{
    DataCheckReport report;
    report.Add("header");
    std::vector<std::string> want{"header"};
    report.MakeParts(2);
    std::srand(36);
    struct Run {
        const char *Begin, *End;
        std::size_t Lines;
        std::vector<std::string> Want;
    };
    std::vector<Run> runs[2];
    for (int k = 0; k < 2; ++k) {
        DataCheckReport& part = report.Part(std::size_t(k));
        int n = 3000000 - k;
        Run run{part.RunPlace(), nullptr, 0, {}};
        std::size_t from = 0;
        for (int i = 0; i < 40000; ++i) {
            n -= std::rand() % 300 + (i % 3 == 0);
            const std::string num = "No." + std::to_string(n) + "\t";
            const std::string value(std::size_t(std::rand() % 7 == 0 ? 300 : std::rand() % 40), char('a' + i % 26));
            part.AddFinding(n, DataFinding::Domestic, {value});
            run.Want.push_back(num + "変な国内局==" + value);
            if (i % 2) {
                part.AddFinding(n, DataFinding::Qsl);
                run.Want.push_back(num + "QSL欄が空白");
            }
            if (std::rand() % 500 == 0 || i == 39999) {
                run.End = part.RunPlace();
                run.Lines = part.size() - from;
                from = part.size();
                runs[k].push_back(run);
                run = Run{run.End, nullptr, 0, {}};
            }
        }
    }
    for (std::size_t r = 0; r < std::max(runs[0].size(), runs[1].size()); ++r)
        for (int k = 0; k < 2; ++k) {
            if (r >= runs[k].size())
                continue;
            const Run& run = runs[k][r];
            report.AddRun(run.Begin, run.End, run.Lines);
            want.insert(want.end(), run.Want.begin(), run.Want.end());
            if (r % 3 == 0) {
                report.AddFinding(int(r) + 1, DataFinding::Order);
                want.push_back("No." + std::to_string(r + 1) + "\t日付・時間順でない");
            }
        }
    const auto [inOrder, byNumber] = linesOf(report);
    ASSERT_EQ(inOrder.size(), want.size());
    EXPECT_EQ(inOrder, want);
    EXPECT_EQ(byNumber, want);
}

} // namespace
} // namespace maintenancetest

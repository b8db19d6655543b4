// The data checker's rules on engine logs: one change from a clean QSO per
// case, the order of dates across zones, the settings texts.
#include "maintenance/DataCheckRules.h"
#include "tests/maintenance/MaintenanceFixture.h"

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

} // namespace
} // namespace maintenancetest

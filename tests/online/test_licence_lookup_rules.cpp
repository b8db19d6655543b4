// The licence lookup's rules without a window: the search's answer, the
// address, the match against master areas, the half-width names and the
// map addresses.
#include "online/HttpText.h"
#include "online/LicenceLookupRules.h"
#include "platform/text/Cp932.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Feeds fixed pages, names and positions to the lookup's plain functions and compares what comes
// back. ParseLicenceAnswer turns a page into record lines, AddressLineOf and AddressLineFrom pick
// an address out of such lines, and MatchMasterArea turns a place name into an area code. Japanese
// text is written in UTF-8, handed over in CP932 and turned back before it is compared. The tests
// share no state and need no order, but one of them runs the nkf program.
std::string sj(const std::string& utf8) { return cp932::fromUtf8(utf8); }
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }

// One licence record as the search writes it: 26 comma fields, the ones the
// window reads filled in.
std::string record(const std::string& name, const std::string& address, bool full = true)
{
    // A short record has room for fields 0 to 2, so the writes to 10, 11, 22 and 23 must stay
    // behind full.
    std::vector<std::string> f(full ? 26 : 3);
    f[0] = "1";
    f[1] = name;
    f[2] = address;
    if (full) {
        f[10] = "2024-04-01";
        f[11] = "2029-03-31";
        f[22] = "430MHz帯";
        f[23] = "50W";
    }
    std::string line;
    for (std::size_t i = 0; i < f.size(); ++i)
        line += (i ? "," : "") + f[i];
    return line;
}

TEST(LicenceAnswer, RecordsHeaderAndStationName)
{
    const std::string page = "2026-01-10,更新\n" + record("＊＊＊（JA1ABC）", "東京都三鷹市") + "\n" +
        record("三鷹クラブ（JA1ABC）", "\"東京都三鷹市下連雀,二丁目\"", false) + "\nother line\n";
    const LicenceAnswer a = ParseLicenceAnswer(Utf8ToAnsi(page), "JA1ABC");
    EXPECT_EQ(u8(a.Header), "　※データ更新日：2026-01-10\r\n");
    EXPECT_EQ(a.Records, 2);
    std::vector<std::string> lines;
    for (const auto& l : a.RecordLines)
        lines.push_back(u8(l));
    // A record with band and power takes four lines and one without takes three, so these two give
    // seven.
    const std::vector<std::string> want = {
        "[1/2]＊＊＊（JA1ABC）",
        "　　・東京都三鷹市",
        "　　　2024-04-01から 2029-03-31",
        "　　　430MHz帯　　　50W",
        // A short record: the fields it lacks are empty, the quoted comma stays.
        "[2/2]三鷹クラブ（JA1ABC）",
        "　　・東京都三鷹市下連雀,二丁目",
        "　　　から ",
    };
    EXPECT_EQ(lines, want);
    EXPECT_EQ(a.StationName, "") << "a hidden name is no station name";

    const LicenceAnswer club =
        ParseLicenceAnswer(sj("2026-01-10\n" + record("三鷹クラブ（JA1YAA）", "東京都")), "JA1YAA");
    EXPECT_EQ(u8(club.StationName), "三鷹クラブ");
}

TEST(LicenceAnswer, NothingFoundAndBadBytes)
{
    const LicenceAnswer none = ParseLicenceAnswer(sj("2026-01-10\nJA1ZZZ\n"), "JA1XYZ");
    // Zero records still leave one line to show, so a caller has to test Records, not the number
    // of lines.
    EXPECT_EQ(none.Records, 0);
    ASSERT_EQ(none.RecordLines.size(), 1u);
    EXPECT_EQ(u8(none.RecordLines[0]), "JA1XYZ ～ 登録情報なし");
    // One bad byte costs one character, not the whole page.
    const LicenceAnswer bad =
        ParseLicenceAnswer(Utf8ToAnsi("2026-01-10\n" + record("局\xFF（JA1ABC）", "東京都三鷹市")), "JA1ABC");
    EXPECT_EQ(bad.Records, 1);
    EXPECT_EQ(u8(bad.RecordLines[0]), "[1/1]局?（JA1ABC）");
}

TEST(LicenceAnswer, AddressLines)
{
    auto lines = [](std::initializer_list<const char*> l) {
        std::vector<std::string> out;
        for (const char* s : l)
            out.push_back(sj(s));
        return out;
    };
    const auto plain = lines({"[1/1]局", "　　・東京都三鷹市", "　　　から "});
    EXPECT_EQ(u8(AddressLineOf(plain)), "　　・東京都三鷹市");
    // The first record that says it moves gives the address.
    const auto moved = lines({"[1/2]局", "　　・常置場所", "　　　から ", "　　　固定　　　50W", "[2/2]局",
                              "　　・東京都府中市", "　　　から ", "　　　移動しない　　　50W"});
    EXPECT_EQ(u8(AddressLineOf(moved)), "　　・東京都府中市");
    EXPECT_EQ(AddressLineOf({}), "");
    const auto two =
        lines({"設置場所", "[1/2]局", "　　・東京都三鷹市", "　　　a", "[2/2]局", "　　・千葉県千葉市", "　　　b"});
    struct {
        int row;
        const char* want;
    } rows[] = {
        {1, "　　・東京都三鷹市"},
        {4, "　　・千葉県千葉市"},
        {3, "　　・東京都三鷹市"},
        {6, "　　・千葉県千葉市"},
        {0, ""},
        {-1, ""},
        {7, ""},
    };
    // Row 3 goes back to its own record's address in row 2, and row 6 to row 5. Row 0 lies before
    // the records, -1 is what a Qt list reports with no current row, and 7 is one past the end.
    for (const auto& r : rows)
        EXPECT_EQ(u8(AddressLineFrom(two, r.row)), r.want) << r.row;
}

TEST(LicenceMatch, PassTwoOnlyWhenNoPrefixMatches)
{
    // 千葉市中央区 begins with the master name 千葉市 and matches at once. 鎌ヶ谷市 has a small ヶ where the
    // master has ケ, so no prefix fits and the looser pass finds 1225; without its 市 the name is
    // refused there too.
    const std::vector<MasterArea> areas = {{"1201", sj("千葉市")}, {"1225", sj("鎌ケ谷市")}};
    struct {
        const char* name;
        const char* code;
    } rows[] = {
        {"鎌ケ谷市", "1225"}, {"鎌ヶ谷市", "1225"}, {"鎌ヶ谷", ""}, {"千葉市中央区", "1201"}, {"", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MatchMasterArea(areas, {"12", sj(r.name)}).Code, r.code) << r.name;
}

TEST(LicenceRules, CountNameDiffs)
{
    // One or two differing characters count as 0, three as 3. XXXdef against abcdef therefore
    // gives 3 over six characters but 0 over two, and abc against XYZdef stops at the shorter name
    // with 3.
    struct {
        const char* a;
        const char* b;
        std::size_t n;
        int want;
    } rows[] = {
        {"abcdef", "abcdef", 6, 0}, {"abcdef", "abXdef", 6, 0}, {"abcdef", "aXXdef", 6, 0},
        {"abcdef", "XXXdef", 6, 3}, {"abcdef", "XXXdef", 2, 0}, {"abc", "XYZdef", 6, 3},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CountNameDiffs(r.a, r.b, r.n), r.want) << r.a << " " << r.b;
    // The explicit length keeps the bytes after the NUL; comparing them would find four
    // differences.
    EXPECT_EQ(CountNameDiffs(std::string("ab\0XYZ", 6), "abQRST", 6), 0) << "stops at a NUL";
}

TEST(LicenceRules, HalfWidthNames)
{
    // Half-width kana take one byte in CP932, so ア shrinks from two bytes to one while ガ, split
    // into ｶ and its mark, stays at two.
    struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"ガンダム　ＡＢＣ１２３", "ｶﾞﾝﾀﾞﾑ ABC123"},
        {"パピプペポ", "ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ"},
        {"ヴァイオリン・クラブ", "ｳﾞｧｲｵﾘﾝ･ｸﾗﾌﾞ"},
        {"三鷹アマチュア無線クラブ", "三鷹ｱﾏﾁｭｱ無線ｸﾗﾌﾞ"},
        {"ｶﾅ abc", "ｶﾅ abc"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(u8(ToHalfWidth(sj(r.in))), r.out) << r.in;
}

// Every symbol, letter and kana of the first five JIS rows, and names,
// converted as nkf converts them (blank to blank, katakana to half-width).
TEST(LicenceRules, HalfWidthAsNkf)
{
    std::vector<std::string> inputs = {sj("ヶ谷クラブ"), sj("ヰヱヮヵ"), sj("゛単独の濁点゜"),
                                       sj("ＪＡ１ＡＢＣ　～ＯＢ会～")};
    for (int lead = 0x81; lead <= 0x83; ++lead) {
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string c{static_cast<char>(lead), static_cast<char>(trail)};
            bool ok = true;
            cp932::toUtf8(c, &ok);
            // 0x7F is no trail byte in CP932, and the ok flag drops codes that have no character.
            if (trail != 0x7F && ok)
                inputs.push_back(c);
        }
    }
    std::string joined;
    for (const auto& in : inputs)
        joined += in + "\n";
    QProcess nkf;
    nkf.start(QStringLiteral("nkf"),
              {QStringLiteral("-S"), QStringLiteral("-s"), QStringLiteral("-Z1"), QStringLiteral("-Z4")});
    ASSERT_TRUE(nkf.waitForStarted(10000)) << "nkf is installed by scripts/setup";
    nkf.write(joined.data(), static_cast<qint64>(joined.size()));
    // nkf reads until its input ends; with the channel open it would wait and the next step would
    // time out.
    nkf.closeWriteChannel();
    ASSERT_TRUE(nkf.waitForFinished(10000));
    const QList<QByteArray> want = nkf.readAllStandardOutput().split('\n');
    // The newline after the last input leaves one empty piece behind. With any other count the
    // lines would pair with the wrong inputs.
    ASSERT_EQ(want.size(), static_cast<qsizetype>(inputs.size() + 1));
    int differ = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string got = ToHalfWidth(inputs[i]);
        if (got != want[static_cast<qsizetype>(i)].toStdString() && ++differ < 20) {
            ADD_FAILURE() << u8(inputs[i]) << " gave " << u8(got) << ", nkf "
                          << u8(want[static_cast<qsizetype>(i)].toStdString());
        }
    }
    EXPECT_EQ(differ, 0);
    // Guards against a loop that collected next to nothing and so had nothing to differ.
    EXPECT_GT(inputs.size(), 420u);
}

TEST(LicenceRules, CallsignsAndMapAddresses)
{
    const std::string area2 = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";
    // The home callsign is taken from either side of the slash. JA1A fails though its prefix is
    // listed, while the equally short 8J1A passes; JAXABC lacks the digit.
    struct {
        const char* call;
        const char* base;
        bool domestic;
    } rows[] = {
        {"JA1ABC", "JA1ABC", true},  {"JA1ABC/1", "JA1ABC", true}, {"JD1/JA1XXX", "JA1XXX", true},
        {"8J1A", "8J1A", true},      {"JA1A", "JA1A", false},      {"W1AW", "W1AW", false},
        {"JAXABC", "JAXABC", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(LicenceCallsign(r.call), r.base) << r.call;
        EXPECT_EQ(IsDomesticCallsign(LicenceCallsign(r.call), area2), r.domestic) << r.call;
    }
    // Degrees, minutes and seconds, latitude first; the top bit of the seconds means south or
    // west. After the sign, 0.003 is added to the latitude and taken from the longitude: 33 51 30
    // south is -33.8583333 and becomes -33.8553333, 151 12 40 west is -151.2111111 and becomes
    // -151.2141111.
    const unsigned char southWest[6] = {33, 51, 0x80 | 30, 151, 12, 0x80 | 40};
    EXPECT_EQ(BuildMapUrl(southWest, true, 15, "G/"), "G/maps/@-33.8553333,-151.2141111,15z");
    // Less than a degree west: the sign still holds.
    const unsigned char greenwich[6] = {51, 30, 26, 0, 7, 0x80 | 48};
    // The flag picks the address form: seven decimals with true, 14 significant digits with false.
    EXPECT_EQ(BuildMapUrl(greenwich, false, 12, "M/"), "M/m2/51.510222222222,-0.13300000000000,12");
    const unsigned char tokyo[6] = {35, 41, 22, 139, 41, 30};
    EXPECT_EQ(BuildMapUrl(tokyo, true, 4, ""), "maps/@35.6924444,139.6886667,4z");
}

} // namespace

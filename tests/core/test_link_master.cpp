// The master data the licence lookup asks the main window for, read through
// the engine from a master of the shared area-code list: the areas of a
// prefecture matched against addresses, county names and area positions.
#include "LicenceMaster.h"
#include "core/LinkMaster.h"
#include "online/LicenceLookupRules.h"
#include "platform/text/Cp932.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace nubrix;

namespace {

// The literals here are UTF-8 while the master holds CP932, so texts are converted on the way in
// and back for comparing.
std::string sj(const std::string& utf8) { return cp932::fromUtf8(utf8); }
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }

// One master is loaded for the whole suite. What a test appends or sets stays for the tests after
// it, so pick codes that the others do not use.
class LicenceMatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { master = new mastertest::MasterLog("10,11,12,26,09"); }
    static void TearDownTestSuite() { delete master; }
    static inline mastertest::MasterLog* master = nullptr;
};

// NameToMatch splits the address into a prefecture and the rest, ReadMasterArea lists that
// prefecture's areas, and MatchMasterArea picks one. The name comes from the master, not from the
// address, so 茅ケ崎市 is answered as 茅ヶ崎市. Without a match both code and name are empty.
TEST_F(LicenceMatch, AddressesFindTheirAreaCodes)
{
    ASSERT_TRUE(master->ok);
    struct {
        const char* address;
        const char* prefecture;
        const char* code;
        const char* qth;
    } rows[] = {
        {"　　・東京都三鷹市下連雀１丁目", "10", "1005", "三鷹市"},
        {"　　・東京都千代田区丸の内", "10", "100101", "千代田区"},
        {"　　・神奈川県横浜市中区山下町", "11", "110104", "横浜市中区"},
        {"　　・神奈川県茅ケ崎市", "11", "1108", "茅ヶ崎市"},
        {"　　・千葉県鎌ケ谷市道野辺", "12", "1225", "鎌ケ谷市"}, // pass 2 only: ヶ against ケ
        {"　　・東京都三宅島三宅村", "10", "10005", "三宅支庁"},
        {"　　・東京都八丈島八丈町", "10", "10006", "八丈支庁"},
        {"　　・和歌山県和歌山市", "26", "2601", "和歌山市"},
        {"　　・長野県駒ケ根市", "09", "0910", "駒ヶ根市"},
        {"　　・東京都", "10", "", ""}, // nothing after the prefecture
        {"　　・東京都どこか村", "10", "", ""},
        {"　　・海外", "", "", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.address);
        const PlaceName place = NameToMatch(sj(r.address));
        EXPECT_EQ(place.Prefecture, r.prefecture);
        const MasterArea m = MatchMasterArea(ReadMasterArea(*master->block, place.Prefecture), place);
        EXPECT_EQ(m.Code, r.code);
        EXPECT_EQ(u8(m.Name), r.qth);
    }
}

TEST_F(LicenceMatch, CountyNamesLoseTheirPartInParentheses)
{
    ASSERT_TRUE(master->ok);
    LogBlock& block = *master->block;
    const std::string qth = sj("愛甲郡(愛川)");
    // The fields are of fixed width and the copies below add no terminator, so the record is
    // filled with blanks first.
    std::memset(&block.Master, ' ', sizeof block.Master);
    std::memcpy(block.Master.Code, "11999", 5);
    std::memcpy(block.Master.QTH, qth.data(), qth.size());
    std::memset(block.Master.WkdCfm, 0, 5);
    block.Master.Position[0] = 0xFF;
    int answer = 0;
    ASSERT_EQ(ZVK_append(&block, 34, &answer), 0);
    // Turns true only if the loop meets the added record, since the name check inside it would
    // otherwise never run.
    bool found = false;
    for (const MasterArea& a : ReadMasterArea(block, "11"))
        if (a.Code == "11999") {
            found = true;
            EXPECT_EQ(u8(a.Name), "愛甲郡");
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(ReadMasterArea(block, "1").empty()) << "a prefecture is two digits";
    EXPECT_TRUE(ReadMasterArea(block, "47").empty()) << "none loaded";
}

TEST_F(LicenceMatch, AreaPositions)
{
    ASSERT_TRUE(master->ok);
    // Some bytes carry the top bit beside a value below 128. All six must come back unchanged,
    // with that bit.
    const unsigned char pos[6] = {35, 41, 0x80 | 22, 139, 33, 0x80 | 30};
    ASSERT_TRUE(master->setPosition("1005", pos));
    unsigned char got[6] = {};
    // The result tells whether a position was found. An area without one and an unknown code both
    // give false.
    ASSERT_TRUE(ReadAreaPosition(*master->block, "1005", got));
    EXPECT_EQ(0, std::memcmp(got, pos, 6));
    EXPECT_FALSE(ReadAreaPosition(*master->block, "1006", got)) << "no position stored";
    EXPECT_FALSE(ReadAreaPosition(*master->block, "999999", got)) << "not in the master";
}

} // namespace

// The DX entity lookup on the shared country file and on broken files.
#include "awards/DxEntities.h"
#include "tests/awards/AwardsFixture.h"

#include "core/Helpers.h"

using namespace awardstest;

namespace {

const CtyDatabase& realCty()
{
    static CtyDatabase db = [] {
        CtyDatabase d;
        d.Load(sharedData("CTY.DAT"));
        return d;
    }();
    return db;
}

} // namespace

TEST(CtyLookup, FindsTheEntityOfEachKindOfCallsign)
{
    NUBRIX_NEED_SHARED_DATA("CTY.DAT");
    ASSERT_TRUE(realCty().Enabled());
    const struct {
        const char* call;
        const char* entity;
        const char* prefix;
    } cases[] = {
        {"8J1RL", "Antarctica", "CE9"}, // listed with "=" and overrides
        {"JD1BCK", "Minami Torishima", "JD/m"}, // exact call beats the JA prefixes
        {"JA1ABC", "Japan", "JA"},
        {"KG4AB", "Guantanamo Bay", "KG4"}, // five characters: its own prefix
        {"KG4ABC", "United States", "K"}, // six: searched as K
        {"KG4A", "United States", "K"},
        {"JA1ABC/KH6", "Hawaii", "KH6"}, // location after the slash
        {"KH6/JA1ABC", "Hawaii", "KH6"}, // longer part after the slash: the front
        {"JA1ABC/MM", "Japan", "JA"}, // maritime mobile is no location
        {"JA1ABC/AM", "Japan", "JA"},
        {"W1AW", "United States", "K"},
        {"AK1A", "United States", "K"}, // "K" also stands inside "AK"
        {"VK2ABC", "Australia", "VK"},
        {"DL1ABC/W4", "United States", "K"}, // a leading W after the slash reads as K
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto e = realCty().Find(c.call);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Name, c.entity);
        EXPECT_EQ(e->Prefix, c.prefix);
    }
    EXPECT_FALSE(realCty().Find("").has_value());
    EXPECT_FALSE(realCty().Find("Q").has_value());
}

TEST(CtyLookup, PositionsKeepTheirMagnitudeWithTheSignInTheBits)
{
    NUBRIX_NEED_SHARED_DATA("CTY.DAT");
    const struct {
        const char* call;
        const char* text;
    } cases[] = {
        {"VK2ABC", "S"}, // south: first letter S
        {"W1AW", "W"}, // west of Greenwich
        {"JA1ABC", "E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto e = realCty().Find(c.call);
        ASSERT_TRUE(e && e->HasPosition);
        const std::string text = FormatLatLon(e->Position.data());
        if (std::string(c.text) == "S")
            EXPECT_EQ(text[0], 'S');
        else
            EXPECT_EQ(text[10], c.text[0]);
    }
    // Japan: 36.40 N, 138.38 E (the file writes east as negative).
    const auto ja = realCty().Find("JA1ABC");
    EXPECT_EQ(FormatLatLon(ja->Position.data()), "N36,24,00 E138,22,48");
    const auto vk = realCty().Find("VK2ABC");
    EXPECT_EQ(vk->Position[0], 23); // 23.70 S: whole degrees, not a wrapped byte
    EXPECT_TRUE(vk->Position[2] & 0x80);
    EXPECT_FALSE(vk->Position[5] & 0x80);
}

TEST(CtyLookup, MatchCountsWholePrefixesOnly)
{
    const struct {
        const char* line;
        const char* text;
        bool hit;
    } cases[] = {
        {"    AA,AK,K,N;", "K", true}, // the first "K" is inside "AK"
        {"    AK,N;", "K", false},
        {"    KG4,=KG44WW;", "KG4", true},
        {"    =KG44WW;", "KG4", false}, // followed by a digit / preceded by '='
        {"    JA(25)[45];", "JA", true}, // overrides after a prefix
        {"    =W1AW/KG4;", "KG4", false}, // after a slash
        {"    3D2;", "D2", false}, // inside a longer prefix
        {"", "K", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.text);
        EXPECT_EQ(CtyDatabase::MatchInLine(c.line, c.text), c.hit);
    }
}

TEST(CtyLookup, ShortAndBrokenFilesStayOffOrSafe)
{
    NUBRIX_NEED_SHARED_DATA("CTY.DAT");
    char tmpl[] = "/tmp/nubrix-cty-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string full = enginetest::readFile(sharedData("CTY.DAT"));
    // Fewer than 10 lines: off, the path cleared.
    enginetest::writeFile(dir + "/short.dat",
                          "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n    JA;\r\n");
    CtyDatabase d;
    EXPECT_FALSE(d.Load(dir + "/short.dat"));
    EXPECT_TRUE(d.Path().empty());
    EXPECT_FALSE(d.Find("JA1ABC").has_value());
    EXPECT_FALSE(d.Load(dir + "/missing.dat"));
    // Cut in the middle of a line, and entity lines too short for their columns.
    enginetest::writeFile(dir + "/cut.dat", full.substr(0, full.size() / 2 + 7));
    EXPECT_TRUE(d.Load(dir + "/cut.dat"));
    EXPECT_EQ(d.Find("JA1ABC")->Name, "Japan");
    std::string shortLines;
    for (int i = 0; i < 12; ++i)
        shortLines += "Japan:   25:  45:\r\n    JA,JE;\r\n";
    enginetest::writeFile(dir + "/narrow.dat", shortLines);
    EXPECT_TRUE(d.Load(dir + "/narrow.dat"));
    EXPECT_FALSE(d.Find("JA1ABC").has_value());
    std::filesystem::remove_all(dir);
}

struct StarCase {
    const char* call;
    const char* entity;
};

// Entities marked '*' (WAE / CQ lists only) own the calls under their main
// prefix: the longest prefix wins whatever its entity, an exact call first.
TEST(CtyLookup, StarredEntitiesTakeTheirPrefixByLength)
{
    char tmpl[] = "/tmp/nubrix-cty-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Vienna below Italy: its longer prefix must win by length, not by place.
    enginetest::writeFile(dir + "/CTY.DAT",
                          "Italy:                    15:  28:  EU:   42.82:   -12.58:    -1.0:  I:\r\n"
                          "    4U,I;\r\n"
                          "Vienna Intl Ctr:          15:  28:  EU:   48.20:   -16.30:    -1.0:  *4U1V:\r\n"
                          "    =4U1VIC;\r\n"
                          "Sicily:                   15:  28:  EU:   37.50:   -14.00:    -1.0:  *IT9:\r\n"
                          "    IT9;\r\n"
                          "Austria:                  15:  28:  EU:   47.33:   -13.33:    -1.0:  OE:\r\n"
                          "    OE,=4U1VA,=4U1VIC;\r\n"
                          "Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:\r\n"
                          "    JA;\r\n");
    CtyDatabase small;
    ASSERT_TRUE(small.Load(dir + "/CTY.DAT"));
    std::filesystem::remove_all(dir);

    const StarCase mine[] = {
        {"4U1V1ZZ", "Vienna Intl Ctr"}, // main prefix only, no prefix line
        {"JA1ABC/4U1V", "Vienna Intl Ctr"}, // as a location after the slash
        {"4U1ABC", "Italy"},
        {"4U1VIC", "Vienna Intl Ctr"}, // exact in two entities: the first
        {"4U1VA", "Austria"}, // exact beats the longer starred prefix
        {"IT9ABC", "Sicily"},
        {"I1ABC", "Italy"},
        {"OE1ABC", "Austria"},
    };
    for (const StarCase& c : mine) {
        SCOPED_TRACE(c.call);
        const auto e = small.Find(c.call);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Name, c.entity);
    }
}

TEST(CtyLookup, StarredEntitiesOfTheSharedFile)
{
    NUBRIX_NEED_SHARED_DATA("CTY.DAT");
    const StarCase shared[] = {
        {"4U1V1ZZ", "Vienna Intl Ctr"}, {"JA1ABC/4U1V", "Vienna Intl Ctr"},
        {"4U1VIC", "Vienna Intl Ctr"},  {"4U1ABC", "Italy"},
        {"IT9ABC", "Sicily"},           {"IG9ABC", "African Italy"},
        {"TA1ABC", "European Turkey"},  {"TA2ABC", "Asiatic Turkey"},
    };
    for (const StarCase& c : shared) {
        SCOPED_TRACE(c.call);
        const auto e = realCty().Find(c.call);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Name, c.entity);
    }
}

class CtyMasterTest : public MasterLogTest { };

TEST_F(CtyMasterTest, TheEntityLeadsToItsMasterCode)
{
    NUBRIX_NEED_SHARED_DATA("CTY.DAT");
    for (const char* call : {"JA1ABC", "KH6/JA1ABC", "W1AW", "8J1RL"}) {
        SCOPED_TRACE(call);
        const auto e = realCty().Find(call);
        ASSERT_TRUE(e);
        const std::string code = CtyMasterCode(*block, e->Prefix);
        ASSERT_FALSE(code.empty());
        const int n = masterNo(code);
        ASSERT_GT(n, 0);
        MasterRecord r;
        ASSERT_EQ(dbf_read(&block->MasterDbf, n, &r), 0);
        EXPECT_NE(std::string(r.QTH, 34).find("[" + e->Prefix + "]"), std::string::npos);
        EXPECT_EQ(r.Flag[0], '3');
    }
    EXPECT_EQ(CtyMasterCode(*block, "NOPE"), "");
}

/*
 * Checks the pair of band names made from a frequency text, and the header text of an ADIF export.
 */
#include "core/Bands.h"

#include <utility>
#include <gtest/gtest.h>

using namespace nubrix;

// ---------------------------------------------------------------- bands and ADIF

TEST(BandNames, EveryIndexAndTheSatelliteSplit)
{
    struct Case {
        const char* freq;
        const char* first;
        const char* second;
    };
    // A slash parts the text into two sides looked up on their own: "435/145" gives "70cm" and
    // "2m", while "/430" leaves the first name empty. An unknown number such as 12345 gives an
    // empty name.
    const Case cases[] = {
        {"1.9", "160m", ""},   {"3.5", "80m", ""},        {"7", "40m", ""},          {"10", "30m", ""},
        {"14", "20m", ""},     {"18", "17m", ""},         {"21", "15m", ""},         {"24", "12m", ""},
        {"28", "10m", ""},     {"50", "6m", ""},          {"144", "2m", ""},         {"430", "70cm", ""},
        {"1200", "23cm", ""},  {"2400", "13cm", ""},      {"5600", "6cm", ""},       {"10G", "3cm", ""},
        {"7.026", "40m", ""},  {"435/145", "70cm", "2m"}, {"430/144", "70cm", "2m"}, {"144/430", "2m", "70cm"},
        {"1200/", "23cm", ""}, {"/430", "", "70cm"},      {"999/888", "", ""},       {"12345", "", ""},
    };
    for (const auto& c : cases) {
        const auto [a, b] = FreqToBandNames(c.freq);
        EXPECT_EQ(a, c.first) << c.freq;
        EXPECT_EQ(b, c.second) << c.freq;
    }
    EXPECT_EQ(FreqToBandNames(nullptr), (std::pair<std::string, std::string>{}));
}

TEST(AdifHeader, TitleVersionAndProgramId)
{
    // The 16 in the PROGRAMID tag is the length of "Vemox NUBRIX/Win", so the two change together.
    EXPECT_EQ(AdifHeaderText("5.00"),
              "ADIF Export from Vemox NUBRIX/Win 5.00 (c)NUBRIX developers\r\n<PROGRAMID:16>Vemox NUBRIX/Win\r\n<EOH>");
}

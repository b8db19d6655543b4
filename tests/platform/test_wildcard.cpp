// Wildcard patterns: folding of the operator's wildcard characters and
// whole-text matching over CP932 bytes.
#include "platform/text/Wildcard.h"

#include <gtest/gtest.h>

using namespace nubrix;

TEST(Wildcard, NormaliseFoldsAndReportsAWildcardWithALetter)
{
    struct Case {
        std::string in, out;
        bool wild;
    } cases[] = {
        {"JA1.BC", "JA1?BC", true},
        {"JA1@", "JA1*", true},
        {"^;:],+[\\", "????????", false},  // wildcards without a letter or digit
        {"JA1ABC", "JA1ABC", false},
        // A double-byte character whose trail byte is '@' or '\' stays whole.
        {"\x83\x40*A", "\x83\x40*A", true},
        {"\x95\x5c?", "\x95\x5c?", false},
    };
    for (auto& c : cases) {
        std::string s = c.in;
        EXPECT_EQ(wildcard::Normalise(s), c.wild) << c.in;
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(Wildcard, MatchIsWholeText)
{
    struct Case {
        const char *text, *pattern;
        bool match;
    } cases[] = {
        {"CQ JA1ABC PM95", "*JA1ABC*", true}, {"CQ JA1ABC PM95", "JA1ABC", false}, {"JA1ABC", "JA1??C", true},
        {"JA1ABC", "JA1?C", false},           {"", "*", true},                     {"A", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(wildcard::Match(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
    // Text and pattern end at a NUL.
    EXPECT_TRUE(wildcard::Match(std::string_view("JA1\0XYZ", 7), "JA?"));
}

/*
 * Checks the CP932 helpers with byte strings written mostly as escapes. Cutting, padding and
 * copying are tested for stopping at a character boundary, as a byte limit may fall inside a
 * two-byte character. Conversion is tested in both directions, with a flag that turns false when
 * something cannot be converted, and the trims for how they treat blanks and NUL bytes.
 */
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <gtest/gtest.h>

using namespace nubrix;

namespace {
// "日本" in CP932 and two half-width kana.
const std::string kNihon = "\x93\xfa\x96\x7b";
const std::string kKana = "\xb1\xb2";
} // namespace

TEST(Cp932, CutNeverSplitsADoubleByteCharacter)
{
    struct Case {
        std::string text;
        std::size_t max;
        std::string want;
    };
    // In the second row the third byte starts a new character whose other half is past the limit,
    // so two bytes remain.
    const Case cases[] = {
        {"ABC", 2, "AB"},
        {kNihon, 3, "\x93\xfa"},
        {kNihon, 1, ""},
        {"A" + kNihon, 2, "A"},
        {"A" + kNihon, 3, "A\x93\xfa"},
        {kKana + "A", 1, "\xb1"}, // half-width kana are single bytes
        {std::string("AB\0CD", 5), 5, "AB"}, // stops at NUL
        {"\x93", 5, ""}, // a lone lead byte at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp932::cut(c.text, c.max), c.want) << c.text << " / " << c.max;
}

TEST(Cp932, PadRightFillsWithBlanks)
{
    EXPECT_EQ(cp932::padRight("ABC", 6), "ABC   ");
    EXPECT_EQ(cp932::padRight("A" + kNihon, 4), "A\x93\xfa ");
    EXPECT_EQ(cp932::padRight("ABCDEFG", 3), "ABC");
}

TEST(Cp932, CopyToTerminates)
{
    char buf[4];
    // One of the four bytes is kept for the NUL, which the returned count leaves out.
    EXPECT_EQ(cp932::copyTo(buf, sizeof buf, "A" + kNihon), 3u);
    EXPECT_STREQ(buf, "A\x93\xfa");
    EXPECT_EQ(cp932::copyTo(buf, sizeof buf, kNihon + "X"), 2u);
    EXPECT_STREQ(buf, "\x93\xfa");
}

TEST(Cp932, TrailByteDetection)
{
    // Bytes 1 and 3 are lead bytes, 2 and 4 their trails.
    const std::string s = "A" + kNihon;
    EXPECT_FALSE(cp932::isTrailAt(s, 1));
    EXPECT_TRUE(cp932::isTrailAt(s, 2));
    EXPECT_FALSE(cp932::isTrailAt(s, 3));
}

TEST(Cp932, ConvertsBothWaysIncludingVendorExtensions)
{
    struct Case {
        std::string cp932;
        QString text;
    };
    const Case cases[] = {
        {kNihon, QStringLiteral("日本")},     {"\x87\x40", QStringLiteral("①")}, // NEC special character
        {"\x81\x60", QString(QChar(0xFF5E))}, // wave dash maps to fullwidth tilde in CP932
        {"\x81\x7c", QString(QChar(0xFF0D))}, // minus sign
        {"\x5c", QStringLiteral("\\")},       {kKana, QStringLiteral("ｱｲ")},     {"JA1ABC", QStringLiteral("JA1ABC")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromCp932(c.cp932), c.text);
        EXPECT_EQ(toCp932(c.text), c.cp932);
    }
}

TEST(Cp932, UnconvertibleTextIsMarkedNotLost)
{
    bool ok = true;
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \x80 escape.
    EXPECT_EQ(cp932::fromUtf8("A\xF0\x9F\x98\x80"
                              "B",
                              &ok)
                  .front(),
              'A');
    EXPECT_FALSE(ok);
    // Reset, or the false from the first call would satisfy the next check.
    ok = true;
    const std::string u = cp932::toUtf8("A\x93", &ok); // cut character
    EXPECT_FALSE(ok);
    EXPECT_EQ(u.substr(0, 1), "A");
}

TEST(Cp932, FieldTrims)
{
    using namespace std::string_view_literals;
    // The sv suffix counts embedded NULs, where a plain C string would end.
    struct {
        std::string_view field, right, blanks;
    } cases[] = {
        {"  JA1 ABC  "sv, "  JA1 ABC"sv, "JA1 ABC"sv},
        {"1005  \0\0"sv, "1005"sv, "1005"sv},
        {"AB\0CD  "sv, "AB"sv, "AB\0CD"sv}, // a field ends at its NUL; a blank trim keeps inner bytes
        {"    "sv, ""sv, ""sv},
        {""sv, ""sv, ""sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp932::trimRight(c.field), c.right);
        EXPECT_EQ(cp932::trimBlanks(c.field), c.blanks);
    }
}

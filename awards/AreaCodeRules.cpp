/*
 * Maps prefectures to call areas, builds captions for a class and area, and turns a picked master
 * row into the code and QTH to write. The functions share no state and need no call order. One
 * ward-city test serves both the row filter, which drops such rows, and the code conversion, which
 * renumbers them, so a change to its range affects both.
 */
#include "awards/AreaCodeRules.h"

#include "engine/LogRecords.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nubrix {

namespace {

std::string trimmed(std::string_view s) { return std::string(cp932::trimBlanks(s)); }

} // namespace

int AreaDigitOfPrefecture(int p)
{
    if (p == 1)
        return 8;
    if (p >= 2 && p <= 7)
        return 7;
    if (p == 8 || p == 9)
        return 0;
    if (p >= 10 && p <= 17)
        return 1;
    if (p >= 18 && p <= 21)
        return 2;
    if (p >= 22 && p <= 27)
        return 3;
    if (p >= 28 && p <= 30)
        return 9;
    if (p >= 31 && p <= 35)
        return 4;
    if (p >= 36 && p <= 39)
        return 5;
    if (p >= 40 && p <= 47)
        return 6;
    return -1;
}

const char* PrefecturesOfArea(int digit)
{
    // Indexed by area digit; the numbers must agree with AreaDigitOfPrefecture: 22 to 27 give area
    // 3 in both.
    static const char* const table[10] = {
        "08新潟県, 09長野県",
        "10東京都, 11神奈川, 12千葉県, 13埼玉県\r14茨城県, 15栃木県, 16群馬県, 17山梨県",
        "18静岡県, 19岐阜県, 20愛知県, 21三重県",
        "22京都府, 23滋賀県, 24奈良県, 25大阪府\r26和歌山, 27兵庫県",
        "31岡山県, 32島根県, 33山口県, 34鳥取県\r35広島県",
        "36香川県, 37徳島県, 38愛媛県, 39高知県",
        "40福岡県, 41佐賀県, 42長崎県, 43熊本県\r44大分県, 45宮崎県, 46鹿児島, 47沖縄県",
        "02青森県, 03岩手県, 04秋田県, 05山形県\r06宮城県, 07福島県",
        "01北海道",
        "28富山県, 29福井県, 30石川県",
    };
    return digit >= 0 && digit <= 9 ? table[digit] : "";
}

char ClassCharOf(int classSel) { return classSel < 0 ? '3' : char('4' + (classSel > 4 ? 4 : classSel)); }

std::string JccCaption(int classSel, char digit)
{
    if (classSel < 0)
        return "DXCC Entity";
    static const char* const names[5] = {"エリア<市>", "エリア<郡>", "エリア<区>", "エリア<町>", "エリア<村>"};
    if (digit < '0' || digit > '9')
        digit = '1';
    return std::string(1, digit) + names[classSel > 4 ? 4 : classSel];
}

bool IsWardCityCopy(std::string_view code)
{
    if (code.size() < 4 || code.substr(0, 2) != "10")
        return false;
    const long n = std::strtol(std::string(code.substr(0, 4)).c_str(), nullptr, 10);
    // A blank or NUL must follow the four digits, so 1051 matches but 105101 does not.
    const bool fourDigits = code.size() == 4 || code[4] == ' ' || code[4] == '\0';
    return fourDigits && n >= 1051 && n <= 1073;
}

bool JccRowPasses(const MasterRecord& rec, bool hideVanished)
{
    if (IsWardCityCopy(std::string_view(rec.Code, sizeof rec.Code)))
        return false;
    // The whole fixed field is searched, past a NUL too; '*' lies below CP932's trail bytes, so
    // half a character cannot match.
    return !(hideVanished && std::memchr(rec.QTH, '*', sizeof rec.QTH));
}

std::string PickedCode(std::string_view code6)
{
    std::string code(code6.substr(0, 6));
    // Padding makes indexes 3 to 5 valid for a short code.
    code.resize(6, ' ');
    if (ChosonCheck(code.c_str()) == 3) {
        code[3] = 'A';
        code[4] = code[5] = ' ';
    }
    // 1051 + 99050 = 100101. A code given its 'A' above cannot match: at most three digits are
    // left to parse.
    if (IsWardCityCopy(code))
        code = std::to_string(std::strtol(code.substr(0, 4).c_str(), nullptr, 10) + 99050);
    return trimmed(code);
}

std::string PickedQth(std::string_view name)
{
    name = name.substr(0, std::min<std::size_t>(name.find('\0'), name.size()));
    // '[' may be the second byte of a double-byte character.
    std::size_t b = std::string_view::npos;
    // b keeps the last match, so "A[B[C" is cut to "A[B".
    for (std::size_t i = 0; i < name.size(); i += cp932::isLeadByte(static_cast<unsigned char>(name[i])) ? 2 : 1)
        if (name[i] == '[')
            b = i;
    return trimmed(b == std::string_view::npos ? name : name.substr(0, b));
}

} // namespace nubrix

/*
 * Turns band indexes and frequency texts into ADIF band names and builds the header of an ADIF
 * export. The engine's FreqPCheck does the classifying; AdifBandName only maps its result, with an
 * empty string for an index that has no name.
 */
#include "core/Bands.h"

#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"

#include <cstring>

namespace nubrix {

namespace {

using helpertext::uptoNul;

} // namespace

std::string AdifBandName(int bandIndex)
{
    static const char* const names[] = {"160", "80", "40", "30",  "20",  "17",  "15", "12",
                                        "10",  "6",  "2",  "70c", "23c", "13c", "6c"};
    if (bandIndex >= 0 && bandIndex <= 14)
        return std::string(names[bandIndex]) + "m";
    if (bandIndex == 17)
        return "3cm";
    return {};
}

std::pair<std::string, std::string> FreqToBandNames(const char* freq)
{
    if (!freq)
        return {};
    const int band = FreqPCheck(freq);
    if (band != 15)
        return {AdifBandName(band), {}};
    // Satellite: "up/down". Each part is named on its own; a part that is
    // itself a satellite text names nothing, so this never recurses.
    const std::string text(freq);
    const auto slash = text.find('/');
    // Without a slash, substr(0, npos) takes the whole text as the first part and the second stays
    // empty.
    const std::string up = text.substr(0, slash);
    const std::string down = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    auto nameOf = [](const std::string& part) {
        return part.empty() ? std::string() : AdifBandName(FreqPCheck(part.c_str()));
    };
    return {nameOf(up), nameOf(down)};
}

std::string AdifHeaderText(std::string_view version)
{
    std::string head =
        std::string("ADIF Export from ") + kProductTitle + " " + std::string(uptoNul(version)) + " (c)" + kMakerText;
    // Trailing blanks are cut from the first line only, before the tags are added. The number in
    // PROGRAMID must equal the byte length of the title after it, so it is measured from the same
    // constant.
    head.resize(cp932::trimRight(head).size());
    return head + "\r\n<PROGRAMID:" + std::to_string(std::strlen(kProductTitle)) + ">" + kProductTitle + "\r\n<EOH>";
}

} // namespace nubrix

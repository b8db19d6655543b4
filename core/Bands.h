#pragma once
// Band names of band indexes and frequency texts, and the ADIF header.
#include <string>
#include <string_view>
#include <utility>

namespace nubrix {

// ADIF band name of a band index ("160m" .. "6cm", "3cm" for 17); empty otherwise.
std::string AdifBandName(int bandIndex);
// The band name of a frequency text (by the engine's band index) and, for a
// satellite text "up/down", the band of the part after the slash.
std::pair<std::string, std::string> FreqToBandNames(const char* freq);

// "ADIF Export from <title> <version> (c)<maker>\r\n<PROGRAMID:n><title>\r\n<EOH>"
std::string AdifHeaderText(std::string_view version);
inline constexpr const char* kMakerText = "NUBRIX developers";

} // namespace nubrix

#pragma once
// The rules of the licence lookup without a window: reading the licence
// search's answer, finding the prefecture and the name to match in an
// address, matching it against the master data, the half-width conversion
// of station names and the map addresses. Texts are CP932 bytes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nubrix {

// The 47 prefectures in area-code order, then the 20 designated-city keys.
inline constexpr int kPrefectures = 47;
inline constexpr int kLicenceTableSize = 67;
const std::vector<std::string>& LicencePlaceTable();

struct LicenceAnswer {
    std::string Header; // "　※データ更新日：" + date + CR LF
    std::vector<std::string> RecordLines; // the lines the grid shows after the header
    int Records = 0;
    std::string StationName; // after "]" up to "（"; empty for "＊＊＊" names
};
// answer: the page already in CP932; callsign without any "/" part.
LicenceAnswer ParseLicenceAnswer(std::string_view answer, std::string_view callsign);

// The address line among the shown lines: the first record's "　　・" line,
// or two above the first line from index 2 on holding "移動し". Empty when
// there is none.
std::string AddressLineOf(const std::vector<std::string>& lines);
// From a chosen row: down while rows start with "[", else up, to the first
// row starting with "　　・"; empty at either end.
std::string AddressLineFrom(const std::vector<std::string>& lines, int row);

// Prefecture number ("01".."47") of an address line and the name to match
// (the text after the prefecture, or from a designated city on), with the
// first "ケ" made "ヶ". Empty number when no prefecture is found.
struct PlaceName {
    std::string Prefecture;
    std::string Name;
};
PlaceName NameToMatch(std::string_view addressLine);

// Number of bytes in which a and b differ over length bytes (stopping at a
// NUL or the end of either) when that is above 2, else 0.
int CountNameDiffs(std::string_view a, std::string_view b, std::size_t length);

// A master record's code and name (trimmed) as the matching reads them.
struct MasterArea {
    std::string Code, Name;
};
// Pass 1: the master name is a prefix of the name; pass 2: it differs in at
// most 2 bytes over its length; for Tokyo the island rule. Empty code when
// nothing matched.
MasterArea MatchMasterArea(const std::vector<MasterArea>& areas, const PlaceName& place);

// Full-width ASCII, blank, punctuation and katakana to half-width ("ガ"
// gives "ｶﾞ"); katakana without a half-width form stay.
std::string ToHalfWidth(std::string_view text);

// A base callsign counts as domestic by its prefix list (the national
// prefixes, comma-separated), a digit third and its length.
bool IsDomesticCallsign(std::string_view callsign, std::string_view prefixList);
// The callsign without its "/" parts: the longer of the first two parts.
std::string LicenceCallsign(std::string_view callsign);

// Map page of a packed position (degrees, minutes, seconds with bit 7 of
// the seconds for south or west), for Google (true) or Mapion.
std::string BuildMapUrl(const unsigned char position[6], bool google, int zoom, std::string_view base);

} // namespace nubrix

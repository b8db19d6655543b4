#pragma once
// Rules of the area-code entry without widgets: the prefectures of each
// call area, the row filters and what a picked row writes.
#include <string>
#include <string_view>

namespace nubrix {

struct MasterRecord;

// The call-area digit (0..9) of a prefecture number (1..47); -1 otherwise.
int AreaDigitOfPrefecture(int prefecture);
// The prefectures of a call area as shown under the caption (UTF-8, "\r"
// between the two lines); empty for a digit outside 0..9.
const char* PrefecturesOfArea(int digit);

// Class character of a class selection: -1 DX '3', 0 city '4' .. 4 village '8'.
char ClassCharOf(int classSel);
// The caption of a class and area digit (UTF-8): "1エリア<市>", "DXCC Entity".
std::string JccCaption(int classSel, char digit);

// The special wards filed again as the cities 1051..1073.
bool IsWardCityCopy(std::string_view code);
// Whether a master record is listed while the filters are on: not the
// ward-city copies, and no vanished area (a '*' in the name) while
// hideVanished is set.
bool JccRowPasses(const MasterRecord& rec, bool hideVanished);

// The code a picked row writes (trailing blanks cut): a DX code gets 'A' as
// its fourth character and blanks after it; 1051..1073 become 100101..100123.
std::string PickedCode(std::string_view code6);
// The QTH a picked row writes: the name cut before its last "[", trimmed.
std::string PickedQth(std::string_view name34);

} // namespace nubrix

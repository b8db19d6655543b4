#pragma once
// Rules of the input window's commands without widgets: the call-area
// digit of an area code, the portable-location remark, the frequency sent
// to a rig, the split of a pasted entry, the check and filter of each
// pasted line and the prefecture cut of a master name.
#include <QString>
#include <array>
#include <optional>
#include <string>

namespace nubrix {

inline constexpr int kPasteLines = 14;

// The call-area digit of an area code by its first two digits (a DX code
// such as "500A" and anything not a number gives 1).
int CallAreaDigitOfCode(const std::string& code);
// The call area the area-code entry starts in for a callsign (CP932):
// its portable digit; for classes 0-4 a one-digit callsign itself; else
// 1 for a prefix of area1, the own area for a callsign without a digit
// third, otherwise that digit.
int AreaCodeStartArea(const std::string& call, int classTag, const std::string& area1, int ownArea);
// "%%/<digit> <name>#<code>%%", the own portable location inserted into a remark.
QString PortableLocationText(const std::string& code, const QString& name);

// What goes to the rig for a Freq text: the integer part less the
// transverter offset (MHz), then the fraction (".000" when there is none).
// nullopt when the text is not a frequency or what remains is not above 0.
std::optional<std::string> RigFrequencyText(const QString& freq, long offset);

// The 14 lines of a pasted entry (LF or CR LF; a final line break ends the
// 14th line, so an empty 14th line counts); nullopt for any other count.
std::optional<std::array<QString, kPasteLines>> SplitPasteLines(const QString& text);
// The first character of the lines that the items cannot take (a control
// character or one CP932 lacks); nullopt when every line can go in.
std::optional<QChar> UnpasteableCharacter(const std::array<QString, kPasteLines>& lines);
// One pasted line as typing would have put it into item (1-14): the key
// filter of the item and its byte limit (0 = none).
QString FilterPastedLine(int item, const QString& line, int byteLimit, bool spaceToSlash);

// The prefecture of a master name: the name up to the first "府", else
// "県", "都", "道" (in that order, by characters); nullopt without one.
std::optional<QString> CutQthAtPrefecture(const QString& name);

} // namespace nubrix

#pragma once
// Rules of the input window's callsign lookup without widgets: the lookup
// key and search mode, the user-list hit texts, the grid locator inside a
// column, the call memo line and the QTH history. Texts are CP932 bytes.
#include <QStringList>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct UserListRecord;

// The key the lookup searches by, padded to 20: the base callsign unless
// the DX box is checked and the QSO table's version byte is not 3.
std::string LookupKey(std::string_view callsign, bool dxChecked, int tableVersion);

// An entry typed as a suffix: no digit among the first three characters
// and at most three characters before blanks or a '/'.
bool IsSuffixEntry(std::string_view entry);

// The partial-search mode: with Ctrl 4 when a digit stands among the first
// three characters, else 1; +2 when the key holds wildcards (key is
// normalised in place then). 0 = an ordinary lookup.
int PartialSearchMode(std::string& key, bool ctrl);

// The user lists in the order the window's Hitf setting seeks them.
std::array<int, 3> SeekOrder(int hitf);

// A user-list record cut into its five columns; column 5 starts one byte
// later for an nQSL user (byte 127 in front of it).
struct UserHit {
    std::string Key, Name, Code, Qth, Remarks;
    bool NqslUser = false;
};
UserHit SplitUserRecord(const UserListRecord& record);

// The grid locator after "GL:" inside text (4 characters, 6 when the 8th
// character from the 'G' is a letter A-Z), never reading past
// the text; empty when fewer than 4 characters follow. qthBefore, when
// given, gets the text before "GL:".
std::string GridLocatorIn(std::string_view text, std::string* before = nullptr);

// The panel text of a hit: title + "：" + remarks; an nQSL user whose
// remarks hold "20" gets "★nQSL_user★'" and the text after that "20".
std::string HitPanelText(std::string_view title, const UserHit& hit);
// The tooltip of a hit: the five columns, at most 200 characters (on a
// character boundary), the first two line breaks turned into blanks.
std::string HitHint(const UserHit& hit);
// The entry of a text-data hit in the all-hits form: QTH padded to 22, a
// separator and the remarks.
std::string AllHitsEntry(const UserHit& hit);

// "1/%d" and "%d/%d" of the speed buttons; the next index (1-based, wraps).
std::string SpeedCaption(int index, int count);
int NextHitIndex(int index, int count);

// One line of the call memo file: "'" + callsign 6, name 12, code 6,
// QTH 28, remarks 54, each cut at a character boundary and blank-padded,
// trailing blanks cut, CR LF at the end. Empty when the first four bytes of
// the callsign are blank.
std::string CallMemoLine(std::string_view call, std::string_view name, std::string_view code, std::string_view qth,
                         std::string_view remarks);
// Appends a line to the file (made when missing); false when it could not
// be opened or written.
bool AppendCallMemoFile(const std::string& path, const std::string& line);

// The five QTH-history captions ("&Q．".."&U．" + code padded to 6 + QTH).
// Adds code/qth at the top; false (nothing changed) when the code has at
// most one character, the QTH is blank or the padded code is in one of them.
bool AddQthHistory(std::array<std::string, 5>& captions, std::string_view code, std::string_view qth);
// Code (bytes 5-10) and QTH (bytes 11-64) of a caption, trimmed.
void QthHistoryEntry(std::string_view caption, std::string& code, std::string& qth);

// The member-list note of a callsign (base callsign, first blank made
// ","): found -> "　【JARL.mDAT %s版】", with "-" in place of "," found ->
// "（JARL.mDAT %s版 1Way局）" and oneWay set; only above 10,000 entries.
// An entry matches when it begins with the key; the first is the edition.
std::string MemberNote(const QStringList& members, std::string_view baseKey, bool& oneWay);
// The member data file (docs/member-data.md): the version line, then the
// keys sorted. Empty when the file is missing or malformed.
QStringList LoadMemberFile(const QString& path);

} // namespace nubrix

#pragma once
// The user-list viewer without widgets: the callsign a row hands back, the
// worked test, the narrowings and the links a row may open.
#include "engine/LogRecords.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace nubrix {

// A fixed-width column of a list record, trailing blanks cut.
std::string ListColumn(const char* text, std::size_t n);

// The orders of a list, as User_Read knows them.
inline constexpr char kInputOrder = 'Z', kCallOrder = 'C', kCodeOrder = 'J';
// The next order of "ソート": callsign, area code, input, callsign ...
char NextListOrder(char order);
// "[入 力 順]", "[ｺｰﾙｻｲﾝ順]" or "[JCC/G 順]" (CP932).
std::string ListOrderText(char order);

// A special station of the user list: a short callsign "8J".."8N" whose
// first four characters are those of the callsign.
bool IsSpecialStation(const UserListRecord& r);
// The callsign a row hands back: the full one for a special station of
// the user list (list 0), else the short one; trailing blanks cut.
std::string ViewerCallsign(const UserListRecord& r, int list);
// The row's columns joined with blanks, for the substring search.
std::string JoinedColumns(const UserListRecord& r);
bool HasWebAddress(const UserListRecord& r);

// The records whose base callsign (of the callsign key) is callsign,
// oldest first.
std::vector<int> QsosOfBaseCallsign(LogBlock& log, std::string_view callsign);
// The base callsigns of every QSO of the log; between(done) after each
// block of records read.
std::unordered_set<std::string> WorkedCallsigns(LogBlock& log, const std::function<void(int)>& between = {});

// The positions (1-based, in order) of the entries that keep is true for;
// progress(done) is called every 100 entries.
std::vector<int> NarrowList(UserListHandle& list, char order, const std::function<bool(const UserListRecord&)>& keep,
                            const std::function<void(int)>& progress = {});

// The address a row's remarks may open: http, https or mailto only, or
// empty.
std::string WebLinkOf(std::string_view remarks);

// "　%-26s%s" with the title and date, "（%s）" with the own entry.
std::string ViewerCaption(std::string_view title, std::string_view date, std::string_view ownEntry);

} // namespace nubrix

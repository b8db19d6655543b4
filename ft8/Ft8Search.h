#pragma once
// Message search of the FT8 link window over its row texts.
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

// The message item of a row text (between "\",\"" and the next "\",").
std::string_view Ft8RowMessage(std::string_view row);

// The list index (oldest first) of the next row whose message holds the
// text, or matches it as a wildcard pattern when it has one; towards older
// rows or newer ones, from next to the last hit (-1: from the newest row
// when searching older, the oldest when newer). -1 when none.
int FindFt8Message(const std::vector<std::string>& rows, const std::string& text, bool older, int lastHit);

} // namespace nubrix

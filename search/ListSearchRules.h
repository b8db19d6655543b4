#pragma once
// The main window's lists without widgets: the substring searches, the QSL
// received marks of one callsign, the QSL lists and their callsign order.
// Texts are CP932 bytes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LogRecords.h"
#include "search/ResultRows.h"

namespace nubrix {

// Substring search kinds (menu tags).
inline constexpr int kFindCall = 0, kFindName = 1, kFindQth = 2, kFindRemarks = 3, kFindQslMark = 10;

// Whether a record's items hold the search text (kinds 0-3): "\*" and "\?"
// make a pattern over whole characters; a callsign text with wildcards is
// a pattern too; otherwise callsigns need the text case-sensitively and the
// other items as ContainsText finds it.
bool SubstringMatches(const QsoRecord& q, int kind, std::string_view text, bool caseSensitive);

// Every record from the newest back; tick(counter) is called every 100
// records and stops the scan when it answers true. Hits in record order.
std::vector<int> ScanSubstring(LogBlock& log, int kind, std::string_view text, bool caseSensitive,
                               const std::function<bool(int)>& tick);

// The QSOs of one callsign along the callsign index.
struct QslMarkHits {
    std::vector<int> rows;
    int preselected = -1; // the first not received, else -1
    int received = 0; // left out as received (onlyNotReceived)
    bool allNoQsl = false; // every QSO has the route 'N'
};
QslMarkHits FindQslMarks(LogBlock& log, std::string_view callsign, bool onlyNotReceived, char nonRcv);

// Which records a QSL list takes, from their route, sent and received marks.
struct QslListFilter {
    int kind = 2; // 1, 2 or 4
    std::string notReceived; // kinds 2, 4: received marks that still count as not received
    char nonRcv = ' ';
    bool nonRcvCounts = true; // kinds 2, 4: the not-received character counts too
    std::string via, sent, received; // kind 1: the allowed routes, and the sent and received marks
    bool sentOn = false, receivedOn = false;
};
bool QslListHit(const QslListFilter& f, const char* qsl3);
// The records from `from` on that the list takes; tick as above.
std::vector<int> ScanQslList(LogBlock& log, const QslListFilter& f, int from, const std::function<bool(int)>& tick);
// The first record of the list in callsign order: the spin box's value
// clamped to 1 .. count - 10000.
int CallOrderStart(int value, int records);
// The rows in callsign order (by key, then record) with their keys.
std::vector<ListKey> CallOrderKeys(LogBlock& log, const std::vector<int>& rows, bool suffix);

} // namespace nubrix

#pragma once
// Saving a QSO without a window: the items into the record, the engine's
// write under the shared lock with its mirror copy, the marks of an old area
// code, delete and pack, and the QSL-received keys of the edit window.
// Texts are CP932 bytes.
#include "engine/LogRecords.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nubrix {

// What a save came to; its callers (the Save button, the copy-data save
// command, the FT8 log transfer) act on it.
enum class SaveResult { Written, Cancelled, Refused, Failed, Busy };

// Items 1..14 at [0..13].
using QsoItems = std::array<std::string, 14>;

// Copies the items into the record, each cut to its field's byte width on a
// character boundary.
void FillQsoItems(QsoRecord& record, const QsoItems& items);
// The record's flag word from the four check boxes (all other bits 0).
std::uint16_t QsoFlags(bool dx, bool cq, bool free1, bool free2);
// The check made on leaving Date or Time: 0 when the pair is blank-led or a
// valid time, else the item at fault (2 the date, 3 the time).
int CheckDateTime(std::string_view date, std::string_view time);
// "%8s %6s" of the pair, the caption of the date message.
std::string DateTimeCaption(std::string_view date, std::string_view time);

// A message for the operator (CP932 text and caption, MB_ flags); the
// answer is the button's code.
struct SaveMessage {
    std::string Text, Caption;
    unsigned Flags = 0;
};
using SaveNotify = std::function<int(const SaveMessage&)>;

// The marks tally of one record, as the settings ask for it.
struct TallyOptions {
    std::string ModeFilter; // the active tally name
    char NotReceived = ' ';
    std::string ExcludedRoutes;
};

// Where a save writes and what it tells the operator.
struct SaveTarget {
    LogBlock* Log = nullptr;
    DbfHandle* Mirror = nullptr; // the mirror table
    bool* MirrorOn = nullptr; // the mirror setting; cleared when the mirror fails
    std::string MirrorPath; // the caption of mirror messages
    bool Shared = false; // several computers use the data
    std::string HostName; // written into the lock file
    int HoldMs = 100; // the lock is kept this long after a write
    TallyOptions Tally;
    SaveNotify Notify;
};

struct SaveRequest {
    bool EditWindow = false; // a rewrite of EditRecordNo, else a new record
    bool Idle = false; // a LOG window in which no QSO was started
    QsoItems Items;
    std::uint16_t Flags = 0;
    int EditRecordNo = 0;
    int Ask = 0; // nonzero: the engine asks before writing
    bool Tally = false; // rewrite: keep the old area code's marks in step
    std::uint16_t AppendFlags = 1;
};

inline constexpr int kFocusSaveButton = 16;

struct SaveReport {
    SaveResult Result = SaveResult::Refused;
    int Focus = 0; // 1..14 or kFocusSaveButton; 0 = leave it
    int RecordNo = 0; // the record written
    bool Reopened = false; // shared mode reopened the log: the view reloads
    bool LogClosed = false; // the reopen failed: nothing may read the log
    bool MirrorStopped = false;
};

// Validates, takes the shared lock, writes, makes the write durable and
// repeats it in the mirror. A write, flush or reopen that fails is never
// reported as Written; the mirror failing turns the mirror off only.
SaveReport SaveQso(SaveTarget& target, const SaveRequest& request);

// After a rewrite: when the record's area, date, band, QSL route or received
// mark, or mode changed, takes the old band mark of the old code (and its
// parents) away and rebuilds those marks from every QSO; otherwise re-tallies
// record recordNo only.
void ClearOldCodeWkdBit(LogBlock& log, const LogBlock& old, int recordNo, const TallyOptions& tally);

// The parent area of a ward (class 6) or town (class 7) for the marks; empty
// for other classes. Wards 100101-100123 of QSOs dated after 10/03/31 belong
// to cities 1051-1073.
std::string ParentAreaCode(std::string_view code, int areaClass, std::string_view qsoDate);

// Marks record n deleted in the data and, with the mirror on, the mirror.
// False when the data refused (nothing is pending then). A mirror that
// refuses is turned off (notified).
bool DeleteQsoRecord(SaveTarget& target, int n);

enum class PackResult { Packed, PackFailed, ReopenFailed };
// Removes the deleted records of the data and the mirror, closes the log,
// deletes the callsign and second index files and reopens the log (the
// engine rebuilds them, with notes through note).
PackResult PackDeletedRecords(SaveTarget& target, void (*note)(const char*));

// QSL-received keys of the edit window's scroll bar.
inline constexpr int kQslKeyNone = 0, kQslKeyInsert = -1, kQslKeyHome = -2;
// key: a Qt key code. Space and digits (alone or with Shift) and letters with
// Shift give that character; Shift+Ctrl letters the lower case; Insert and
// Home their codes; anything else none.
int QslKeyMark(int key, bool shift, bool ctrl, bool alt);
// The received mark mapped through ins ("x=y;..."): the character after "="
// of the first entry starting with mark; "*" when none does.
char MappedQslMark(char mark, std::string_view ins);
// Whether a received mark says the card came: a printable mark other than
// the not-received character. Every count, list and export asks this.
inline bool QslMarkReceived(char mark, char nonRcv)
{
    return static_cast<unsigned char>(mark) > ' ' && mark != nonRcv;
}
// Marks after which the next Next/QSL action goes to the QSL field.
bool QslMarkPendsFocus(char mark);
// Sets the received mark of n in the data and the mirror. False when the
// data refused; a failing mirror is turned off (notified).
bool SetReceivedMark(SaveTarget& target, int n, char mark);

// The CP932 texts of the saver's messages.
std::string SaveText(const char* utf8);

} // namespace nubrix

#pragma once
// What the FT8 link window needs of the program: section WSJT of the main
// settings store, the own callsign, whether the log may be read now, the
// log's QSOs of a station, user-list marks and the active input window.
#include "ft8/Ft8Rules.h"

#include <QKeySequence>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nubrix {

// One QSO of the log as the Before column shows it (CP932 texts).
struct Ft8Qso {
    std::string freq, mode, date; // date yy/mm/dd
    char qslReceived = ' ';
};

class Ft8Host {
public:
    virtual ~Ft8Host() = default;
    virtual std::string ReadString(std::string_view ident, std::string_view def) = 0;
    virtual void WriteString(std::string_view ident, std::string_view value) = 0;
    virtual std::string OwnCall() = 0;
    // True while the log is saved, looked up, edited, copied or held by a
    // data tool: the window then neither reads the log nor fills a window.
    virtual bool Paused() = 0;
    // The log's QSOs of the 12-byte key, newest first, down to record
    // firstRecord; visit returns false when it wants no more. Reads through
    // a copy of the log's context, so the program's record stays as it was.
    virtual void Before(const std::string& key, int firstRecord, const std::function<bool(const Ft8Qso&)>& visit) = 0;
    // What identifies the log's present content: while it stays the same the
    // window reuses the Before texts it made. None: made anew at each refresh.
    virtual std::optional<std::string> LogStamp() { return std::nullopt; }
    // The user-list marks of the key: ",user"/",nQSL", then "/V" or ",V", "/W" or ",W".
    virtual std::string UserMarks(const std::string& key) = 0;
    // Enter on a row: the active input window shown, cleared, given the
    // callsign and looked up; the host asks before discarding an entry the
    // operator started.
    virtual void HandCall(const std::string& call) = 0;
    // Esc: the active input window when it is visible, else the main window.
    virtual void FocusInput() = 0;
    // A QSO the decoder logged into the active input window, then by choice
    // 0 left there, 1 saved with the usual question, 2 saved at once. False
    // while the window holds an entry that must not be overwritten: the
    // line waits for a later tick.
    virtual bool TransferQso(const WsjtxLogQso& qso, int choice) = 0;
    // The locator calculation from a copied map position.
    virtual void GridLocatorFromClipboard() { }
    // The keys of "最新の交信(&W)" from the environment's shortcut list;
    // none until that list names an entry for it.
    virtual QKeySequence ForcedTransferKeys() { return {}; }
};

} // namespace nubrix

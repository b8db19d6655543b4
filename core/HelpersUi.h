#pragma once
// The shared helpers that work with widgets, the clipboard, the desktop
// and the user: messages, the spreadsheet export, the folder dialog, the
// grids' wheel and the number edits.
#include "platform/Shell.h"

#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAbstractItemView;
class QFont;
class QLineEdit;
class QProgressBar;

namespace nubrix {

struct LogBlock;

// Raised while the folder dialog is open; the copy-data command handler
// answers nothing meanwhile.
extern int CopyDataSuspendCount;
// Set while the mouse is over a grid (the grids' enter and leave events).
extern bool CursorOverGrid;

// The part between the first and the last double quote into out, returning
// its length; otherwise the message " \" がありません" and -1.
int QuotedPart(std::string_view text, std::string& out);

// Opens the web or mail address found in text; false when there is none.
bool OpenLinkInText(std::string_view text);

// Reads a position copied from a map (Google Maps), shows it with its
// locator and, when sixNumbers is given, asks OK/Cancel and writes
// "latD,latM,latS,lonD,lonM,lonS" (the sign on the first non-zero number
// of an angle). False for Cancel or unreadable text.
bool GridLocatorFromClipboard(std::string* sixNumbers = nullptr);

// The folder dialog; true and the chosen folder when confirmed.
bool BrowseForFolder(const QString& title, QString& folder);

// Moves the grid's current row one down (delta <= 0) or up, while
// CursorOverGrid is set. firstRow is the topmost row it may reach.
bool GridWheelScroll(QAbstractItemView* grid, int delta, int firstRow = 0);
// Wires a grid: entering and leaving its viewport set CursorOverGrid, the
// wheel goes through GridWheelScroll.
void InstallGridWheelScroll(QAbstractItemView* grid, int firstRow = 0);

// The Num Lock state as the program last set it. Desktops offer no portable
// way to read or press Num Lock, so modes 1 (on) and 2 (off) only record
// the wish; the keyboard itself is left alone.
bool NumLockState(int mode);

// For number edits. key is changed to what should be typed (kana keys of
// the same position become their digit or sign); a digit overwrites the
// character at the caret. False when the key must be dropped.
bool EditKeyFilterNumeric(QLineEdit* edit, QChar& key);
// Applies EditKeyFilterNumeric to every typed key of edit.
void InstallNumericKeyFilter(QLineEdit* edit);
// QChar form of NormalizeCallsignKey (half-width kana and a-z).
QChar NormalizeCallsignKey(QChar key);

void Beep();

// The font at its size in pixels, so that printed text scales with the
// painter like the cells around it.
QFont PixelFont(const QFont& font);

// The Wkd/Cfm tally of new data: with a progress bar from block.CurRecNo
// to the last record (the bar counts in tens), without one only the record
// block.CurRecNo. See TallyWkdCfmRecords for the rules.
int TallyWkdCfm(QProgressBar* bar, LogBlock& block, std::string_view modeFilter, char notReceived,
                std::string_view excludedRoutes);

// Writes rows (CP932 comma texts) as a spreadsheet and opens it. With a
// progress bar, columns B on are text cells and the bar's "Tag" property 1
// centres every row; font sets the cells' font. path empty: a new file in
// the temporary folder. Esc during the loop asks whether to stop. Returns
// the file written, or nullopt when stopped or failed.
std::optional<QString> ExportToExcel(const std::vector<std::string>& rows, QProgressBar* bar = nullptr,
                                     const QFont* font = nullptr, const QString& path = {});

} // namespace nubrix

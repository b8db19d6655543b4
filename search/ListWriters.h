#pragma once
// The search result list's writers: its rows as ADIF for the electronic-QSL
// services, as CSV text, or as rows for the spreadsheet export. No widgets:
// the list window passes its rows, options and a stop check.
#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LogRecords.h"

namespace nubrix {

// A blank-padded engine field (at most width bytes, up to its NUL) without
// its trailing blanks.
std::string_view TrimmedField(const char* p, std::size_t width = std::string_view::npos);

// The options of the search dialog's output group.
struct ListWriterOptions {
    int messageSource = 0; // Check1: 0 off, 1 checked (Remarks2), 2 grey (Remarks1)
    bool cardComment = false; // Check2: the QSL-card comment is the default message
    std::string cardCommentText; // its text (CP932, section QSL key Co0)
    bool percentMessage = false; // Check4: the %...% part of a Remarks is the message
    bool baseCall = false; // "/除く"
    bool asciiOnly = false; // "全角除く"
    bool skipQslSent = false; // "QSL除く"
    bool dxOnly = false; // "DX局のみ"
    bool gridSquare = false; // "<GRIDSQUARE:>"
    bool recordNumber = false; // CSV "レコード番号付き" (visible and checked)
    char nonRcv = ' '; // TheEnvSettings.NonRcv: a received mark that means "not received"
};

// A text under the "全角除く" rule: full-width blank, digits and letters
// become ASCII; false when another double-byte or half-width kana character
// leaves the item out.
bool AsciiOnlyText(std::string_view text, std::string& out);

// The ready ADIF fields a Remarks text carries, each "<NAME:n>value" with a
// sound name and its length recomputed after the options' text rule.
// found (when given) tells whether any tag was taken, written or not.
std::vector<std::string> RemarksAdifTags(std::string_view remarks, bool asciiOnly, bool* found = nullptr);

// One QSO as ADIF (three lines, the last ending in "<EOR>", no final line
// break); empty when the options leave the QSO out. keyText is the record's
// LogBlock.KeyText (callsign key, then the binary stamp at 20..25).
std::string FormatAdifQso(const QsoRecord& q, const char* keyText, const ListWriterOptions& o);

// One comma text field: quoted when it holds a blank, a control character,
// a comma or a double quote, inner quotes doubled.
std::string CsvField(std::string_view text);
// One CSV row (no line break). recno 0 leaves the number column out;
// userMark null leaves the user column out.
std::string FormatCsvRow(const QsoRecord& q, int recno, const char* userMark);

// A file written line by line through the engine's text files: the lines go
// to a file beside it that replaces the old file only at Commit, so a failed
// or stopped export leaves the old file whole. Every write error is kept.
class ListOutput {
public:
    explicit ListOutput(const QString& path);
    ~ListOutput();
    ListOutput(const ListOutput&) = delete;
    ListOutput& operator=(const ListOutput&) = delete;
    bool Open();
    // Writes text and a line break; false once anything failed.
    bool Puts(std::string_view text);
    // Writes out and renames over the target; false (the old file kept) on any error.
    bool Commit();
    void Cancel();
    bool Failed() const { return failed_; }
    QString ErrorString() const { return error_; }

private:
    void fail(int errorNumber);
    std::string path_;
    std::string line_;
    int handle_ = 0;
    bool failed_ = false;
    QString error_;
};

// What a writer walks: the open log, the result rows (record numbers), an
// open user list or null, and a check called per row that pumps messages
// and answers true to stop.
struct ListWalk {
    const LogBlock* log = nullptr;
    std::span<const int> rows;
    UserListHandle* userList = nullptr;
    std::function<bool()> stop;
};

struct ListWriteResult {
    int count = 0; // QSOs written (ADIF) or rows processed (CSV)
    bool complete = false; // every row done and the file written whole
};

// Writes the header and every row's QSO; stops at a row that cannot be read,
// a stop or a write error (then not complete). The caller commits out.
ListWriteResult WriteAdifList(const ListWalk& walk, const ListWriterOptions& o, ListOutput& out,
                              std::string_view version);
// CSV into out, or (out null) the spreadsheet rows into sheet: a title row
// of titles (the grid's 15 column titles) and a number column.
ListWriteResult WriteCsvList(const ListWalk& walk, const ListWriterOptions& o, ListOutput* out,
                             std::vector<std::string>* sheet, const std::vector<std::string>& titles);

} // namespace nubrix

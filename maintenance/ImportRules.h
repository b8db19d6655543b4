#pragma once
// The import's rules without widgets: CSV, fixed-column and master text
// lines, old-data records, the doubtful-record checks and the keys by which
// a QSO counts as already there.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LogRecords.h"

namespace nubrix {

struct DbsHandle;

// The 14 QSO items in item order (Call .. Remarks2) and the flag word.
struct ImportedQso {
    std::array<std::string, 14> Items;
    std::uint16_t Flags = 0;
    int Number = 0; // a CSV line's leading record number, else 0
};

// One CSV line split: blanks and control characters before a field skipped;
// a quoted field runs to its closing quote ("" = one quote); any other to the
// next comma or control character.
std::vector<std::string> SplitCsvLine(std::string_view line);
// The number column is there when the text before the first comma is digits only.
bool CsvHasNumberColumn(std::string_view firstLine);
// "2024/5/6" -> "24/05/06" (three numbers, each modulo 100).
std::string CsvDate(std::string_view field);
// "9:05" -> "09:05J", "21:30Z" -> "21:30Z"; three or four digits without ':'
// are hmm / hhmm ("0905" -> "09:05J").
std::string CsvTime(std::string_view field);
// A CSV line's record (fields as split).
ImportedQso CsvRecord(std::vector<std::string> fields, bool numberColumn);

// A fixed-column text line whose date-time digits or zone letter are wrong.
bool TxtLineDoubtful(std::string_view line);
ImportedQso TxtRecord(std::string_view line);

// An old-data record as the open log takes it (logVersion: the log's QSO table version byte).
ImportedQso OldDataRecord(const DbsHandle& old, int logVersion);

// The items into record, each cut on a whole character to its width.
void FillQso(QsoRecord& record, const ImportedQso& qso);
// The detail of what makes a record doubtful (a blank in the callsign, a bad
// date or time, a frequency of no band), CP932; empty when it is sound.
std::string DoubtOf(const QsoRecord& record);
// A real date and time: "yy/mm/dd" (yy above 51 = 19yy) and "hh:mm".
bool ValidDateTime(std::string_view date, std::string_view time);

// The texts by which two QSO records count as the same QSO, compared padded:
// callsign, date, time, code, G-L, His, My, Freq, Mode without trailing blanks.
std::string SameQsoKey(const QsoRecord& record);
// A CSV line's duplicate key: base callsign, date, time, Freq, Mode.
std::string CsvDuplicateKey(const QsoRecord& record);
// Date, time and callsign concatenated ("追加分のみ" compares them byte-wise).
std::string NewerKey(const QsoRecord& record);

// A master text line.
struct MasterLine {
    MasterRecord Record{};
    std::string Code; // the six code bytes
    bool Valid = false; // area code and class character sound
    bool AlwaysAdd = false; // fourth code character '_'
};
MasterLine ParseMasterLine(std::string_view line);

} // namespace nubrix

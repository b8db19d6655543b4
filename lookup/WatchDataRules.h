#pragma once
// The watch list without a window: the line of an entry, the file's rules
// and the store that writes every change to the file before it answers.
// Texts are CP932 bytes.
#include "core/SaveRules.h"

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

inline constexpr int kWatchMaxDefault = 2000;
inline constexpr const char* kWchWinDefault = "2,2,640,200,56,68,52,27,24,44,28,54,22,26,86,180,190,180,9";

// The maximum kept between 1000 and 10000.
int ClampWatchMax(long value);
// A comma text of fields; a field holding a blank, a control character, a
// quote or a comma is quoted.
std::string JoinCommaText(const std::vector<std::string>& fields);
// The line of an entry: the 14 items with trailing blanks cut, the flags
// word and an empty 16th field.
std::string MakeWatchLine(const QsoItems& items, std::uint16_t flags);
// The file's entries: CR LF or LF lines, those of 32 bytes or fewer
// dropped, the others padded to 16 fields.
std::vector<std::string> ParseWatchFile(std::string_view bytes);
std::string WatchFileBytes(const std::vector<std::string>& lines);
// The path of the list beside the QSO data: its extension becomes ".wdt".
std::string WatchFilePath(const std::string& qsoPath);

// The list and its file. Every change is written (durably, whole file
// replaced) before it returns; a change that cannot be written is taken
// back. In shared mode each change is applied to the file as it is then,
// under the data's save lock, so entries of other computers stay.
class WatchStore {
public:
    // Reads path (missing = empty) and trims to max. A line that had to be
    // padded or dropped is only written back with the next change.
    void Open(const std::string& path, int max, bool shared, std::string hostName = {});
    const std::string& Path() const { return path_; }
    const std::vector<std::string>& Lines() const { return lines_; }
    int Max() const { return max_; }
    void SetMax(int max) { max_ = ClampWatchMax(max); }

    // Appends line, or replaces editing (the entry's line text as it was
    // taken for the edit, near hint) when it is still there; the index of
    // the stored entry, or -1 when the file could not be written.
    int Store(const std::string& line, const std::string* editing, int hint);
    // Removes the entry at index whose text is line; false when not written.
    bool Remove(int index, const std::string& line);
    // Why the last change failed.
    const QString& Error() const { return error_; }

private:
    int find(const std::string& line, int hint) const;
    bool reload();
    bool write();

    std::string path_, host_;
    std::vector<std::string> lines_;
    int max_ = kWatchMaxDefault;
    bool shared_ = false;
    QString error_;
};

} // namespace nubrix

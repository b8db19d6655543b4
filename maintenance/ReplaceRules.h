#pragma once
// Bulk replace of a text in one QSO field over a record range: the field
// slices, the match (at character starts) and the new bytes (cut on whole
// characters), and a run that changes the log all or not at all.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct DbfHandle;
struct LogBlock;
struct QsoRecord;

// The radio buttons' fields, in their order.
enum ReplaceField : int { RFreq = 0, RMode, RGL, RQsl, RName, RQth, RRemarks1, RRemarks2 };
// The search text that stands for an empty field.
inline constexpr std::string_view kEmptyFieldSearch = "\\\\\\\\";

struct FieldSlice {
    int Offset = 0; // raw offset in the record (0 = the deletion byte)
    int Width = 0;
};
FieldSlice ReplaceSlice(const QsoRecord& widths, int field);
// Item number (1..14) of a field, which is also its viewer column.
int ReplaceItem(int field);

struct ReplaceRequest {
    int Field = RRemarks1;
    std::string Search, Replacement; // CP932
    bool Whole = false; // the whole field must equal the search text
};

// The new bytes of a field (exactly its width) when the search matches,
// nullopt when it does not. Matches start on whole characters only.
std::optional<std::string> ReplaceInField(std::string_view field, const ReplaceRequest& request);

struct ReplaceChange {
    int RecNo = 0;
    std::string Before, After; // the field's bytes
};
enum class ReplaceAnswer { Yes, No, Cancel };

// The changes over records from..to, read on a private copy of the block.
// confirm (may be empty = Yes) is asked for each match; Cancel ends the
// plan with what was accepted. progress(n) false stops the same way.
std::vector<ReplaceChange> PlanReplace(const LogBlock& log, int from, int to, const ReplaceRequest& request,
                                       const std::function<ReplaceAnswer(const ReplaceChange&)>& confirm = {},
                                       const std::function<bool(int)>& progress = {});

// Writes the changes all or not at all (dbf_patch: the table copied with
// them and the copy put in its place; the log stays open). On failure the
// log is as it was; error says why. A cut at any moment leaves the old or
// the new table, whole.
bool ApplyReplace(LogBlock& log, int field, const std::vector<ReplaceChange>& changes, std::string* error = nullptr);

// Copies each changed record into the mirror and ends its batch; false
// (the mirror closed) when that fails.
bool MirrorReplace(LogBlock& log, DbfHandle& mirror, const std::vector<ReplaceChange>& changes);

} // namespace nubrix

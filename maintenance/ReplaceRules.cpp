// Bulk replace: slices, matching, the plan and the all-or-nothing write.
#include "maintenance/ReplaceRules.h"

#include "engine/Nubrix50.h"
#include "maintenance/EngineFailure.h"
#include "platform/text/Cp932.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace nubrix {

// GL and QSL sit at fixed places; the other fields start at 44 plus the widths of the fields
// before them. With widths 10, 5 and 12, the field of index 2 starts at 44 + 10 + 5 = 59 and is 12
// wide. The widths come from the record passed in, so it must belong to the same log.
FieldSlice ReplaceSlice(const QsoRecord& q, int field)
{
    if (field == RGL)
        return {33, 6};
    if (field == RQsl)
        return {39, 3};
    const int k = field == RFreq ? VFreq : field == RMode ? VMode : field - RName + VName;
    int offset = 44;
    for (int i = 0; i < k; ++i)
        offset += q.FieldWidth[i];
    return {offset, q.FieldWidth[k]};
}

int ReplaceItem(int field)
{
    // Same order as ReplaceField, which indexes it; a change to one needs the other. A number out
    // of range falls back to the first remarks field.
    static const int items[] = {ItFreq, ItMode, ItGL, ItQSL, ItName, ItQTH, ItRemarks1, ItRemarks2};
    return field >= 0 && field < 8 ? items[field] : ItRemarks1;
}

// Tries three kinds of match in turn: the empty-field mark, the whole field, then the first
// occurrence inside it. The mark is tested first, so it keeps its meaning when Whole is set.
std::optional<std::string> ReplaceInField(std::string_view field, const ReplaceRequest& request)
{
    const std::size_t width = field.size();
    if (request.Search == kEmptyFieldSearch) {
        if (field.find_first_not_of(' ') != std::string_view::npos)
            return std::nullopt;
        return cp932::padRight(request.Replacement, width);
    }
    if (request.Whole) {
        // The search text is padded like the stored field, so "JA1" equals "JA1   " in a field of
        // 6.
        if (cp932::padRight(request.Search, width) != field)
            return std::nullopt;
        return cp932::padRight(request.Replacement, width);
    }
    // An empty text would be found at position 0 of every field.
    if (request.Search.empty())
        return std::nullopt;
    // The first occurrence that starts a character, never a trail byte.
    std::size_t at = field.find(request.Search);
    // In CP932 the second byte of a character can equal an ASCII letter: "ア" is 83 41 and 41 is
    // "A". Such a hit is passed over and the search goes on one byte later.
    while (at != std::string_view::npos && cp932::isTrailAt(field, at))
        at = field.find(request.Search, at + 1);
    if (at == std::string_view::npos)
        return std::nullopt;
    // Only this one occurrence changes and the rest moves along. In a field of 8, "AB CD" with
    // "CD" replaced by "XYZ" becomes "AB XYZ" and loses one closing blank; with no blanks left,
    // text at the end is cut.
    std::string s(field.substr(0, at));
    s += request.Replacement;
    s += field.substr(at + request.Search.size());
    return cp932::padRight(s, width);
}

std::vector<ReplaceChange> PlanReplace(const LogBlock& log, int from, int to, const ReplaceRequest& request,
                                       const std::function<ReplaceAnswer(const ReplaceChange&)>& confirm,
                                       const std::function<bool(int)>& progress)
{
    std::vector<ReplaceChange> changes;
    auto ctx = std::make_unique<LogBlock>();
    CopyLogContext(log, *ctx);
    auto q = std::make_unique<QsoRecord>();
    const int item = ReplaceItem(request.Field);
    // Record numbers start at 1, so a lower start is raised. An end past the last record does no
    // harm, because the first failed read stops the loop.
    for (int n = std::max(from, 1); n <= to; ++n) {
        if (ZVK_readv(ctx.get(), n, q.get()) != 0)
            break;
        const int width = ReplaceSlice(*q, request.Field).Width;
        const char* p = ItemField(*q, item);
        // The field may end at a zero byte before its full width; the blanks bring it back to full
        // width, so matching and the later comparison work on equal lengths.
        std::string field(p, strnlen(p, std::size_t(width)));
        field.resize(std::size_t(width), ' ');
        if (auto after = ReplaceInField(field, request)) {
            ReplaceChange c{n, field, *after};
            const ReplaceAnswer a = confirm ? confirm(c) : ReplaceAnswer::Yes;
            if (a == ReplaceAnswer::Cancel)
                break;
            // A match whose new bytes equal the old ones is dropped, so the write does not touch
            // that record.
            if (a == ReplaceAnswer::Yes && c.After != c.Before)
                changes.push_back(std::move(c));
        }
        if (progress && !progress(n))
            break;
    }
    return changes;
}

bool ApplyReplace(LogBlock& log, int field, const std::vector<ReplaceChange>& changes, std::string* error)
{
    if (changes.empty())
        return true;
    // Other users' appends after the copy would be lost with the old table.
    if (SetDbsShare(0) != 0) {
        if (error)
            *error = "shared use";
        return false;
    }
    // One slice serves all changes, so they must come from a plan for this same field and these
    // widths.
    const FieldSlice slice = ReplaceSlice(log.Qso, field);
    std::vector<int> recnos;
    std::string bytes;
    recnos.reserve(changes.size());
    bytes.reserve(changes.size() * std::size_t(slice.Width));
    for (const ReplaceChange& c : changes) {
        // Numbers and bytes run in parallel: with width 6 the third change starts at byte 12. The
        // resize keeps that step even for a text of another length.
        recnos.push_back(c.RecNo);
        std::string after = c.After;
        after.resize(std::size_t(slice.Width), ' ');
        bytes += after;
    }
    // Cleared so that an error number left by an earlier call cannot be taken for one of this
    // write.
    errno = 0;
    // The table is copied with the new bytes and the copy put in its place.
    const int rc = dbf_patch(&log.QsoDbf, slice.Offset, slice.Width, int(recnos.size()), recnos.data(), bytes.data());
    const std::string err = rc == 0 ? std::string() : EngineFailure("write", rc);
    if (error)
        *error = err;
    return err.empty();
}

// Only the record number is passed on, not the new bytes, so this must run after ApplyReplace has
// changed the log. After the first failure the remaining copies and the closing call are skipped.
bool MirrorReplace(LogBlock& log, DbfHandle& mirror, const std::vector<ReplaceChange>& changes)
{
    if (mirror.FileHandle <= 0)
        return true;
    bool ok = true;
    for (const ReplaceChange& c : changes)
        ok = ok && QDBdupAppend(&log, &mirror, c.RecNo, 0) == 0;
    ok = ok && QDBdupAppend(&log, &mirror, 0, 255) == 0;
    if (!ok)
        dbf_close(&mirror);
    return ok;
}

} // namespace nubrix

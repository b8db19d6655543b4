/*
 * Keeps the equipment rows in memory, moves them to and from a SettingsStore and finds a row by
 * name. Row numbers are 1-based for callers and shifted by one to index Rows. SetRowCount keeps
 * RowCount equal to the size of Rows, which the row loops rely on, so neither should be changed
 * alone. Edits and row operations stay in memory until Save.
 */
#include "qsl/RigAntTableRules.h"

#include "core/SettingsStore.h"
#include "platform/text/Cp932.h"

#include <algorithm>

namespace nubrix {

const std::array<const char*, kRigColumns> kRigKeys = {"Freq", "Rig",  "Power",    "Ant",
                                                       "High", "Rmks", "Location", "Etc"};

namespace {

// Cell returns a reference, so the answer for a cell outside the table needs an object that
// outlives the call.
const std::string kEmpty;

std::string sectionOf(int row) { return "No" + std::to_string(row); }

bool blankText(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

} // namespace

const std::string& RigAntRows::Cell(int row, int column) const
{
    if (row < 1 || row > int(Rows.size()) || column < 0 || column >= kRigColumns)
        return kEmpty;
    return Rows[std::size_t(row - 1)][std::size_t(column)];
}

void RigAntRows::SetCell(int row, int column, std::string_view text)
{
    if (row < 1 || row > int(Rows.size()) || column < 0 || column >= kRigColumns)
        return;
    Rows[std::size_t(row - 1)][std::size_t(column)] = std::string(text);
}

void RigAntRows::SetRowCount(int count)
{
    RowCount = std::clamp(count, kMinRows, kMaxRows);
    Rows.resize(std::size_t(RowCount));
    CurrentRow = std::clamp(CurrentRow, 1, RowCount);
}

void RigAntRows::Load(const SettingsStore& store)
{
    Rows.clear();
    // A file without a count gives 99 rows, and one that says 5 gives 10.
    SetRowCount(store.ReadInteger("Count", "Max", kDefaultRows));
    for (int r = 1; r <= RowCount; ++r)
        for (int c = 0; c < kRigColumns; ++c)
            Rows[std::size_t(r - 1)][std::size_t(c)] = store.ReadString(sectionOf(r), kRigKeys[std::size_t(c)], "");
}

void RigAntRows::Save(SettingsStore& store) const
{
    store.WriteInteger("Count", "Max", RowCount);
    // Sections numbered above RowCount are not touched.
    for (int r = 1; r <= RowCount; ++r) {
        const auto& row = Rows[std::size_t(r - 1)];
        const std::string section = sectionOf(r);
        if (std::all_of(row.begin(), row.end(), [](const std::string& s) { return blankText(s); })) {
            store.EraseSection(section);
            continue;
        }
        for (int c = 0; c < kRigColumns; ++c)
            store.WriteOrDelete(section, kRigKeys[std::size_t(c)], cp932::trimRight(row[std::size_t(c)]));
    }
}

std::string RigNameKey(std::string_view name)
{
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    // A closing quote is a separator as well, so Rig="Mobile" gives Mobile; a blank inside quotes
    // still cuts, and "Mobile 50W" gives Mobile too.
    if (const auto q = name.find('"'); q != std::string_view::npos)
        name = name.substr(q + 1);
    // The earliest separator cuts, whichever it is: "Mobile, 50W" is "Mobile".
    std::size_t cut = name.size();
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (cp932::isLeadByte(c)) {
            ++i;
            continue;
        }
        if (c == '"' || c == ' ' || c == ',' || c == '.' || c == ';' || c == ':' || c == '\t') {
            cut = i;
            break;
        }
    }
    return std::string(name.substr(0, cut));
}

int RigAntRows::FindRigRowByName(std::string_view name) const
{
    const std::string key = RigNameKey(name);
    for (int r = 1; r <= RowCount && r <= int(Rows.size()); ++r)
        if (Rows[std::size_t(r - 1)][RigEtc] == key)
            return r;
    return 0;
}

int RigAntRows::MoveRows(int operation, int row)
{
    if (row < 1 || row > RowCount)
        return row;
    auto at = [&](int r) -> auto& { return Rows[std::size_t(r - 1)]; };
    switch (operation) {
    case 0:
        if (row > 1) {
            std::swap(at(row), at(row - 1));
            return row - 1;
        }
        return row;
    case 1:
        if (row < RowCount) {
            std::swap(at(row), at(row + 1));
            return row + 1;
        }
        return row;
    case 2:
        // Copying from the bottom up keeps each row until it has been moved. With 10 rows,
        // inserting at 4 moves 4..9 to 5..10, loses the old row 10 and blanks row 4; the count
        // stays the same.
        for (int r = RowCount; r > row; --r)
            at(r) = at(r - 1);
        at(row) = {};
        return row;
    case 3:
        // Deleting copies upwards from the row itself and blanks the last one, again with the
        // count unchanged.
        for (int r = row; r < RowCount; ++r)
            at(r) = at(r + 1);
        at(RowCount) = {};
        return row;
    default: return row;
    }
}

} // namespace nubrix

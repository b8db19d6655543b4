#pragma once
// The Rig/Ant table without its window: rows of station equipment kept in
// an INI file (sections "No1".."No<Max>"), the name lookup and the row
// operations. Cells are CP932 bytes.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

class SettingsStore;

// Columns 1..8 of the grid, by their keys in the file.
enum RigColumn : int { RigFreq = 0, RigRig, RigPower, RigAnt, RigHigh, RigRmks, RigLocation, RigEtc };
inline constexpr int kRigColumns = 8;
extern const std::array<const char*, kRigColumns> kRigKeys;

struct RigAntRows {
    static constexpr int kMinRows = 10;
    static constexpr int kMaxRows = 999;
    static constexpr int kDefaultRows = 99;

    int RowCount = kDefaultRows; // Count/Max
    int CurrentRow = 1; // the grid's current row (1..RowCount)
    std::vector<std::array<std::string, kRigColumns>> Rows =
        std::vector<std::array<std::string, kRigColumns>>(kDefaultRows);

    // Cell of row 1..RowCount; empty outside.
    const std::string& Cell(int row, int column) const;
    void SetCell(int row, int column, std::string_view text);
    // Count/Max held to 10..999 and the rows read from their sections.
    void Load(const SettingsStore& store);
    // Every row written; an all-blank row erases its section, an empty cell its key.
    void Save(SettingsStore& store) const;
    // Count/Max held to 10..999; rows kept or added blank.
    void SetRowCount(int count);
    // The first row whose Etc cell is the name (cut as a "Rig=" name); 0 when none.
    int FindRigRowByName(std::string_view name) const;
    // Row operations: 0 up, 1 down, 2 insert, 3 delete. The row that is
    // current afterwards.
    int MoveRows(int operation, int row);
};

// "Rig=" names end at the earliest of '"', blank, ',', '.', ';', ':' and
// TAB; a name in double quotes is taken from after the first quote.
std::string RigNameKey(std::string_view name);

} // namespace nubrix

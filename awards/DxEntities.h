#pragma once
// DX entity lookup in a country file (CTY.DAT): the entity, its primary
// prefix and position for a callsign, and the entity's master-data code.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct LogBlock;

// One entity line of the country file.
struct CtyEntity {
    std::string Name; // up to the first ':'
    std::string Prefix; // the primary-prefix field, trimmed (e.g. "JD/m")
    bool HasPosition = false;
    double Latitude = 0; // north positive
    double Longitude = 0; // as the file has it: west positive
    // Degrees, minutes, seconds of latitude then longitude; bit 7 of the
    // seconds = south / west; [0] 0xFF when the position did not parse.
    std::array<std::uint8_t, 6> Position{0xFF, 0, 0, 0, 0, 0};
    int Line = -1; // 0-based line number in the file
};

class CtyDatabase {
public:
    // Reads the file; a missing file or one of fewer than 10 lines leaves
    // the lookup off (no lines, empty path). True when it is on.
    bool Load(const std::string& path);
    bool Enabled() const { return lines_.size() >= 10; }
    const std::string& Path() const { return path_; }
    std::size_t LineCount() const { return lines_.size(); }

    // The entity of a callsign (upper case, as typed); nullopt when none.
    std::optional<CtyEntity> Find(std::string_view callsign) const;

    // An entity line: a name, ':' and the fixed columns 40, 49 and 67. A
    // line too short for them is no entity line.
    static std::optional<CtyEntity> ParseEntityLine(std::string_view line);
    // Whether text occurs in line as a whole prefix: an occurrence counts
    // when the byte before it is none of "(/=[", a digit or a capital, and
    // the byte after it is neither '/', a digit nor a capital. Every
    // occurrence is tried.
    static bool MatchInLine(std::string_view line, std::string_view text);

private:
    bool isPrefixLine(std::size_t i) const;
    // The first line (from the top) whose prefixes hold text; -1 when none.
    int findInPrefixLines(std::string_view text) const;
    // The entity line that owns line i (the last one at or above it).
    std::optional<CtyEntity> entityOf(int line) const;

    std::string path_;
    std::vector<std::string> lines_;
};

// The master-data code of an entity: from the first code beginning "50",
// the first record whose name holds "[" + prefix + "]"; its fourth
// character '_' becomes 'A', trailing blanks cut. Empty when none. The
// block's own master record and positions are not moved.
std::string CtyMasterCode(const LogBlock& block, std::string_view prefix);

} // namespace nubrix

/*
 * Looks up the entity of a callsign in a country list kept in memory line by line. An entity line
 * has its fields at fixed columns, and the lines below it that start with two blanks hold its
 * prefixes and calls. Find tries texts from the most to the least specific, and entityOf goes up
 * from a matching line to the entity line that owns it. CtyMasterCode works apart from the list
 * and searches the master data for a bracketed prefix.
 */
#include "awards/DxEntities.h"

#include "core/Helpers.h"
#include "engine/Nubrix50.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace nubrix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The field from column col to the next ':' (or the line's end).
std::string_view fieldAt(std::string_view line, std::size_t col)
{
    // substr throws if col lies past the end, so callers first check that the line is longer than
    // 67, the last column used.
    std::string_view f = line.substr(col);
    return f.substr(0, f.find(':'));
}

// The whole text must be a number: "12.5x" leaves end at the 'x' and is refused. strtod also
// accepts "inf" and "nan", which isfinite turns away.
std::optional<double> number(std::string_view text)
{
    const std::string s(trimBlanks(text));
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The primary-prefix field cut at its '/', without the '*' that marks an
// entity of the WAE / CQ lists only: calls under that prefix are still its own.
std::string_view primaryKey(const std::string& line)
{
    std::string_view f = trimBlanks(fieldAt(line, 67));
    if (f.starts_with('*'))
        f.remove_prefix(1);
    return f.substr(0, f.find('/'));
}

} // namespace

// The old list is dropped before the file is opened, so a failed load leaves no lines. Fewer than
// 10 lines also count as a failure.
bool CtyDatabase::Load(const std::string& path)
{
    lines_.clear();
    path_.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines_.push_back(std::move(line));
    }
    if (lines_.size() < 10) {
        lines_.clear();
        return false;
    }
    path_ = path;
    return true;
}

std::optional<CtyEntity> CtyDatabase::ParseEntityLine(std::string_view line)
{
    // The fixed columns must all be there; a shorter line would be read
    // past its end.
    if (line.size() <= 67 || line[0] == ' ' || line[0] == '\t')
        return std::nullopt;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon >= 40)
        return std::nullopt;
    CtyEntity e;
    e.Name = std::string(line.substr(0, colon));
    e.Prefix = std::string(trimBlanks(fieldAt(line, 67)));
    const auto lat = number(fieldAt(line, 40));
    const auto lon = number(fieldAt(line, 49));
    // A missing or out-of-range position is no failure: the entity is still returned with its name
    // and prefix.
    if (lat && lon && std::fabs(*lat) <= 90 && std::fabs(*lon) <= 180) {
        e.HasPosition = true;
        e.Latitude = *lat;
        e.Longitude = *lon;
        // The magnitude is split; the sign lives only in the S / W bits.
        const Dms a = ToDms(std::fabs(*lat)), o = ToDms(std::fabs(*lon));
        // Seconds stay below 60, so bit 0x80 is free for the sign: latitude -35.5 gives 35, 30,
        // 0x80. The list counts west longitude as positive, hence the opposite test.
        e.Position = {
            std::uint8_t(a.degrees), std::uint8_t(a.minutes), std::uint8_t(a.seconds | (*lat < 0 ? 0x80 : 0)),
            std::uint8_t(o.degrees), std::uint8_t(o.minutes), std::uint8_t(o.seconds | (*lon > 0 ? 0x80 : 0))};
    }
    return e;
}

// Accepts text only as a whole entry. In "  GM,G,2E" the text "G" is first found before 'M' and
// refused, then found between commas and accepted. A '=' in front refuses too, so a full callsign
// entry matches only when the text brings its own '='. A '(' or '[' behind it is allowed, as in
// "KH6(31)".
bool CtyDatabase::MatchInLine(std::string_view line, std::string_view text)
{
    if (text.empty())
        return false;
    for (std::size_t p = line.find(text); p != std::string_view::npos; p = line.find(text, p + 1)) {
        if (p > 0) {
            const char b = line[p - 1];
            if (b == '(' || b == '/' || b == '=' || b == '[' || isDigit(b) || isCapital(b))
                continue;
        }
        const std::size_t q = p + text.size();
        if (q < line.size()) {
            const char a = line[q];
            if (a == '/' || isDigit(a) || isCapital(a))
                continue;
        }
        return true;
    }
    return false;
}

bool CtyDatabase::isPrefixLine(std::size_t i) const
{
    const std::string& l = lines_[i];
    return l.size() >= 2 && l[0] == ' ' && l[1] == ' ';
}

int CtyDatabase::findInPrefixLines(std::string_view text) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (isPrefixLine(i) && MatchInLine(lines_[i], text))
            return int(i);
    return -1;
}

std::optional<CtyEntity> CtyDatabase::entityOf(int line) const
{
    for (int i = line; i >= 0; --i) {
        if (isPrefixLine(std::size_t(i)))
            continue;
        // A line that is neither a prefix line nor a readable entity line is passed over on the
        // way up.
        auto e = ParseEntityLine(lines_[std::size_t(i)]);
        if (e) {
            e->Line = i;
            return e;
        }
    }
    return std::nullopt;
}

std::optional<CtyEntity> CtyDatabase::Find(std::string_view call) const
{
    if (!Enabled())
        return std::nullopt;
    call = trimBlanks(call);
    if (call.empty())
        return std::nullopt;
    // 1. The callsign itself, listed with "=".
    if (int hit = findInPrefixLines("=" + std::string(call)); hit >= 0)
        return entityOf(hit);
    // 2. A location after the slash ("JA1ABC/KH6"), unless it is longer
    // than the call or a maritime / aeronautical mobile suffix.
    if (const std::size_t slash = call.find('/'); slash != std::string_view::npos) {
        const std::string_view before = call.substr(0, slash);
        std::string after(call.substr(slash + 1));
        after = after.substr(0, after.find('/'));
        const bool mobile = after.size() >= 2 && after[1] == 'M' && (after[0] == 'M' || after[0] == 'A');
        if (!after.empty() && after.size() <= before.size() && !mobile) {
            // "/W6" is looked up as "K6" and then as "K", because the list files the United States
            // under K.
            if (after[0] == 'W')
                after[0] = 'K';
            // A single character is not searched in the prefix lines; it is compared only with the
            // primary prefixes below.
            if (after.size() >= 2)
                if (int hit = findInPrefixLines(after); hit >= 0)
                    return entityOf(hit);
            for (std::size_t len = after.size(); len >= 1; --len) {
                const std::string_view t = std::string_view(after).substr(0, len);
                for (std::size_t i = 0; i < lines_.size(); ++i)
                    if (!isPrefixLine(i) && lines_[i].size() > 67 && primaryKey(lines_[i]) == t)
                        if (auto e = entityOf(int(i)))
                            return e;
            }
        }
    }
    // 3. The call up to its slash, shortened one character at a time.
    std::string base(call.substr(0, call.find('/')));
    // KG4 with a two-letter suffix is Guantanamo; with one or three the US.
    if (base.rfind("KG4", 0) == 0 && (base.size() == 4 || base.size() == 6))
        base = "K";
    // The length loop is the outer one, so the longest match wins wherever it stands in the list:
    // "JA1ABC" is tried whole, then "JA1AB", and so on down to "J". A call that begins with '/'
    // has an empty base and finds nothing.
    for (std::size_t len = base.size(); len >= 1; --len) {
        const std::string_view t = std::string_view(base).substr(0, len);
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const bool hit =
                isPrefixLine(i) ? MatchInLine(lines_[i], t) : (lines_[i].size() > 67 && primaryKey(lines_[i]) == t);
            if (hit)
                if (auto e = entityOf(int(i)))
                    return e;
        }
    }
    return std::nullopt;
}

// Walks on a copy, so the caller's record position stays. The brackets keep prefix "J" from
// matching "[JA]". The first match in the walk wins, and an empty string means none was found.
std::string CtyMasterCode(const LogBlock& block, std::string_view prefix)
{
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(block, *copy);
    const std::string bracket = "[" + std::string(prefix) + "]";
    char key[] = "50";
    if (ZVK_seek(copy.get(), key, 34) != 0)
        return {};
    do {
        const std::string_view name(copy->Master.QTH, sizeof copy->Master.QTH);
        if (name.find(bracket) != std::string_view::npos) {
            std::string code(copy->Master.Code, sizeof copy->Master.Code);
            if (code[3] == '_')
                code[3] = 'A';
            while (!code.empty() && code.back() == ' ')
                code.pop_back();
            return code;
        }
    } while (ZVK_skip(copy.get(), 1, 34) == 0);
    return {};
}

} // namespace nubrix

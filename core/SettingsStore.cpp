/*
 * Keeps settings either directly in a registry key or as INI sections held in memory. For a file,
 * the constructor parses the text, reads and writes then work on the sections, and UpdateFile,
 * which the destructor also calls, writes them out when their text differs from SavedText.
 * Registry writes reach the key at once, so UpdateFile has nothing to do there. The integer,
 * boolean and coded writers all end in WriteString, which picks the back-end.
 */
#include "core/SettingsStore.h"

#include "core/ProgramPaths.h"
#include "core/TextLines.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QFile>
#include <charconv>
#include <climits>
#include <cstdint>

namespace nubrix {

namespace {

using registry::sameName;

// Two bytes go into a unit and an odd last byte takes one of its own: 1023 bytes need (1023 + 1) /
// 2 = 512 units.
constexpr std::size_t kMaxCodeUnits = (SettingsStore::kMaxCodesBytes + 1) / 2;

// The cast matters where char is signed: CP932 lead bytes from 0x81 up would be negative and count
// as blanks.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view cutTrailingBlanks(std::string_view s)
{
    // A trail byte is never below 0x40, so this cannot split a character.
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A line break inside a name or value would let it write lines of its own.
std::string oneLine(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// The byte of ']' can also be the second half of a CP932 character, so a line ending in such a
// character is not taken for a header. "[]" passes, with an empty name.
bool isHeader(std::string_view line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']' && !cp932::isTrailAt(line, line.size() - 1);
}

// The line's ident when it matches, i.e. the text before the first '='.
bool lineHasIdent(std::string_view line, std::string_view ident)
{
    // '=' is below 0x40 and so never a trail byte, which makes a plain byte search sufficient. A
    // line without '=' matches no ident.
    const auto eq = line.find('=');
    return eq != std::string_view::npos && sameName(line.substr(0, eq), ident);
}

// Decimal with optional leading blanks and sign, nothing after; int range.
bool parseDecimal(std::string_view s, int& out)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // from_chars takes a minus but no plus, so the plus is removed by hand; "+-5" is then refused,
    // as it would otherwise read as -5.
    const bool plus = !s.empty() && s.front() == '+';
    if (plus)
        s.remove_prefix(1);
    if (s.empty() || (plus && s.front() == '-'))
        return false;
    // The wider type lets 2147483648 parse and then fail the range test; out is left alone on
    // failure.
    long long v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (ec != std::errc() || ptr != s.data() + s.size() || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

// "0x" followed by up to 8 hex digits, as the registry's DWORD reading.
bool parseHex(std::string_view s, int& out)
{
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
        return false;
    s.remove_prefix(2);
    std::uint32_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return false;
    // The bits are kept as they are, so "0xFFFFFFFF" gives -1.
    out = static_cast<int>(v);
    return true;
}

// exists tells whether the file could be opened, so an unreadable file counts as missing.
std::string readFileBytes(const QString& path, bool* exists = nullptr)
{
    QFile f(path);
    const bool ok = !path.isEmpty() && f.open(QIODevice::ReadOnly);
    if (exists)
        *exists = ok;
    if (!ok)
        return {};
    const QByteArray all = f.readAll();
    return std::string(all.constData(), static_cast<std::size_t>(all.size()));
}

} // namespace

std::vector<IniSection> ParseIniText(std::string_view text)
{
    TextLines list;
    list.SetText(text);
    std::vector<IniSection> sections;
    // Blank lines, lines starting with ';' and lines before the first header are dropped, so they
    // are gone once the store is written back. A repeated header starts a second section of the
    // same name.
    for (const auto& line : list) {
        if (line.empty() || line.front() == ';')
            continue;
        if (isHeader(line))
            sections.push_back({line.substr(1, line.size() - 2), {}});
        else if (!sections.empty())
            sections.back().lines.push_back(line);
    }
    return sections;
}

SettingsStore::SettingsStore(const QString& pathOrKey, bool useRegistry) : UseRegistry(useRegistry)
{
    if (UseRegistry) {
        key_ = toCp932(pathOrKey);
        Registry = registry::RegKey::create(registry::Hive::CurrentUser, key_);
        // If the key cannot be created, an existing one may still open.
        if (!Registry.isOpen())
            Registry = registry::RegKey::open(registry::Hive::CurrentUser, key_);
        FileName = ProgramPathWithExt(QStringLiteral(".ini"));
        return;
    }
    FileName = pathOrKey;
    bool exists = false;
    const std::string text = readFileBytes(FileName, &exists);
    if (exists) {
        Sections = ParseIniText(text);
        // Kept in the form UpdateFile writes: a store opened and closed
        // without changes leaves a file with comments or LF line ends alone.
        SavedText = BuildText();
    }
}

SettingsStore::~SettingsStore()
{
    if (!UseRegistry)
        UpdateFile();
}

// The first section of a name wins. The pointer goes into Sections and is invalid once a section
// is added or erased.
const IniSection* SettingsStore::findSection(std::string_view name) const
{
    for (const auto& s : Sections) {
        if (sameName(s.name, name))
            return &s;
    }
    return nullptr;
}

IniSection* SettingsStore::findSection(std::string_view name)
{
    return const_cast<IniSection*>(static_cast<const SettingsStore*>(this)->findSection(name));
}

registry::RegKey SettingsStore::storeKey(bool create)
{
    // Tries again to create a key that the constructor could not open, so a later write may still
    // succeed.
    if (!Registry.isOpen() && create)
        Registry = registry::RegKey::create(registry::Hive::CurrentUser, key_);
    return Registry;
}

bool SettingsStore::SectionExists(std::string_view section) const
{
    if (UseRegistry)
        return Registry.openSubKey(section).isOpen();
    return findSection(section) != nullptr;
}

std::string SettingsStore::ReadString(std::string_view section, std::string_view ident, std::string_view def) const
{
    if (UseRegistry) {
        // A registry value is returned untrimmed, unlike one from a file.
        if (auto v = Registry.openSubKey(section).readValue(ident))
            return std::move(*v);
        return std::string(def);
    }
    if (const IniSection* s = findSection(section)) {
        for (const auto& line : s->lines) {
            // Only the first '=' separates: "a=b=c" gives "b=c" for a. Leading blanks of the value
            // stay.
            if (lineHasIdent(line, ident))
                return std::string(cutTrailingBlanks(std::string_view(line).substr(line.find('=') + 1)));
        }
    }
    return std::string(def);
}

void SettingsStore::WriteString(std::string_view section, std::string_view ident, std::string_view value)
{
    if (UseRegistry) {
        storeKey(true).createSubKey(section).writeValue(ident, value);
        return;
    }
    // Names are cleaned before the lookup, so that they are compared in the form in which they are
    // stored.
    const std::string sec = oneLine(section);
    const std::string id = oneLine(ident);
    std::string line = id + "=" + oneLine(value);
    IniSection* s = findSection(sec);
    if (!s) {
        Sections.push_back({sec, {}});
        s = &Sections.back();
    }
    // The first match is replaced in place, which keeps the file order and is also the line
    // ReadString finds.
    for (auto& l : s->lines) {
        if (lineHasIdent(l, id)) {
            l = std::move(line);
            return;
        }
    }
    s->lines.push_back(std::move(line));
}

int SettingsStore::ReadInteger(std::string_view section, std::string_view ident, int def) const
{
    int v = 0;
    if (UseRegistry) {
        const auto text = Registry.openSubKey(section).readValue(ident);
        if (text && (parseHex(*text, v) || parseDecimal(*text, v)))
            return v;
        return def;
    }
    // def travels through ReadString as text, so a missing ident gives def, while a value that is
    // present but not a whole number, such as "12abc" or an empty one, gives 0.
    return parseDecimal(ReadString(section, ident, std::to_string(def)), v) ? v : 0;
}

void SettingsStore::WriteInteger(std::string_view section, std::string_view ident, int value)
{
    WriteString(section, ident, std::to_string(value));
}

int SettingsStore::ReadProfileInt(std::string_view section, std::string_view ident, int def) const
{
    // A file store answers from memory, so here unsaved changes count.
    if (!UseRegistry)
        return ReadInteger(section, ident, def);
    // As the host's profile reader: the file read afresh, the value trimmed,
    // its leading decimal digits taken; missing or empty gives def.
    for (const auto& s : ParseIniText(readFileBytes(FileName))) {
        if (!sameName(s.name, section))
            continue;
        for (const auto& line : s.lines) {
            if (!lineHasIdent(line, ident))
                continue;
            std::string_view v = cutTrailingBlanks(std::string_view(line).substr(line.find('=') + 1));
            while (!v.empty() && isBlank(v.front()))
                v.remove_prefix(1);
            if (v.empty())
                return def;
            const bool negative = v.front() == '-';
            if (negative || v.front() == '+')
                v.remove_prefix(1);
            long long n = 0;
            // Stopping once n passes INT_MAX keeps n far inside long long. "12abc" gives 12 and
            // text without leading digits gives 0.
            for (std::size_t i = 0; i < v.size() && v[i] >= '0' && v[i] <= '9' && n <= INT_MAX; ++i)
                n = n * 10 + (v[i] - '0');
            // The limit applies before the sign, so the lowest result is -2147483647.
            if (n > INT_MAX)
                n = INT_MAX;
            return static_cast<int>(negative ? -n : n);
        }
        return def; // the first section of the name decides
    }
    return def;
}

bool SettingsStore::ReadBool(std::string_view section, std::string_view ident, bool def) const
{
    // Any nonzero number is true. In a file the word "true" is not a number and reads as false.
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void SettingsStore::WriteBool(std::string_view section, std::string_view ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

void SettingsStore::EraseSection(std::string_view section)
{
    if (UseRegistry) {
        Registry.deleteSubKey(section);
        return;
    }
    // Every section of the name: otherwise a repeated one would come back.
    std::erase_if(Sections, [&](const IniSection& s) { return sameName(s.name, section); });
}

void SettingsStore::DeleteKey(std::string_view section, std::string_view ident)
{
    if (UseRegistry) {
        Registry.openSubKey(section).deleteValue(ident);
        return;
    }
    // Removes every line with the ident, but only in the first section of that name.
    if (IniSection* s = findSection(section))
        std::erase_if(s->lines, [&](const std::string& l) { return lineHasIdent(l, ident); });
}

void SettingsStore::WriteOrDelete(std::string_view section, std::string_view ident, std::string_view value)
{
    // After an empty value is passed, ReadString gives its caller's def rather than an empty text.
    if (value.empty())
        DeleteKey(section, ident);
    else
        WriteString(section, ident, value);
}

std::string SettingsStore::ReadCodes(std::string_view section, std::string_view ident) const
{
    const std::string value = ReadString(section, ident, "");
    std::string text;
    std::size_t pos = 0;
    // The unit limit bounds the loop; a malformed unit ends it, and the text decoded so far is
    // returned.
    for (std::size_t units = 0; units < kMaxCodeUnits; ++units) {
        const auto x = value.find('x', pos);
        if (x == std::string::npos)
            break;
        unsigned unit = 0;
        const auto [ptr, ec] = std::from_chars(value.data() + pos, value.data() + x, unit, 10);
        // The digits must reach exactly to the 'x' and fit 16 bits. "16961x67x" gives 0x4241, so
        // "A" then "B", and 67 gives "C" with a zero high byte that ends the text.
        if (ec != std::errc() || ptr != value.data() + x || x == pos || unit > 0xFFFF)
            break;
        pos = x + 1;
        // The units are the bytes of a NUL-terminated text, low byte first.
        const char lo = static_cast<char>(unit & 0xFF);
        const char hi = static_cast<char>(unit >> 8);
        if (lo == 0)
            break;
        text += lo;
        if (hi == 0)
            break;
        text += hi;
    }
    return text;
}

void SettingsStore::WriteCodes(std::string_view section, std::string_view ident, std::string_view text)
{
    // Cutting here keeps the text within the number of units ReadCodes will take.
    const std::string t = cp932::cut(text, kMaxCodesBytes);
    std::string codes;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        unsigned unit = static_cast<unsigned char>(t[i]);
        // The first byte is the low one: "AB" is 65 + 66 * 256 = 16961. An odd last byte leaves
        // the high half 0. The unsigned char casts keep bytes from 0x80 up from spilling into
        // higher bits.
        if (i + 1 < t.size())
            unit |= static_cast<unsigned>(static_cast<unsigned char>(t[i + 1])) << 8;
        codes += std::to_string(unit);
        codes += 'x';
    }
    WriteString(section, ident, codes);
}

namespace {

// The empty line after each section is skipped by ParseIniText, so it does not pile up over
// repeated loads and saves.
TextLines iniLines(const std::vector<IniSection>& sections)
{
    TextLines list;
    for (const auto& s : sections) {
        list.Add("[" + s.name + "]");
        for (const auto& l : s.lines)
            list.Add(l);
        list.Add("");
    }
    return list;
}

} // namespace

std::string SettingsStore::BuildText() const { return iniLines(Sections).Text(); }

bool SettingsStore::UpdateFile()
{
    if (UseRegistry)
        return true; // every write went to the key at once
    const TextLines list = iniLines(Sections);
    const std::string text = list.Text();
    // Comparing whole texts means that a value changed and then set back causes no write.
    if (text == SavedText)
        return true;
    if (FileName.isEmpty())
        return false; // a store in memory only
    if (!list.SaveToFile(FileName))
        return false;
    // Set only after a successful save, so a failed one is tried again at the next call.
    SavedText = text;
    return true;
}

void SettingsStore::ChangeFileName(const QString& path)
{
    // Pending changes go to the old path first. The sections stay in memory and the new file is
    // not read; clearing SavedText makes them count as unsaved there.
    UpdateFile();
    FileName = path;
    SavedText.clear();
}

} // namespace nubrix

#pragma once
// SettingsStore: the settings store. Options are section / ident / value
// triples kept either in a registry key (platform/RegistryStore.h) or in an
// INI file held in memory and written back by UpdateFile only when its text
// changed. Names and values are CP932 bytes.
#include "platform/RegistryStore.h"

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct IniSection {
    std::string name;
    std::vector<std::string> lines; // "ident=value", in file order
};

class SettingsStore {
public:
    // Longest text WriteCodes stores; ReadCodes reads back as much.
    static constexpr std::size_t kMaxCodesBytes = 1023;

    // Registry: pathOrKey is a key below the current user, e.g.
    // "Software\\NUBRIX\\Vemox". File: pathOrKey is the INI path; an empty
    // path or a missing file starts an empty store.
    SettingsStore(const QString& pathOrKey, bool useRegistry);
    // File: UpdateFile.
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool UseRegistry = false;
    registry::RegKey Registry; // registry back-end
    QString FileName; // the INI file; registry: the program's "<exe>.ini"
    std::string SavedText; // the text last loaded or written
    std::vector<IniSection> Sections; // file back-end

    // The value with trailing blanks cut (file); def when section or ident is missing.
    std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
    // CR and LF in names and values become blanks in a file, so that no value
    // can start a line of its own.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    // File: decimal text, anything else 0. Registry: decimal or "0x" hex,
    // anything else def.
    int ReadInteger(std::string_view section, std::string_view ident, int def) const;
    void WriteInteger(std::string_view section, std::string_view ident, int value);
    // Registry: read from the program's own INI file (FileName) even so.
    int ReadProfileInt(std::string_view section, std::string_view ident, int def) const;
    bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
    void WriteBool(std::string_view section, std::string_view ident, bool value);
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view ident);
    // A non-empty value is written, an empty one deletes the ident.
    void WriteOrDelete(std::string_view section, std::string_view ident, std::string_view value);
    // A text stored as 16-bit units in decimal, each followed by "x".
    std::string ReadCodes(std::string_view section, std::string_view ident) const;
    void WriteCodes(std::string_view section, std::string_view ident, std::string_view text);

    bool SectionExists(std::string_view section) const;
    // File: writes the text when it differs from SavedText. False when the
    // write failed (the user has been told; SavedText stays).
    bool UpdateFile();
    // UpdateFile, then use path; its first UpdateFile always writes.
    void ChangeFileName(const QString& path);
    // The INI text of the sections: CP932 with CR LF line ends.
    std::string BuildText() const;

private:
    const IniSection* findSection(std::string_view name) const;
    IniSection* findSection(std::string_view name);
    registry::RegKey storeKey(bool create);

    std::string key_; // registry key path
};

// The INI rules of the store: sections and lines of an INI text.
std::vector<IniSection> ParseIniText(std::string_view text);

} // namespace nubrix

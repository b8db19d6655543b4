#pragma once
// A small registry: a tree of keys, each holding named string values, kept
// in files under the user's configuration folder. It gives the settings
// store and the installer the semantics they expect of the host registry:
// key and value names are compared without regard to ASCII letter case,
// missing keys and values read as absent, writes create keys as needed.
//
// On disk (see docs/ARCHITECTURE.md): <root>/<hive>/<key>/<subkey>/...; each
// key is a folder named by its folded, %-escaped name and holds one file
// ".values" (first line the key's own name, then name=data lines, both
// %-escaped), replaced atomically on every change.
//
// Names and data are CP932 bytes. Key paths separate keys with a backslash
// (never a trail byte of a double-byte character).
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nubrix::registry {

enum class Hive { CurrentUser, LocalMachine };

// The folder that holds the hives. setRoot overrides; otherwise the
// environment variable NUBRIX_REGISTRY_ROOT; otherwise
// <generic config folder>/Nubrix/registry. An empty text clears the override.
void setRoot(const QString& folder);
QString root();

// ASCII letters to lower case; bytes of double-byte characters unchanged.
std::string foldCase(std::string_view cp932);
bool sameName(std::string_view a, std::string_view b);

// The components of a backslash-separated key path (empty ones dropped).
std::vector<std::string> splitKeyPath(std::string_view path);

class RegKey {
public:
    RegKey() = default;

    // An existing key, or a closed RegKey when it is missing.
    static RegKey open(Hive hive, std::string_view path);
    // The key, created with its parents when missing; closed when that fails.
    static RegKey create(Hive hive, std::string_view path);
    // Removes the key with everything below it. True when it is gone.
    static bool deleteTree(Hive hive, std::string_view path);

    bool isOpen() const { return !folder_.isEmpty(); }
    // The key's name as it was created (last component of its path).
    std::string name() const;

    RegKey openSubKey(std::string_view path) const;
    RegKey createSubKey(std::string_view path) const;
    bool deleteSubKey(std::string_view path) const;   // recursive
    std::vector<std::string> subKeyNames() const;

    std::optional<std::string> readValue(std::string_view name) const;
    bool writeValue(std::string_view name, std::string_view data) const;
    bool deleteValue(std::string_view name) const;     // true when it was there
    std::vector<std::pair<std::string, std::string>> values() const;

private:
    explicit RegKey(QString folder) : folder_(std::move(folder)) {}
    QString folder_;
};

} // namespace nubrix::registry

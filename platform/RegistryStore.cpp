/*
 * Stores a tree of keys as folders, with a key's own name and its values in one text file inside
 * its folder. A key path is split at backslashes, and descend walks it folder by folder, creating
 * them when asked; the folder it reaches is all that a RegKey remembers. Reads and changes
 * therefore load the values file again, and a change writes the whole file back. Names are matched
 * after foldCase, for folders and values alike, while the file keeps the spelling they were
 * written with.
 */
#include "platform/RegistryStore.h"

#include "platform/AtomicFile.h"
#include "platform/text/Cp932.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace nubrix::registry {

namespace {

QString& rootOverride()
{
    static QString folder;
    return folder;
}

const char* const kValuesFile = ".values";

QString hiveFolder(Hive hive)
{
    return root() + (hive == Hive::CurrentUser ? QStringLiteral("/HKEY_CURRENT_USER")
                                               : QStringLiteral("/HKEY_LOCAL_MACHINE"));
}

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Folder name of a key: folded so that lookups ignore case, and plain ASCII
// so that any CP932 name is a valid file name. Never begins with '.'.
QString folderName(std::string_view name)
{
    // Folding skips trail bytes, so a trail byte 0x41 reaches the test below as a capital and is
    // escaped: bytes 83 41 give "%83%41", while 83 61 give "%83a". Two different characters thus
    // keep separate folders.
    const std::string folded = foldCase(name);
    std::string out;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const auto c = static_cast<unsigned char>(folded[i]);
        // With a leading '.' escaped, a key called ".values" becomes "%2Evalues" and cannot
        // collide with the values file, and ".." becomes "%2E." instead of the parent folder.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                           (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hexDigit(c >> 4);
            out += hexDigit(c);
        }
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

// Escapes what would break the line form of the values file.
std::string escape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Escaping '=' in names makes the first '=' on a line the separator: "a=b" is stored as
        // "a%3Db". The control bytes include CR and LF, which keeps each value on one line.
        if (c < 0x20 || c == 0x7F || c == '%' || c == '=') {
            out += '%';
            out += hexDigit(c >> 4);
            out += hexDigit(c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands: "100%" comes back
        // unchanged, while "%3D" becomes "=".
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct KeyFile {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
};

KeyFile readKeyFile(const QString& folder)
{
    KeyFile kf;
    // Fallback for a values file that is missing, unreadable or has an empty first line. Taken
    // from the folder, it has its ASCII letters in lower case.
    kf.name = unescape(QFileInfo(folder).fileName().toStdString());
    QFile f(folder + QLatin1Char('/') + QLatin1String(kValuesFile));
    if (!f.open(QIODevice::ReadOnly))
        return kf;
    const QByteArray all = f.readAll();
    const std::string_view text(all.constData(), static_cast<std::size_t>(all.size()));
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Accepts files with CR LF line ends; a CR inside stored data is written as "%0D" and is
        // not touched here.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first) {
            first = false;
            if (!line.empty())
                kf.name = unescape(line);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string name = unescape(line.substr(0, eq));
        // Among names that differ only in case the first line wins; the later ones vanish from the
        // file at the next write.
        bool dup = false;
        for (const auto& v : kf.values)
            dup = dup || sameName(v.first, name);
        if (!dup)
            kf.values.emplace_back(std::move(name), unescape(line.substr(eq + 1)));
    }
    return kf;
}

bool writeKeyFile(const QString& folder, const KeyFile& kf)
{
    std::string text = escape(kf.name) + "\n";
    for (const auto& [name, data] : kf.values)
        text += escape(name) + "=" + escape(data) + "\n";
    // Settings are written value by value; a flush to disk for each would
    // make a dialog's save take seconds. The rename keeps every file whole.
    return writeFileAtomic(folder + QLatin1Char('/') + QLatin1String(kValuesFile), text, nullptr, false);
}

bool isDir(const QString& path)
{
    // A symbolic link to a folder does not count as a key, so descend stops at one.
    const QFileInfo fi(path);
    return fi.isDir() && !fi.isSymLink();
}

// Returns an empty string when a part is missing or cannot be created; a path without parts yields
// the starting folder itself. With create, parents made before a failure stay in place.
QString descend(QString folder, std::string_view path, bool create)
{
    for (const auto& part : splitKeyPath(path)) {
        const QString next = folder + QLatin1Char('/') + folderName(part);
        if (!isDir(next)) {
            if (!create)
                return {};
            // mkdir also fails when another process has just made the folder, and the second isDir
            // accepts that outcome.
            if (!QDir().mkdir(next) && !isDir(next))
                return {};
            // Written at once because the folder name holds only the folded form; without this
            // file name() would lose the capitals of part.
            if (!QFile::exists(next + QLatin1Char('/') + QLatin1String(kValuesFile)) &&
                !writeKeyFile(next, KeyFile{part, {}}))
                return {};
        }
        folder = next;
    }
    return folder;
}

} // namespace

void setRoot(const QString& folder) { rootOverride() = folder; }

QString root()
{
    if (!rootOverride().isEmpty())
        return rootOverride();
    const QString env = qEnvironmentVariable("NUBRIX_REGISTRY_ROOT");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Nubrix/registry");
}

std::string foldCase(std::string_view s)
{
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (cp932::isLeadByte(c)) {
            ++i;   // the trail byte may look like a letter
        } else if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b)
{
    // Folding never changes the length, so unequal sizes settle the answer without making two
    // copies.
    return a.size() == b.size() && foldCase(a) == foldCase(b);
}

std::vector<std::string> splitKeyPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // A trail byte may be 0x5C, the code of the backslash. Taking both bytes together keeps 83
        // 5C as one character instead of splitting the path there.
        if (cp932::isLeadByte(c) && i + 1 < path.size()) {
            cur += path[i];
            cur += path[++i];
        } else if (c == '\\') {
            if (!cur.empty())
                parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += path[i];
        }
    }
    if (!cur.empty())
        parts.push_back(std::move(cur));
    return parts;
}

RegKey RegKey::open(Hive hive, std::string_view path)
{
    const QString hf = hiveFolder(hive);
    if (!isDir(hf))
        return {};
    const QString f = descend(hf, path, false);
    return f.isEmpty() ? RegKey() : RegKey(f);
}

RegKey RegKey::create(Hive hive, std::string_view path)
{
    const QString hf = hiveFolder(hive);
    if (!isDir(hf) && !QDir().mkpath(hf))
        return {};
    const QString f = descend(hf, path, true);
    return f.isEmpty() ? RegKey() : RegKey(f);
}

bool RegKey::deleteTree(Hive hive, std::string_view path)
{
    if (splitKeyPath(path).empty())
        return false;   // never the whole hive
    const RegKey key = open(hive, path);
    // A key that was not there counts as deleted.
    return !key.isOpen() || QDir(key.folder_).removeRecursively();
}

std::string RegKey::name() const { return isOpen() ? readKeyFile(folder_).name : std::string(); }

RegKey RegKey::openSubKey(std::string_view path) const
{
    if (!isOpen())
        return {};
    const QString f = descend(folder_, path, false);
    return f.isEmpty() ? RegKey() : RegKey(f);
}

RegKey RegKey::createSubKey(std::string_view path) const
{
    if (!isOpen())
        return {};
    const QString f = descend(folder_, path, true);
    return f.isEmpty() ? RegKey() : RegKey(f);
}

bool RegKey::deleteSubKey(std::string_view path) const
{
    // An empty path would resolve to this key itself, so it is refused before anything is removed.
    if (!isOpen() || splitKeyPath(path).empty())
        return false;
    const RegKey key = openSubKey(path);
    return !key.isOpen() || QDir(key.folder_).removeRecursively();
}

std::vector<std::string> RegKey::subKeyNames() const
{
    std::vector<std::string> names;
    if (!isOpen())
        return names;
    // The order follows the escaped folder names, and each subkey's values file is read to recover
    // its spelling.
    const auto entries = QDir(folder_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString& e : entries) {
        if (!e.startsWith(QLatin1Char('.')))
            names.push_back(readKeyFile(folder_ + QLatin1Char('/') + e).name);
    }
    return names;
}

std::optional<std::string> RegKey::readValue(std::string_view name) const
{
    if (!isOpen())
        return std::nullopt;
    for (auto& v : readKeyFile(folder_).values) {
        if (sameName(v.first, name))
            return std::move(v.second);
    }
    return std::nullopt;
}

bool RegKey::writeValue(std::string_view name, std::string_view data) const
{
    // The folder may have been deleted through another RegKey since this one was opened; isOpen
    // only looks at the remembered path.
    if (!isOpen() || !isDir(folder_))
        return false;
    KeyFile kf = readKeyFile(folder_);
    bool found = false;
    for (auto& v : kf.values) {
        if (sameName(v.first, name)) {
            // Equal data skips the rewrite. This comparison is exact, unlike that of the names,
            // and a changed value keeps the name's stored spelling.
            if (v.second == data)
                return true;
            v.second = std::string(data);
            found = true;
            break;
        }
    }
    if (!found)
        kf.values.emplace_back(std::string(name), std::string(data));
    return writeKeyFile(folder_, kf);
}

bool RegKey::deleteValue(std::string_view name) const
{
    if (!isOpen())
        return false;
    KeyFile kf = readKeyFile(folder_);
    for (auto it = kf.values.begin(); it != kf.values.end(); ++it) {
        if (sameName(it->first, name)) {
            kf.values.erase(it);
            return writeKeyFile(folder_, kf);
        }
    }
    return false;
}

std::vector<std::pair<std::string, std::string>> RegKey::values() const
{
    return isOpen() ? readKeyFile(folder_).values : std::vector<std::pair<std::string, std::string>>{};
}

} // namespace nubrix::registry

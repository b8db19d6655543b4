// Reading the installer's list of files and menu entries.
#include "installer/SetupInf.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QHash>
#include <QStringList>

namespace nubrix {

namespace {

// Turns the bytes of the list file into ordered entries and splits single entries into their
// fields. ParseSetupInf collects the keys of each known section in a hash, and this function then
// puts them in numeric order. The entry parsers run later, when a caller needs an entry, and
// PathInsideFolder checks the paths taken from them. Counting stops at the first gap: keys 1, 2
// and 4 give two entries.
std::vector<QString> numbered(const QHash<QString, QString>& keys)
{
    std::vector<QString> out;
    for (int n = 1;; ++n) {
        const auto it = keys.constFind(QString::number(n));
        if (it == keys.constEnd() || it->isEmpty())
            break;
        out.push_back(*it);
    }
    return out;
}

} // namespace

SetupInf ParseSetupInf(const QByteArray& bytes)
{
    QHash<QString, QString> install, group;
    QHash<QString, QString>* section = nullptr;
    // Splitting and trimming before decoding cannot cut a character, since the second byte of a
    // CP932 pair is never a newline or blank. Trimming also drops the CR of CRLF line ends.
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = fromCp932(raw.trimmed());
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const QString name = line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
            if (name.compare(QLatin1String("Install"), Qt::CaseInsensitive) == 0)
                section = &install;
            else if (name.compare(QLatin1String("Group"), Qt::CaseInsensitive) == 0)
                section = &group;
            else
                section = nullptr;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips keys before the first header or under an unknown section, and lines whose key is
        // empty.
        if (!section || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of two equal keys counts, as with the host's profile reader.
        if (!section->contains(key))
            section->insert(key, line.mid(eq + 1).trimmed());
    }
    return {numbered(install), numbered(group)};
}

SetupInf ReadSetupInf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ParseSetupInf(f.readAll());
}

InstallEntry ParseInstallEntry(const QString& line)
{
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    // Without a comma the line names both source and destination.
    if (comma < 0)
        return {line.trimmed(), line.trimmed()};
    InstallEntry e{line.left(comma).trimmed(), line.mid(comma + 1).trimmed()};
    // "a.txt," installs to a.txt, while ",old.txt" keeps its empty source, which marks old.txt for
    // deletion.
    if (e.Destination.isEmpty())
        e.Destination = e.Source;
    return e;
}

GroupEntry ParseGroupEntry(const QString& line)
{
    GroupEntry g;
    const qsizetype comma = line.indexOf(QLatin1Char(','));
    if (comma < 0) {
        g.Name = line.trimmed();
        return g;
    }
    g.Name = line.left(comma).trimmed();
    QString target = line.mid(comma + 1);
    const qsizetype c2 = target.indexOf(QLatin1Char(','));
    if (c2 >= 0) {
        // For "Log,prog, /s" the target part is "prog, /s" with its comma at 4; position 6 is '/',
        // so no arguments are taken. The size test comes first because a one-character argument
        // has no second character.
        if (target.size() <= c2 + 2 || target.at(c2 + 2) != QLatin1Char('/'))
            g.Arguments = target.mid(c2 + 1).trimmed();
        target.truncate(c2);
    }
    g.Target = target.trimmed();
    return g;
}

std::optional<QString> PathInsideFolder(const QString& destination)
{
    if (destination.isEmpty() || destination.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts;
    for (const QString& p : destination.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Any ".." is refused, even one that would stay inside, such as "a/../b". Dots and doubled
        // slashes are dropped: "./docs//a.txt" becomes "docs/a.txt".
        if (p == QLatin1String(".."))
            return std::nullopt;
        if (p != QLatin1String("."))
            parts.push_back(p);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

} // namespace nubrix

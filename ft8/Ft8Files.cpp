// Case-blind file names and the decode file's tail.
#include "ft8/Ft8Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nubrix {

QString ResolveIgnoringCase(const QString& path)
{
    // An exact match wins, so the folder is listed only when the path as given doesn't exist.
    QFileInfo info(path);
    if (info.exists())
        return path;
    const QDir dir = info.absoluteDir();
    const auto names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const auto& n : names)
        if (n.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return dir.filePath(n);
    return path;
}

std::optional<std::string> ReadDecodeTail(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Uses the caller's size, not the file's present one: with a size of 66690 reading starts at
    // byte 100.
    const qint64 start = size > kDecodeTail ? size - kDecodeTail : 0;
    if (!f.seek(start))
        return std::nullopt;
    QByteArray b = f.read(kDecodeTail);
    std::string text(b.constData(), static_cast<std::size_t>(b.size()));
    if (start > 0) {
        auto nl = text.find('\n');
        if (nl == std::string::npos)
            return std::nullopt;
        // The start usually falls inside a line, so everything through the first line feed goes,
        // even if it happened to be a whole line.
        text.erase(0, nl + 1);
    }
    return text;
}

} // namespace nubrix

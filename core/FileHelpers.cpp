#include "core/FileHelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <unistd.h>

#include <algorithm>

namespace nubrix {

std::uint32_t RandomSeed = 0;

std::uint32_t NextRandom()
{
    RandomSeed = RandomSeed * 1103515245u + 12347u;
    return RandomSeed >> 16;
}

long long GetFileSizeByName(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}

bool CopyFileWithPump(const QString& source, const QString& target)
{
    const QFileInfo from(source), to(target);
    if (!from.isFile())
        return false;
    // Copying a file onto itself would truncate it before the first read.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return false;
    QFile in(source), out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block;
    bool ok = true;
    for (;;) {
        block = in.read(65536);
        if (block.isEmpty()) {
            ok = in.atEnd();
            break;
        }
        if (out.write(block) != block.size()) {
            ok = false;
            break;
        }
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    // A backup reported done must survive a power cut.
    ok = out.flush() && ::fdatasync(out.handle()) == 0 && ok;
    out.close();
    if (!ok)
        out.remove();
    return ok;
}

long long DiskFreeBytes(const QString& path)
{
    // A folder that does not exist yet counts on the drive it would be made on.
    QFileInfo info(path.isEmpty() ? QDir::rootPath() : path);
    QString dir = info.absoluteFilePath();
    while (!QFileInfo::exists(dir)) {
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir)
            return 0;
        dir = up;
    }
    const QStorageInfo storage(dir);
    if (!storage.isValid() || !storage.isReady())
        return 0;
    return std::max<long long>(0, storage.bytesAvailable());
}

} // namespace nubrix

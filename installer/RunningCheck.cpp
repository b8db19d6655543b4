// Telling a running main program by its held data locks or its command socket.
#include "installer/RunningCheck.h"

#include "platform/CopyData.h"
#include "platform/Locks.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nubrix {

namespace {

// The lock file's name (without ".lock") for a lock name.
QString lockFileStem(const std::string& lockName)
{
    QString file = QFileInfo(QString::fromStdString(NamedLock::PathFor(lockName))).fileName();
    file.chop(5);
    return file;
}

bool held(const QString& lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

template <class Match> bool anyHeld(Match match)
{
    const QString folder = QString::fromStdString(NamedLock::Folder());
    if (folder.isEmpty())
        return false;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString& f : files) {
        if (match(f) && held(folder + QLatin1Char('/') + f))
            return true;
    }
    return false;
}

// A socket file alone proves nothing: a program that died leaves it behind.
bool answers(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    const bool live = socket.waitForConnected(1000);
    socket.abort();
    return live;
}

// The sockets the main program listens on are named for their data folders.
bool anySocketAnswers()
{
    const QString folder = CopyDataFolder();
    if (folder.isEmpty())
        return false;
    const QStringList names = QDir(folder).entryList({QStringLiteral("TZvkin-*")}, QDir::System | QDir::Files);
    for (const QString& name : names) {
        if (answers(folder + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

} // namespace

bool MainProgramRunning(const QString& programPath)
{
    // The program names itself by its resolved path.
    const QFileInfo fi(programPath);
    const QString path = fi.exists() ? fi.canonicalFilePath() : fi.absoluteFilePath();
    const QString prefix = lockFileStem(DataLockName(toCp932(path), ""));
    if (anyHeld([&](const QString& f) { return f.startsWith(prefix); }))
        return true;
    // Its log in its own folder, the usual place, has a command socket.
    return answers(CopyDataSocketPath(CopyDataServerName(fi.absolutePath())));
}

bool AnyMainProgramRunning(const QString& programFileName)
{
    // "/name," escaped, as it stands between a program's folder and its data path.
    const QString part = lockFileStem(DataLockName("/" + toCp932(programFileName), ""));
    return anyHeld([&](const QString& f) { return f.contains(part); }) || anySocketAnswers();
}

} // namespace nubrix

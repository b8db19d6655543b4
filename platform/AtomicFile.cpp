#include "platform/AtomicFile.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace nubrix {

namespace {

std::atomic<unsigned> tempCounter{0};

bool fail(QString* error, const QString& what, int err)
{
    if (error)
        *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err));
    return false;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Follows symbolic links from path to the file they finally name, which
// need not exist yet. Empty for a loop or an unreadable link.
std::string resolveLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size())
            return {};
        link.resize(static_cast<std::size_t>(n));
        if (link.empty())
            return {};
        if (link.front() != '/') {
            const auto slash = path.rfind('/');
            if (slash != std::string::npos)
                link = path.substr(0, slash + 1) + link;
        }
        path = std::move(link);
    }
    return {};
}

} // namespace

bool writeFileAtomic(const QString& path, std::string_view data, QString* error, bool durable)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("empty file name"), ENOENT);
    // A linked file is replaced where it lies, so the link stays a link.
    const std::string target = resolveLinks(QFile::encodeName(path).toStdString());
    if (target.empty())
        return fail(error, path, ELOOP);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Renaming over a file needs only a writable folder; a file its owner
    // made read-only must stay as it is all the same. Root passes access(),
    // so a file without any write bit counts as read-only too.
    if (exists && S_ISREG(old.st_mode) && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        return fail(error, path, EACCES);
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    // Our own name rather than mkstemp: the file is created with the usual
    // 0666 & ~umask, like any file the program writes.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "." + base + "." + std::to_string(::getpid()) + "." +
               std::to_string(tempCounter.fetch_add(1)) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(error, QFile::decodeName(temp.c_str()), errno);

    if (exists && S_ISREG(old.st_mode))
        (void)::fchmod(fd, old.st_mode & 07777);

    const bool ok = writeAll(fd, data) && (!durable || ::fsync(fd) == 0);
    const int writeErr = errno;
    if (::close(fd) != 0 && ok) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, path, err);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(error, path, writeErr);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(error, path, err);
    }
    if (durable) {
        // The rename itself must reach the disk too.
        const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)::fsync(dfd);
            ::close(dfd);
        }
    }
    return true;
}

} // namespace nubrix

// The installer's file copy and time stamps.
#include "installer/FileCopy.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nubrix {

namespace {

// Copies files through a temporary neighbour and a rename, and reads the times and existence that
// the install rules depend on. copyBytes lets the kernel move the data where it can and falls back
// to reading and writing. CopyFileReplacing wraps it with permissions, time stamps and clean-up,
// so the final name appears only once every step has succeeded.
bool copyBytes(int in, int out, off_t size)
{
    off_t left = size;
    while (left > 0) {
        // Null offsets make the call use and advance both file positions, so the plain copy below
        // can take over where this one stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return false; // the source shrank under us
        break; // not supported between these file systems: plain copy
    }
    if (left == 0)
        return true;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may take fewer bytes than asked, so the rest of the buffer is offered again until
        // n bytes are out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

} // namespace

bool CopyFileReplacing(const QString& source, const QString& destination)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(destination);
    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st { };
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const QFileInfo di(destination);
    // Kept in the destination's own folder because rename cannot cross file systems.
    QByteArray tmp = QFile::encodeName(di.path() + QStringLiteral("/.") + di.fileName()) + ".tmp-XXXXXX";
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    // Rewound in case copy_file_range moved the offset before giving up.
    bool ok = ::lseek(in, 0, SEEK_SET) == 0 && copyBytes(in, out, st.st_size);
    // mkostemp creates the file readable by its owner alone, so the source's mode has to be set
    // explicitly.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Set after the last write, which would otherwise move the modification time on again.
    ok = ok && ::futimens(out, times) == 0;
    // close can report a late write error, so it counts towards success. It comes before ok so
    // that the descriptor is closed in either case.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (ok && ::rename(tmp.constData(), dst.constData()) == 0)
        return true;
    ::unlink(tmp.constData());
    return false;
}

std::int64_t CoarseFileTime(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    // Stamps of 1000 and 1001 seconds both give 500, while 1002 gives 501.
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) / 2;
}

bool PathExists(const QString& path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace nubrix

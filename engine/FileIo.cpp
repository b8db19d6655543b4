// The plain POSIX file layer and the helpers built on whichever layer is in use.
#include "engine/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace nubrix::engine {

namespace {

FileIo g_plain;
// Never null, since setFileIo turns null into &g_plain, so fileIo() can dereference it unchecked;
// atomic because a swap may meet calls from other threads.
std::atomic<FileIo*> g_io{&g_plain};
std::atomic<bool> g_skipJournalSync{false};

} // namespace

int FileIo::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileIo::close(int fd) { return ::close(fd); }
ssize_t FileIo::pwrite(int fd, const void* data, size_t n, off_t at) { return ::pwrite(fd, data, n, at); }
ssize_t FileIo::pwritev(int fd, const iovec* iov, int count, off_t at) { return ::pwritev(fd, iov, count, at); }
int FileIo::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int FileIo::fdatasync(int fd) { return ::fdatasync(fd); }
int FileIo::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileIo::unlink(const char* path) { return ::unlink(path); }
int FileIo::link(const char* from, const char* to) { return ::link(from, to); }

int FileIo::syncFolderOf(const char* path)
{
    const std::string p(path);
    const auto slash = p.find_last_of('/');
    // "log.dat" gives ".", "/log.dat" gives "/", "a/b/log.dat" gives "a/b"; without the middle
    // case a file in the root would yield an empty path.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int rc = ::fsync(fd);
    ::close(fd);
    return rc;
}

FileIo& fileIo() { return *g_io.load(); }

FileIo* setFileIo(FileIo* io)
{
    FileIo* old = g_io.exchange(io ? io : &g_plain);
    // The plain layer is reported as null, so the result can be handed straight back to setFileIo
    // to restore what was there.
    return old == &g_plain ? nullptr : old;
}

bool readFully(int fd, void* data, std::size_t n, off_t at)
{
    auto p = static_cast<std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR)
            continue;
        // 0 means the file ended early; going on would loop forever, as n no longer shrinks.
        if (r <= 0)
            return false;
        p += r;
        n -= std::size_t(r);
        at += r;
    }
    return true;
}

bool writeFully(int fd, const void* data, std::size_t n, off_t at)
{
    auto p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = fileIo().pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        // With n = 100 and 60 written, the next round writes the remaining 40 at at + 60.
        p += w;
        n -= std::size_t(w);
        at += w;
    }
    return true;
}

bool durableRename(int fd, const char* from, const char* to)
{
    FileIo& io = fileIo();
    // The data must be on disk before the name points to it, hence the order. False from the last
    // step means the rename has already happened; fd stays open for the caller to close.
    return io.fdatasync(fd) == 0 && io.rename(from, to) == 0 && io.syncFolderOf(to) == 0;
}

// Only records the wish: FileIo::fdatasync does not look at it.
void skipJournalSyncForTests(bool skip) { g_skipJournalSync = skip; }
bool journalSyncSkipped() { return g_skipJournalSync; }

} // namespace nubrix::engine

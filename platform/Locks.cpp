/*
 * Maps a lock name to a file name, opens that file and puts a non-blocking exclusive flock on it.
 * The open descriptor is the lock: a NamedLock owns one, and closing it gives the lock back.
 * Acquire and IsHeld both go through tryLock and differ in whether they keep the descriptor. Since
 * flock belongs to the opened file, two objects in one process exclude each other just as two
 * processes do.
 */
#include "platform/Locks.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nubrix {

namespace {

bool makeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) == 0)
        return true;
    struct stat st {};
    // A folder that is already there counts as made; a plain file of that name does not.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint64_t fnv1a(const std::string& s)
{
    // The result becomes part of the file name of long lock names. Programs that compute it
    // differently would lock different files and no longer exclude each other.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Opens the lock file of name and tries to lock it: the descriptor, or -1
// when held elsewhere, -2 when the file cannot be made or locked.
int tryLock(const std::string& name)
{
    const std::string folder = NamedLock::Folder();
    // Checked before PathFor, which would otherwise build a path directly under the root.
    if (folder.empty())
        return -2;
    const std::string path = NamedLock::PathFor(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -2;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return err == EWOULDBLOCK ? -1 : -2;
    }
    return fd;
}

} // namespace

// The source is set to -1 so that its destructor does not close the moved descriptor.
NamedLock::NamedLock(NamedLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LockResult NamedLock::Acquire(const std::string& name)
{
    // The old lock goes first, even if the new one then fails.
    Release();
    const int fd = tryLock(name);
    if (fd >= 0) {
        fd_ = fd;
        return LockResult::Acquired;
    }
    return fd == -1 ? LockResult::HeldElsewhere : LockResult::Unavailable;
}

bool NamedLock::IsHeld(const std::string& name)
{
    // The probe really takes a free lock for a moment, and creates the lock file if there was
    // none.
    const int fd = tryLock(name);
    if (fd < 0)
        return fd == -1;
    ::close(fd);
    return false;
}

void NamedLock::Release()
{
    // The file stays: removing it would let a third process lock a new file
    // of the same name while a second one still holds the old one.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string NamedLock::Folder()
{
    std::string base;
    struct stat st {};
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt && ::stat(rt, &st) == 0 && S_ISDIR(st.st_mode)) {
        base = rt;
    } else {
        base = "/tmp/nubrix-" + std::to_string(::getuid());
        if (!makeFolder(base))
            return {};
    }
    const std::string folder = base + "/nubrix-locks";
    return makeFolder(folder) ? folder : std::string();
}

std::string NamedLock::PathFor(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string file;
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-' || c == ',' || c == ';' || c == ' ';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            // Bytes outside the plain set become '%' and two hex digits: '/' (0x2F) gives "%2F",
            // so a name cannot leave the folder.
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    if (file.empty() || file[0] == '.')
        file.insert(0, "_");
    // 160 kept bytes, '~' and 16 hex digits make 177, or 182 with ".lock", within the usual limit
    // of 255. The hash is taken over the unescaped name, so long names with the same beginning
    // still differ.
    if (file.size() > 180) {
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
        file.resize(160);
        file += tail;
    }
    return Folder() + "/" + file + ".lock";
}

std::string StartupLockName()
{
    return "5,4,9,671,046,39,89,21,72,80,29,15,69,90,93,35,277,613,804,4Vemox NUBRIX/Win";
}

std::string DataLockName(const std::string& programPath, const std::string& dataPath)
{
    // Only ASCII letters are lowered: "C:\Prog" and "D:\Data" give "c:;prog,d:;data".
    std::string name = programPath + "," + dataPath;
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '\\')
            c = ';';
    }
    return name;
}

} // namespace nubrix

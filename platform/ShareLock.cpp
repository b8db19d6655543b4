#include "platform/ShareLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nubrix {

ShareLockResult ShareLock::Acquire(const std::string& path, std::string_view host)
{
    Release();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return ShareLockResult::Failed;
    // An open-file-description lock: another open of the same file in this
    // process cannot drop it by closing, and a second holder here is refused
    // as one elsewhere is.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        const int err = errno;
        ::close(fd);
        return err == EAGAIN || err == EACCES ? ShareLockResult::Busy : ShareLockResult::Failed;
    }
    std::string text(host.substr(0, 31));
    text += "\r\n";
    // The name is for people looking at the share; failing to write it does
    // not weaken the lock.
    if (::ftruncate(fd, 0) == 0) {
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            p += w;
            left -= std::size_t(w);
        }
    }
    fd_ = fd;
    return ShareLockResult::Taken;
}

void ShareLock::Release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::string ShareLock::PathFor(const std::string& dataPath)
{
    const auto slash = dataPath.find_last_of('/');
    const auto dot = dataPath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return dataPath.substr(0, dot) + ".share";
    return dataPath + ".share";
}

std::string ShareLock::HostName()
{
    char name[32] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    name[31] = 0;
    return name;
}

} // namespace nubrix

#pragma once
// The save lock of a log opened by several computers at once: a file beside
// the data held with an fcntl write lock. The lock travels over network
// shares and the kernel drops it when its holder dies, so a crashed saver
// never blocks the others; the file itself is never deleted.
#include <string>
#include <string_view>

namespace nubrix {

enum class ShareLockResult { Taken, Busy, Failed };

class ShareLock {
public:
    ShareLock() = default;
    ~ShareLock() { Release(); }
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

    // Opens or creates path (never truncating before the lock is held),
    // takes the lock without waiting, then writes host (at most 31 bytes)
    // and CR LF as the whole content. Busy: another holder has it.
    ShareLockResult Acquire(const std::string& path, std::string_view host);
    // Gives the lock up (closing the file).
    void Release();
    bool Held() const { return fd_ >= 0; }

    // The data path with its extension changed to ".share".
    static std::string PathFor(const std::string& dataPath);
    // This computer's name as the lock file records it.
    static std::string HostName();

private:
    int fd_ = -1;
};

} // namespace nubrix

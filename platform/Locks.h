#pragma once
// Named locks between processes of this user, kept as lock files in the
// runtime folder and held with flock(2). The kernel drops a lock when its
// holder dies, so a crashed run never blocks the next start.
#include <string>

namespace nubrix {

enum class LockResult { Acquired, HeldElsewhere, Unavailable };

class NamedLock {
public:
    NamedLock() = default;
    ~NamedLock() { Release(); }
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;

    // Takes the lock of that name. False when another holder has it (or the
    // lock file cannot be made); this object then holds nothing.
    bool TryAcquire(const std::string& name) { return Acquire(name) == LockResult::Acquired; }
    // The same, telling a lock held elsewhere from one that cannot be made
    // (no lock folder, no room): the caller may go on without the latter.
    LockResult Acquire(const std::string& name);
    // True when some holder (this process included, through another object)
    // has the lock of that name now.
    static bool IsHeld(const std::string& name);
    void Release();
    bool Held() const { return fd_ >= 0; }

    // The folder of the lock files: $XDG_RUNTIME_DIR/nubrix-locks, or a
    // per-user folder under /tmp when there is no usable runtime folder.
    static std::string Folder();
    // The lock file for a name; names are escaped into one file name and
    // long names are shortened with a hash so that any text works.
    static std::string PathFor(const std::string& name);

private:
    int fd_ = -1;
};

// The lock that keeps a second copy away while the first one starts.
std::string StartupLockName();
// The lock of one data folder: program path, ",", data path, lower case,
// with every backslash replaced by ';'.
std::string DataLockName(const std::string& programPath, const std::string& dataPath);

} // namespace nubrix

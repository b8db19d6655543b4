#pragma once
// A file layer that simulates a power cut. Writes reach the real files (the
// engine reads them back through its maps), and are also kept per 512-byte
// sector until the file is synced. At the cut, each file is rebuilt from what
// its last sync left on disk plus a random choice of the unsynced sector
// versions (some torn: half one version, half another), its size the synced
// or the written one; names in folders not synced since they changed go back
// to what they were. Calls after the cut fail with EIO and change nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/FileIo.h"

namespace enginetest {

class PowerCutIo : public nubrix::engine::FileIo {
public:
    // Takes in the files under folder as they are (all of them on disk).
    // The cut comes at the cutAt-th changing call (counted from 1).
    PowerCutIo(const std::string& folder, std::uint32_t seed, long cutAt);

    int open(const char* path, int flags, mode_t mode) override;
    int close(int fd) override;
    ssize_t pwrite(int fd, const void* data, size_t n, off_t at) override;
    ssize_t pwritev(int fd, const iovec* iov, int count, off_t at) override;
    int ftruncate(int fd, off_t size) override;
    int fdatasync(int fd) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
    int link(const char* from, const char* to) override;
    int syncFolderOf(const char* path) override;

    bool isCut() const { return cut_; }
    long calls() const { return calls_; }
    // Cuts now if the cut has not come yet.
    void cutNow();
    // The folder as the cut left it: file name (under the folder) -> bytes.
    const std::map<std::string, std::string>& afterCut() const { return image_; }
    // Replaces the real files under the folder with afterCut().
    void writeAfterCut() const;

private:
    struct File {
        std::string now;                                       // as written
        std::string disk;                                      // as last synced
        std::map<std::size_t, std::vector<std::string>> dirty;   // sector -> versions since
    };
    using FilePtr = std::shared_ptr<File>;

    bool tick();       // false once cut (the call must fail)
    bool cutsHere();   // cuts when this call is the one
    void write(File& f, const std::uint8_t* data, std::size_t n, std::size_t at);
    void resize(File& f, std::size_t size);
    std::string imageOf(const File& f);
    void makeCut();
    bool mine(const std::string& path) const;

    std::string folder_;
    std::mt19937 rng_;
    long cutAt_;
    long calls_ = 0;
    bool cut_ = false;
    std::map<std::string, FilePtr> names_;    // as the program sees them
    std::map<std::string, FilePtr> synced_;   // as the folder's last sync left them
    std::map<int, FilePtr> fds_;
    std::map<std::string, std::string> image_;
};

// Leaves out every sync: for the checks after a cut, which need no
// durability and run many times.
class NoSyncIo : public nubrix::engine::FileIo {
public:
    int fdatasync(int) override { return 0; }
    int syncFolderOf(const char*) override { return 0; }
};

} // namespace enginetest

#pragma once
// The engine's writes to disk, in one small layer: every call that changes a
// file or a folder goes through it, so that tests can put a layer of their
// own in its place (one that keeps unsynced writes aside and loses some of
// them, as a power cut would). Reads (pread, mmap) do not pass through it.
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace nubrix::engine {

class FileIo {
public:
    virtual ~FileIo() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual int close(int fd);
    virtual ssize_t pwrite(int fd, const void* data, size_t n, off_t at);
    virtual ssize_t pwritev(int fd, const iovec* iov, int count, off_t at);
    virtual int ftruncate(int fd, off_t size);
    virtual int fdatasync(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    // A second name for a file (a hard link).
    virtual int link(const char* from, const char* to);
    // Makes the names in the folder that holds path durable (renames,
    // new files, removals).
    virtual int syncFolderOf(const char* path);
};

// The layer in use (the plain POSIX one unless a test put another in).
FileIo& fileIo();
// Puts io in place (null = the plain one); returns the one it replaced.
FileIo* setFileIo(FileIo* io);

// Writes all n bytes at at (short writes and EINTR continued); false on error.
bool writeFully(int fd, const void* data, std::size_t n, off_t at);
// Reads all n bytes at at (short reads and EINTR continued); false on an
// error or the file's end before n bytes.
bool readFully(int fd, void* data, std::size_t n, off_t at);
// Syncs a finished file, renames it over to, and syncs the folder: after a
// power cut the folder holds either the old file whole or the new one whole.
bool durableRename(int fd, const char* from, const char* to);

// Test-only: leaves out the sync of the redo journal, so that tests can show
// that the power-cut checks notice a journal that is not on disk in time.
void skipJournalSyncForTests(bool skip);
bool journalSyncSkipped();

// Test-only: call runs between the blocks of a long column read, while it
// does not hold the engine (null: nothing runs).
void betweenColumnBlocksForTests(void (*call)());

} // namespace nubrix::engine

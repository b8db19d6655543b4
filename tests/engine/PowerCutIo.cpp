// The power-cut file layer (see PowerCutIo.h).
#include "PowerCutIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace enginetest {

namespace {

// Sectors are keyed by offset / 512, so byte 1300 belongs to sector 2, which starts at 1024.
constexpr std::size_t kSector = 512;

std::string folderOf(const std::string& p)
{
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string slurp(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int fail()
{
    errno = EIO;
    return -1;
}

} // namespace

// Both name maps start out sharing the same File objects. A file's contents are therefore tracked
// once, and the maps can differ only in which names exist.
PowerCutIo::PowerCutIo(const std::string& folder, std::uint32_t seed, long cutAt)
    : folder_(folder), rng_(seed), cutAt_(cutAt)
{
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        auto f = std::make_shared<File>();
        f->now = f->disk = slurp(e.path().string());
        names_[e.path().string()] = f;
    }
    synced_ = names_;
}

// Compares text, so paths must spell the folder exactly as the constructor got it; files in
// subfolders do not count.
bool PowerCutIo::mine(const std::string& path) const { return folderOf(path) == folder_; }

bool PowerCutIo::tick()
{
    if (cut_)
        return false;
    ++calls_;
    return true;
}

// Callers that change a file run this after recording the change, so the interrupted call's own
// bytes are among the versions the cut may pick.
bool PowerCutIo::cutsHere()
{
    if (calls_ != cutAt_)
        return false;
    makeCut();
    return true;
}

void PowerCutIo::cutNow()
{
    if (!cut_)
        makeCut();
}

// Growing from 700 to 1300 bytes records new versions of sectors 1 and 2. The synced copy in disk
// is left alone.
void PowerCutIo::resize(File& f, std::size_t size)
{
    const std::size_t from = f.now.size();
    f.now.resize(size, '\0');
    // A file cut shorter keeps its old bytes until the new size reaches the
    // disk (the size is chosen at the cut); one made longer gets zeros, which
    // may reach the disk sector by sector.
    for (std::size_t s = from / kSector; s * kSector < size; ++s) {
        std::string v = f.now.substr(std::min(s * kSector, f.now.size()), kSector);
        v.resize(kSector, '\0');
        f.dirty[s].push_back(v);
    }
}

// Each touched sector is kept as a full snapshot: 100 bytes at offset 500 add a version to sectors
// 0 and 1. A write past the end goes through resize first, so those sectors also get a zero-filled
// version that the cut can choose.
void PowerCutIo::write(File& f, const std::uint8_t* data, std::size_t n, std::size_t at)
{
    if (n == 0)
        return;
    if (at + n > f.now.size())
        resize(f, at + n);
    std::memcpy(&f.now[at], data, n);
    for (std::size_t s = at / kSector; s * kSector < at + n; ++s) {
        std::string v = f.now.substr(s * kSector, kSector);
        v.resize(kSector, '\0');
        f.dirty[s].push_back(v);
    }
}

std::string PowerCutIo::imageOf(const File& f)
{
    std::size_t size = f.disk.size();
    if (f.now.size() != size && rng_() % 2)
        size = f.now.size();
    std::string img = f.disk;
    img.resize(size, '\0');
    for (const auto& [s, versions] : f.dirty) {
        if (s * kSector >= size)
            continue;
        std::string old = f.disk.size() > s * kSector ? f.disk.substr(s * kSector, kSector) : std::string();
        old.resize(kSector, '\0');
        // With two versions k is 0, 1 or 2, and 2 means the synced content. The references point
        // into old or f.dirty, so the first stays valid while the second is drawn.
        auto any = [&]() -> const std::string& {
            const std::size_t k = rng_() % (versions.size() + 1);
            return k == versions.size() ? old : versions[k];
        };
        std::string sector;
        switch (rng_() % 4) {
        case 0: sector = old; break;                 // never reached the disk
        case 1: sector = versions.back(); break;     // the last write did
        case 2: sector = any(); break;               // an earlier write did
        default: {                                    // torn between two
            const std::string& a = any();
            const std::string& b = any();
            sector = a.substr(0, kSector / 2) + b.substr(kSector / 2);
        }
        }
        // The last sector may be partial: at size 1300, sector 2 supplies only 276 bytes, which
        // keeps the image from growing past the chosen size.
        const std::size_t n = std::min(kSector, size - s * kSector);
        img.replace(s * kSector, n, sector, 0, n);
    }
    return img;
}

// Walks synced_ rather than names_, so a file created since the folder's last sync is missing and
// a renamed one is back under its old name.
void PowerCutIo::makeCut()
{
    cut_ = true;
    image_.clear();
    // Names linked to one File must end up with the same bytes. Building the image again would
    // draw new random choices, so it is made once per File.
    std::map<const File*, std::string> made;
    for (const auto& [path, f] : synced_) {
        auto it = made.find(f.get());
        if (it == made.end())
            it = made.emplace(f.get(), imageOf(*f)).first;
        image_[path.substr(folder_.size() + 1)] = it->second;
    }
}

void PowerCutIo::writeAfterCut() const
{
    for (const auto& e : std::filesystem::directory_iterator(folder_))
        if (e.is_regular_file())
            std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : image_) {
        std::ofstream out(folder_ + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
}

int PowerCutIo::open(const char* path, int flags, mode_t mode)
{
    // Opens that neither create nor truncate are not counted as changing calls, though they too
    // fail after the cut.
    const bool changes = (flags & (O_CREAT | O_TRUNC)) != 0;
    if (cut_ || (changes && !tick()))
        return fail();
    const int fd = ::open(path, flags, mode);
    if (fd < 0 || !mine(path))
        return fd;
    auto& f = names_[path];
    if (!f)
        f = std::make_shared<File>();
    if (flags & O_TRUNC)
        resize(*f, 0);
    fds_[fd] = f;
    cutsHere();
    return fd;
}

int PowerCutIo::close(int fd)
{
    // The entry goes first because the system may reuse the number. Unsynced versions survive the
    // close, since the name maps still hold the File.
    fds_.erase(fd);
    return ::close(fd);
}

ssize_t PowerCutIo::pwrite(int fd, const void* data, size_t n, off_t at)
{
    if (!tick())
        return fail();
    const ssize_t w = ::pwrite(fd, data, n, at);
    // Records only the w bytes the system accepted, so a short write is not modelled as a full
    // one.
    if (auto it = fds_.find(fd); it != fds_.end() && w > 0)
        write(*it->second, static_cast<const std::uint8_t*>(data), std::size_t(w), std::size_t(at));
    if (cutsHere())
        return fail();
    return w;
}

ssize_t PowerCutIo::pwritev(int fd, const iovec* iov, int count, off_t at)
{
    // Joined into one buffer so that a vectored write counts as a single changing call and shares
    // pwrite's bookkeeping.
    std::string all;
    for (int i = 0; i < count; ++i)
        all.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
    return pwrite(fd, all.data(), all.size(), at);
}

int PowerCutIo::ftruncate(int fd, off_t size)
{
    if (!tick())
        return fail();
    const int rc = ::ftruncate(fd, size);
    if (auto it = fds_.find(fd); it != fds_.end() && rc == 0)
        resize(*it->second, std::size_t(size));
    if (cutsHere())
        return fail();
    return rc;
}

int PowerCutIo::fdatasync(int fd)
{
    if (!tick())
        return fail();
    // No real sync is issued. A cut here leaves the dirty versions in place, so the image is still
    // a random mix.
    if (cutsHere())   // before the sync is through
        return fail();
    if (auto it = fds_.find(fd); it != fds_.end()) {
        File& f = *it->second;
        f.disk = f.now;
        f.dirty.clear();
    }
    return 0;
}

int PowerCutIo::rename(const char* from, const char* to)
{
    if (!tick())
        return fail();
    const int rc = ::rename(from, to);
    if (rc == 0 && mine(from) && mine(to)) {
        auto it = names_.find(from);
        if (it != names_.end()) {
            // A File replaced under the new name is still held by synced_, so a cut before the
            // folder sync restores both old names with their own contents.
            names_[to] = it->second;
            names_.erase(from);
        }
    }
    if (cutsHere())
        return fail();
    return rc;
}

int PowerCutIo::unlink(const char* path)
{
    if (!tick())
        return fail();
    const int rc = ::unlink(path);
    // Only the current name goes; synced_ keeps the file until the folder is synced, so a cut can
    // bring it back.
    if (rc == 0)
        names_.erase(path);
    if (cutsHere())
        return fail();
    return rc;
}

int PowerCutIo::link(const char* from, const char* to)
{
    if (!tick())
        return fail();
    const int rc = ::link(from, to);
    if (rc == 0 && mine(from) && mine(to)) {
        auto it = names_.find(from);
        // Both names share one File, so a write or sync through either counts for both.
        if (it != names_.end())
            names_[to] = it->second;
    }
    if (cutsHere())
        return fail();
    return rc;
}

int PowerCutIo::syncFolderOf(const char* path)
{
    if (!tick())
        return fail();
    if (cutsHere())
        return fail();
    // Makes names durable, not contents: a new file whose data was never synced can still come out
    // of the cut empty or partly written.
    if (folderOf(path) == folder_)
        synced_ = names_;
    return 0;
}

} // namespace enginetest

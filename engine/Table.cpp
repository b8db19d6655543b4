#include "engine/Table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/FileIo.h"
#include "engine/Index.h"
#include "engine/Nubrix50.h"

namespace nubrix::engine {

namespace {

std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
void put32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

bool writeAll(int fd, const void* data, std::size_t n, off_t at) { return writeFully(fd, data, n, at); }

bool readAll(int fd, void* data, std::size_t n, off_t at) { return readFully(fd, data, n, at); }

void today(std::uint8_t (&d)[3])
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    d[0] = std::uint8_t(tm.tm_year); // years since 1900, as dBase keeps it
    d[1] = std::uint8_t(tm.tm_mon + 1);
    d[2] = std::uint8_t(tm.tm_mday);
}

std::uint32_t fnv1a(const void* data, std::size_t n, std::uint32_t h = 2166136261u)
{
    auto p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

// Journal entry: magic, table id (8), epoch, table offset (8), length,
// checksum of the rest, then the bytes.
constexpr std::uint32_t kJournalMagic = 0x324A584Eu; // "NXJ2"
constexpr std::size_t kEntryHead = 32;
constexpr off_t kJournalLimit = 8 << 20;
constexpr std::uint32_t kGroupEnd = 0x80000000u;

std::uint64_t randomId()
{
    std::uint64_t v = 0;
    while (v == 0) {
        if (::getrandom(&v, sizeof v, 0) != ssize_t(sizeof v))
            v = std::uint64_t(std::time(nullptr)) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(::getpid());
    }
    return v;
}

std::uint32_t rewritesOf(const std::uint8_t* h)
{
    return get16(h + kHeaderRewritesLowAt) | std::uint32_t(get16(h + kHeaderRewritesHighAt)) << 16;
}
void putRewrites(std::uint8_t* h, std::uint32_t v)
{
    put16(h + kHeaderRewritesLowAt, std::uint16_t(v));
    put16(h + kHeaderRewritesHighAt, std::uint16_t(v >> 16));
}

std::uint64_t idOf(const std::uint8_t* h)
{
    return get32(h + kHeaderIdLowAt) | std::uint64_t(get32(h + kHeaderIdHighAt)) << 32;
}
void putId(std::uint8_t* h, std::uint64_t id)
{
    put32(h + kHeaderIdLowAt, std::uint32_t(id));
    put32(h + kHeaderIdHighAt, std::uint32_t(id >> 32));
}

std::vector<std::uint8_t> headerBytes(std::uint8_t version, const std::uint8_t (&date)[3], std::int32_t count,
                                      const std::vector<FieldDesc>& fields, std::uint16_t recLen, std::uint32_t changes)
{
    const std::size_t hdrLen = 32 + 32 * fields.size() + 1;
    std::vector<std::uint8_t> h(hdrLen, 0);
    h[0] = version;
    std::memcpy(&h[1], date, 3);
    put32(&h[4], std::uint32_t(count));
    put16(&h[8], std::uint16_t(hdrLen));
    put16(&h[10], recLen);
    put32(&h[kHeaderChangesAt], changes);
    putId(h.data(), randomId());
    h[29] = kLanguageCp932;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t* d = &h[32 + 32 * i];
        std::memcpy(d, fields[i].name.data(), std::min<std::size_t>(fields[i].name.size(), 10));
        d[11] = std::uint8_t(fields[i].type);
        d[16] = fields[i].length;
    }
    h[hdrLen - 1] = 0x0D;
    return h;
}

} // namespace

int parseHeader(const std::uint8_t* b, std::size_t have, std::uint64_t fileSize, HeaderInfo& out)
{
    if (have < 32 || fileSize < 32)
        return kErrBadFile;
    out.version = b[0];
    std::memcpy(out.date, b + 1, 3);
    out.count = std::int32_t(get32(b + 4));
    out.hdrLen = get16(b + 8);
    out.recLen = get16(b + 10);
    out.changes = get32(b + kHeaderChangesAt);
    out.rewrites = rewritesOf(b);
    out.id = idOf(b);
    out.mark = b[kHeaderMarkAt] == 1;
    out.fields.clear();
    if (out.hdrLen < 65 || out.hdrLen > fileSize || out.hdrLen > have || out.recLen < 2)
        return kErrBadFile;
    std::uint32_t at = 1;
    for (std::size_t p = 32; p + 32 <= out.hdrLen; p += 32) {
        if (b[p] == 0x0D)
            break;
        FieldDesc f;
        f.name.assign(reinterpret_cast<const char*>(b + p), strnlen(reinterpret_cast<const char*>(b + p), 11));
        f.type = char(b[p + 11]);
        f.length = b[p + 16];
        f.offset = at;
        if (f.length == 0)
            return kErrBadFile;
        at += f.length;
        out.fields.push_back(std::move(f));
    }
    if (out.fields.empty() || at != out.recLen)
        return kErrBadFile;
    // The descriptors must end with the terminator inside the header.
    const std::size_t term = 32 + 32 * out.fields.size();
    if (term >= out.hdrLen || b[term] != 0x0D)
        return kErrBadFile;
    return 0;
}

void putNewTableId(std::uint8_t* header) { putId(header, randomId()); }

Table::~Table()
{
    if (fd_ >= 0) {
        if (headerDirty_ || unsynced_ || !deferred_.empty() || !gathered_.empty())
            flush();
        // The journal's entries may go once the records they hold are on disk.
        if (unsynced_ && fileIo().fdatasync(fd_) == 0)
            unsynced_ = unjournaled_ = false;
        closeClean();
    }
    releaseMap();
    if (jfd_ >= 0) {
        fileIo().close(jfd_);
        // Everything it holds is on disk; shared users may still be writing to it.
        if (!shared_ && !unsynced_)
            fileIo().unlink((path_ + "-j").c_str());
    }
    if (fd_ >= 0)
        fileIo().close(fd_); // also releases the flock
}

void Table::closeClean()
{
    if (!mark_ || indexLost_ || (uncleanAtOpen_ && !rebuilt_) || unsynced_)
        return;
    // Shared users clear it only as the last one out.
    if (shared_ && ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        return;
    mark_ = false;
    if (writeHeader() == 0 && fileIo().fdatasync(fd_) == 0)
        unsynced_ = unjournaled_ = false;
}

std::shared_ptr<Table> Table::open(const std::string& path, bool shared, int& err, const Progress& progress)
{
    std::shared_ptr<Table> t(new Table);
    t->path_ = path;
    t->shared_ = shared;
    t->fd_ = fileIo().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (t->fd_ < 0) {
        err = kErrOpen;
        return nullptr;
    }
    // One writer per table: exclusive unless everybody agreed on shared use.
    if (::flock(t->fd_, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        err = kErrLocked;
        return nullptr;
    }
    struct stat st { };
    if (::fstat(t->fd_, &st) != 0) {
        err = kErrIo;
        return nullptr;
    }
    t->dev_ = st.st_dev;
    t->ino_ = st.st_ino;
    // The file may have been replaced since it was opened: its header and
    // its size are read under the lock.
    if (shared && lockByte(t->fd_, true) != 0) {
        err = kErrIo;
        return nullptr;
    }
    struct Unlock {
        int fd;
        bool shared;
        ~Unlock()
        {
            if (shared)
                lockByte(fd, false);
        }
    } unlock{t->fd_, shared};
    if (shared) {
        struct stat now { };
        if (::stat(path.c_str(), &now) == 0 && (now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
            lockByte(t->fd_, false);
            unlock.shared = false;
            t.reset();
            return open(path, shared, err, progress);
        }
        // Other users append until the lock is ours: the size is taken now.
        if (::fstat(t->fd_, &st) != 0) {
            err = kErrIo;
            return nullptr;
        }
    }
    std::vector<std::uint8_t> head(std::min<std::uint64_t>(std::uint64_t(st.st_size), 65536));
    HeaderInfo h;
    if (head.size() < 32 || !readAll(t->fd_, head.data(), head.size(), 0) ||
        parseHeader(head.data(), head.size(), std::uint64_t(st.st_size), h) != 0) {
        err = kErrBadFile;
        return nullptr;
    }
    t->version_ = h.version;
    std::memcpy(t->date_, h.date, 3);
    t->hdrLen_ = h.hdrLen;
    t->recLen_ = h.recLen;
    t->changes_ = h.changes;
    t->seen_ = h.changes;
    t->rewrites_ = t->rewritesSeen_ = h.rewrites;
    t->id_ = h.id;
    t->mark_ = h.mark;
    t->uncleanAtOpen_ = h.mark;
    t->count_ = h.count; // as the header has it, until the file is looked at
    t->fields_ = std::move(h.fields);
    if (const int rc = t->replayJournal(std::uint64_t(st.st_size), progress); rc != 0) {
        err = rc;
        return nullptr;
    }

    // Records past the header's count are appends the count had not caught
    // up with: each is taken while it is whole and starts with a deletion
    // byte; the first that does not ends the table (garbage, a torn write).
    const std::uint64_t body = std::uint64_t(st.st_size) - h.hdrLen;
    std::uint64_t whole = body / h.recLen;
    if (whole > 0x7FFFFFF0u / 2)
        whole = 0x7FFFFFF0u / 2;
    if (t->mapAtLeast(std::size_t(h.hdrLen) + std::size_t(whole) * h.recLen) != 0) {
        err = kErrIo;
        return nullptr;
    }
    auto isRecord = [&](std::uint64_t k) { // record k + 1
        const std::uint8_t del = t->map_[h.hdrLen + k * h.recLen];
        return del == ' ' || del == '*';
    };
    std::uint64_t n = h.count < 0 ? 0 : std::min<std::uint64_t>(std::uint64_t(h.count), whole);
    // A count that reached the disk ahead of its records: the last ones
    // are zeros or garbage.
    const std::uint64_t counted = n;
    while (n > 0 && !isRecord(n - 1))
        --n;
    if (n == counted)
        while (n < whole && isRecord(n))
            ++n;
    t->count_ = std::int32_t(n);
    const std::uint64_t end = h.hdrLen + n * h.recLen;
    std::uint8_t mark = 0;
    const bool endMark = std::uint64_t(st.st_size) == end + 1 && readAll(t->fd_, &mark, 1, off_t(end)) && mark == 0x1A;
    if (!endMark) {
        // Cut what follows the last record and put the end mark back.
        const std::uint8_t eof = 0x1A;
        if (fileIo().ftruncate(t->fd_, off_t(end)) != 0 || !writeAll(t->fd_, &eof, 1, off_t(end))) {
            err = kErrIo;
            return nullptr;
        }
        t->unsynced_ = t->unjournaled_ = true;
    }
    if (std::uint32_t(h.count) != std::uint32_t(t->count_) || !endMark) {
        if (t->writeHeader() != 0) {
            err = kErrIo;
            return nullptr;
        }
    }
    err = 0;
    return t;
}

int Table::create(const std::string& path, const std::vector<FieldDesc>& fields, std::uint8_t version)
{
    std::uint32_t recLen = 1;
    for (const auto& f : fields)
        recLen += f.length;
    if (fields.empty() || fields.size() > 128 || recLen > 0xFFFF)
        return kErrArgument;
    std::uint8_t d[3];
    today(d);
    auto h = headerBytes(version ? version : 3, d, 0, fields, std::uint16_t(recLen), 0);
    h.push_back(0x1A);
    const std::string tmp = path + ".new";
    FileIo& io = fileIo();
    int fd = io.open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return kErrOpen;
    const bool ok = writeAll(fd, h.data(), h.size(), 0) && durableRename(fd, tmp.c_str(), path.c_str());
    io.close(fd);
    if (!ok) {
        io.unlink(tmp.c_str());
        return kErrIo;
    }
    // A journal left beside names the old table's id; away with it anyway.
    io.unlink((path + "-j").c_str());
    return 0;
}

int Table::replaceFile(const std::string& from, const std::string& to, const std::string& keepAs, bool shared)
{
    FileIo& io = fileIo();
    int err = 0;
    // The new table as every open leaves it: its own journal redone, its
    // tail put right, closed cleanly.
    if (!Table::open(from, false, err))
        return err;
    const int ffd = io.open(from.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (ffd < 0)
        return kErrOpen;
    int tfd = -1;
    bool locked = false; // the write lock on the old file
    bool newLocked = false;
    auto done = [&](int rc) {
        if (newLocked)
            lockByte(ffd, false);
        if (locked)
            lockByte(tfd, false);
        if (tfd >= 0)
            io.close(tfd);
        io.close(ffd);
        return rc;
    };
    if (::flock(ffd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
        return done(kErrLocked);
    // The old table: nobody else in it, or (shared) nobody writing while it
    // is replaced; the others take up the new file before their next write.
    bool missing = false;
    for (int tries = 0; tries < 100; ++tries) {
        tfd = io.open(to.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (tfd < 0) {
            missing = errno == ENOENT;
            break;
        }
        if (::flock(tfd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
            return done(kErrLocked);
        if (shared) {
            if (lockByte(tfd, true) != 0)
                return done(kErrIo);
            locked = true;
        }
        struct stat a {
        }, b{};
        if (::fstat(tfd, &a) == 0 && ::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            break;
        if (locked)
            lockByte(tfd, false);
        locked = false;
        io.close(tfd);
        tfd = -1;
    }
    if (tfd < 0 && !missing)
        return done(kErrOpen);
    // A new id and the unclean mark: indexes saved for the old table, or
    // for an older copy of it, are never taken for this one.
    std::uint8_t h[32];
    if (!readAll(ffd, h, sizeof h, 0))
        return done(kErrIo);
    putId(h, randomId());
    h[kHeaderMarkAt] = 1;
    if (!writeAll(ffd, h, sizeof h, 0) || io.fdatasync(ffd) != 0)
        return done(kErrIo);
    // The old file keeps its bytes under keepAs: a second name, or a copy
    // where the file system has none.
    if (tfd >= 0 && !keepAs.empty()) {
        if (io.fdatasync(tfd) != 0)
            return done(kErrIo);
        const std::string tmp = keepAs + ".new";
        io.unlink(tmp.c_str());
        bool kept = io.link(to.c_str(), tmp.c_str()) == 0;
        if (!kept) {
            const int kfd = io.open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            struct stat st { };
            kept = kfd >= 0 && ::fstat(tfd, &st) == 0;
            std::vector<std::uint8_t> buf(1u << 20);
            for (off_t at = 0; kept && at < st.st_size;) {
                const std::size_t n = std::size_t(std::min<off_t>(off_t(buf.size()), st.st_size - at));
                kept = readAll(tfd, buf.data(), n, at) && writeAll(kfd, buf.data(), n, at);
                at += off_t(n);
            }
            kept = kept && io.fdatasync(kfd) == 0;
            if (kfd >= 0)
                io.close(kfd);
        }
        if (!kept || io.rename(tmp.c_str(), keepAs.c_str()) != 0) {
            io.unlink(tmp.c_str());
            return done(kErrIo);
        }
    }
    if (shared) {
        // Whoever opens the new file waits until the old journal is retired.
        if (lockByte(ffd, true) != 0)
            return done(kErrIo);
        newLocked = true;
    }
    if (io.rename(from.c_str(), to.c_str()) != 0)
        return done(kErrIo);
    const std::string folders[] = {to, from, keepAs};
    for (const auto& f : folders)
        if (!f.empty() && io.syncFolderOf(f.c_str()) != 0)
            return done(kErrIo);
    // The old journal names the old id: it goes with the old file, or away.
    const std::string jp = to + "-j";
    if (::access(jp.c_str(), F_OK) == 0) {
        if (keepAs.empty() || io.rename(jp.c_str(), (keepAs + "-j").c_str()) != 0)
            io.unlink(jp.c_str());
        io.syncFolderOf(to.c_str());
    }
    io.unlink((from + "-j").c_str());
    return done(0);
}

const std::uint8_t* Table::mapped(std::int64_t n) const
{
    if (n < 1 || n > count_ || !map_)
        return nullptr;
    const std::size_t at = std::size_t(hdrLen_) + std::size_t(n - 1) * recLen_;
    if (at + recLen_ > mapLen_)
        return nullptr;
    markTouched(at, recLen_);
    return map_ + at;
}

int Table::mapAtLeast(std::size_t bytes)
{
    if (map_ && bytes <= mapLen_)
        return 0;
    // Room to grow so that appends rarely remap; pages past the end of the
    // file are never touched.
    std::size_t want = std::max<std::size_t>(bytes + bytes / 2, bytes + (16u << 20));
    want = (want + 0xFFFF) & ~std::size_t(0xFFFF);
    void* m = ::mmap(nullptr, want, PROT_READ, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED)
        return kErrIo;
    releaseMap();
    map_ = static_cast<std::uint8_t*>(m);
    mapLen_ = want;
    touched_.assign(((want >> kPageShift) + 63) / 64, 0);
    return 0;
}

int Table::lockByte(int fd, bool on)
{
    struct flock fl { };
    fl.l_type = on ? F_WRLCK : F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    while (::fcntl(fd, F_SETLKW, &fl) != 0) {
        if (errno != EINTR)
            return kErrIo;
    }
    return 0;
}

int Table::lockWrite(bool on)
{
    if (!shared_)
        return 0;
    if (lockByte(fd_, on) != 0)
        return kErrIo;
    return on ? followReplacement() : 0;
}

int Table::followReplacement()
{
    dropWalk();
    for (int tries = 0; tries < 100; ++tries) {
        struct stat st { };
        if (::stat(path_.c_str(), &st) != 0 || (st.st_dev == dev_ && st.st_ino == ino_))
            return 0;
        // Another user replaced the table whole (pack, sort, a new file) and
        // copied every record in this one: writes go to the new file.
        FileIo& io = fileIo();
        const int nfd = io.open(path_.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (nfd < 0)
            return kErrIo;
        struct stat nst { };
        std::vector<std::uint8_t> head;
        HeaderInfo h;
        bool ok = ::flock(nfd, LOCK_SH | LOCK_NB) == 0 && lockByte(nfd, true) == 0 && ::fstat(nfd, &nst) == 0;
        if (ok) {
            head.resize(std::min<std::uint64_t>(std::uint64_t(nst.st_size), 65536));
            ok = head.size() >= 32 && readAll(nfd, head.data(), head.size(), 0) &&
                parseHeader(head.data(), head.size(), std::uint64_t(nst.st_size), h) == 0;
        }
        bool same = ok && h.hdrLen == hdrLen_ && h.recLen == recLen_ && h.fields.size() == fields_.size();
        for (std::size_t i = 0; same && i < fields_.size(); ++i)
            same = h.fields[i].name == fields_[i].name && h.fields[i].length == fields_[i].length;
        if (!same) {
            // Another layout (or no table): the caller's view of the records
            // no longer fits; nothing more is written until it opens again.
            io.close(nfd);
            lockByte(fd_, false);
            gone_ = true;
            return ok ? kErrStale : kErrIo;
        }
        lockByte(fd_, false);
        io.close(fd_);
        fd_ = nfd;
        dev_ = nst.st_dev;
        ino_ = nst.st_ino;
        releaseMap();
        if (jfd_ >= 0)
            io.close(jfd_);
        jfd_ = -1;
        jend_ = 0;
        jnamed_ = false;
        version_ = h.version;
        std::memcpy(date_, h.date, 3);
        changes_ = seen_ = h.changes;
        rewrites_ = rewritesSeen_ = h.rewrites;
        id_ = h.id;
        mark_ = h.mark;
        marked_ = false;
        bumped_ = false;
        foreignRewrite_ = true;
        // What this object had not written out went into the new file, synced.
        unsynced_ = unjournaled_ = headerDirty_ = false;
        // Writes a batch held name records by their old numbers.
        replaced_ = true;
        deferred_.clear();
        deferredBytes_ = 0;
        overlay_.clear();
        count_ = 0;
        notifyRenumbered();
        if (mapAtLeast(std::size_t(hdrLen_)) != 0)
            return kErrIo;
        refresh();
    }
    return kErrIo;
}

void Table::catchUp()
{
    if (!shared_)
        return;
    std::uint8_t h[32];
    if (!readAll(fd_, h, sizeof h, 0))
        return;
    if (const std::uint32_t r = rewritesOf(h); r != rewritesSeen_) {
        // Another user's in-place writes; ours not yet written stay counted.
        foreignRewrite_ = true;
        rewrites_ = r + (rewrites_ - rewritesSeen_);
        rewritesSeen_ = r;
    }
    const std::uint32_t f = get32(h + kHeaderChangesAt);
    if (f == seen_)
        return;
    // Someone else moved the counter: never move it back, and bump again.
    bumped_ = false;
    changes_ = std::max(changes_, f);
    seen_ = f;
}

bool Table::othersRewrote()
{
    catchUp();
    return foreignRewrite_;
}

int Table::syncForIndex()
{
    if (const int rc = writeGathered(); rc != 0)
        return rc;
    std::uint8_t h[32] = {};
    // Shared users' writes leave their trace in the header (count, counters).
    if (shared_ && !readAll(fd_, h, sizeof h, 0))
        return kErrIo;
    if (!unsynced_ && (!shared_ || std::memcmp(h, syncedHeader_, sizeof h) == 0))
        return 0;
    if (fileIo().fdatasync(fd_) != 0)
        return kErrIo;
    unsynced_ = unjournaled_ = false;
    std::memcpy(syncedHeader_, h, sizeof h);
    return 0;
}

int Table::writeHeader(bool counterOnly)
{
    // Shared users' appends count: a header never says less than another
    // user made durable.
    refresh();
    catchUp();
    today(date_);
    // Bytes dBase reserves, other than ours, are kept as they are in the file.
    std::uint8_t h[32] = {};
    if (!readAll(fd_, h, sizeof h, 0))
        return kErrIo;
    h[0] = version_;
    std::memcpy(h + 1, date_, 3);
    // Gathered appends are not in the file yet.
    put32(h + 4, std::uint32_t(gathered_.empty() ? count_ : filed_));
    put16(h + 8, hdrLen_);
    put16(h + 10, recLen_);
    h[kHeaderMarkAt] = mark_ ? 1 : 0;
    putId(h, id_);
    put32(h + kHeaderChangesAt, changes_);
    putRewrites(h, rewrites_);
    if (!writeAll(fd_, h, sizeof h, 0))
        return kErrIo;
    seen_ = changes_;
    rewritesSeen_ = rewrites_;
    headerDirty_ = false;
    unsynced_ = true;
    // A counter or date not yet on disk costs nothing after a cut (the
    // unclean mark, on disk, has the indexes rebuilt).
    if (!counterOnly)
        unjournaled_ = true;
    return 0;
}

int Table::markChanging()
{
    std::uint64_t keep = 0;
    if (shared_) {
        // Another shared user set the mark already: its journal entries
        // and ours name the same id.
        std::uint8_t h[32];
        if (!readAll(fd_, h, sizeof h, 0))
            return kErrIo;
        if (h[kHeaderMarkAt] == 1 && idOf(h) != 0) {
            id_ = idOf(h);
            mark_ = marked_ = true;
            return writeHeader(true);
        }
        // A shared session keeps the id: the indexes other users saved
        // still fit the table after appends (their first save takes them
        // in instead of building both again). The journal holds nothing of
        // an earlier session: every open redoes and empties it.
        keep = idOf(h);
    }
    // The journal is made with the mark, so that a durable in-place write
    // costs its one sync from the first one on.
    if (openJournal() != 0)
        return kErrIo;
    id_ = keep != 0 ? keep : randomId();
    mark_ = marked_ = true;
    if (writeHeader() != 0 || fileIo().fdatasync(fd_) != 0)
        return kErrIo;
    unsynced_ = unjournaled_ = false;
    return 0;
}

int Table::bumpChanges(bool inPlace)
{
    dropWalk();
    ++generation_;
    catchUp();
    const bool bump = !bumped_;
    if (bump) {
        ++changes_;
        bumped_ = true;
    }
    // Every in-place write counts, before the record is touched: an index
    // saved before it no longer passes for one that missed only appends.
    if (inPlace)
        ++rewrites_;
    // The mark and the id reach the disk before the first change does.
    if (!marked_)
        return markChanging();
    return bump || inPlace ? writeHeader(true) : 0;
}

void Table::refresh()
{
    dropWalk();
    if (!shared_)
        return;
    struct stat st { };
    if (::fstat(fd_, &st) != 0 || std::uint64_t(st.st_size) < hdrLen_)
        return;
    const std::int64_t whole = (std::int64_t(st.st_size) - hdrLen_) / recLen_;
    if (whole > count_ && mapAtLeast(std::size_t(hdrLen_) + std::size_t(whole) * recLen_) == 0) {
        const std::int64_t was = count_;
        // Counted first: the indexes read the new records' keys.
        count_ = std::int32_t(whole);
        for (std::int64_t n = was + 1; n <= whole; ++n)
            for (Index* i : indexes_)
                i->added(std::uint32_t(n));
        ++generation_;
    }
}

int Table::append(const std::uint8_t* raw, std::int32_t& recno, bool gather)
{
    if (count_ >= 0x7FFFFFF0 / 2)
        return kErrIo;
    if (gather && !shared_ && !batches_.empty()) {
        if (const int rc = bumpChanges(false); rc != 0)
            return rc;
        // Room for a MiB of records, kept: record() hands out pointers into it.
        constexpr std::size_t kGather = 1u << 20;
        if (gathered_.empty()) {
            filed_ = count_;
            gathered_.reserve(std::max<std::size_t>(kGather, recLen_));
        }
        gathered_.insert(gathered_.end(), raw, raw + recLen_);
        recno = ++count_;
        headerDirty_ = true;
        for (Index* i : indexes_)
            i->added(std::uint32_t(recno));
        return gathered_.size() + recLen_ > gathered_.capacity() ? writeGathered() : 0;
    }
    if (const int rc = writeGathered(); rc != 0)
        return rc;
    if (lockWrite(true) != 0)
        return gone_ ? kErrStale : kErrIo;
    refresh();
    int rc = bumpChanges(false);
    if (rc == 0) {
        const off_t at = off_t(hdrLen_) + off_t(count_) * recLen_;
        // One write: the record and the end mark after it.
        std::uint8_t eof = 0x1A;
        iovec iov[2] = {{const_cast<std::uint8_t*>(raw), recLen_}, {&eof, 1}};
        ssize_t w;
        do
            w = fileIo().pwritev(fd_, iov, 2, at);
        while (w < 0 && errno == EINTR);
        if (w < 0) {
            rc = kErrIo;
        } else if (std::size_t(w) < recLen_ + 1u) {
            // A short write is rare: finish it from a copy.
            std::vector<std::uint8_t> buf(raw, raw + recLen_);
            buf.push_back(0x1A);
            if (!writeAll(fd_, buf.data() + w, buf.size() - std::size_t(w), at + w))
                rc = kErrIo;
        }
        unsynced_ = unjournaled_ = true;
        // A refused record (a full disk) leaves nothing behind: readers
        // would count its bytes as a record the header does not.
        if (rc != 0 && w != 0) {
            const int saved = errno;
            if (fileIo().ftruncate(fd_, at) == 0)
                writeAll(fd_, &eof, 1, at);
            errno = saved;
        }
    }
    if (rc == 0) {
        ++count_;
        recno = count_;
        rc = mapAtLeast(std::size_t(hdrLen_) + std::size_t(count_) * recLen_);
        headerDirty_ = true;
        // Other users of a shared table read the count from the header.
        if (rc == 0 && shared_)
            rc = writeHeader();
        for (Index* i : indexes_)
            i->added(std::uint32_t(recno));
    }
    lockWrite(false);
    return rc;
}

int Table::write(std::int32_t n, std::size_t offset, std::size_t length, const void* bytes)
{
    if (!batches_.empty())
        return writeDeferred(n, offset, length, bytes);
    // Shared users take turns: the journal holds one write, the last one.
    if (lockWrite(true) != 0)
        return gone_ ? kErrStale : kErrIo;
    refresh();
    const int rc = replaced_ ? kErrStale : writeLocked(n, offset, length, bytes);
    lockWrite(false);
    return rc;
}

int Table::writeLocked(std::int32_t n, std::size_t offset, std::size_t length, const void* bytes)
{
    dropWalk();
    if (n < 1 || n > count_ || offset > recLen_ || length > recLen_ - offset)
        return n < 1 || n > count_ ? kErrNoRecord : kErrArgument;
    if (length == 0)
        return 0;
    if (bumpChanges(true) != 0)
        return kErrIo;
    const off_t at = off_t(hdrLen_) + off_t(n - 1) * recLen_ + off_t(offset);
    // The journal entry is on disk before the record is touched: a write torn
    // by a kill or a power cut is finished at the next open.
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    const JournalWrite w{at, std::vector<std::uint8_t>(p, p + length)};
    if (journal(&w, 1) != 0)
        return kErrIo;
    for (Index* i : indexes_)
        i->changing(std::uint32_t(n), offset, length);
    const bool ok = writeAll(fd_, bytes, length, at);
    // Durable through its journal entry: a flush need not sync the table.
    unsynced_ = true;
    for (Index* i : indexes_)
        i->changed(std::uint32_t(n), offset, length);
    return ok ? retireLongJournal() : kErrIo;
}

int Table::writeDeferred(std::int32_t n, std::size_t offset, std::size_t length, const void* bytes)
{
    dropWalk();
    // The record's image comes from the file.
    if (const int rc = writeGathered(); rc != 0)
        return rc;
    if (lockWrite(true) != 0)
        return gone_ ? kErrStale : kErrIo;
    refresh();
    int rc = replaced_                                  ? kErrStale
        : n < 1 || n > count_                           ? kErrNoRecord
        : offset > recLen_ || length > recLen_ - offset ? kErrArgument
                                                        : 0;
    const std::uint8_t* was = rc == 0 ? mapped(n) : nullptr;
    if (rc == 0 && !was)
        rc = kErrIo;
    if (rc == 0 && length > 0 && bumpChanges(true) != 0)
        rc = kErrIo;
    if (rc == 0 && length > 0) {
        for (Index* i : indexes_)
            i->changing(std::uint32_t(n), offset, length);
        auto& image = overlay_[n];
        if (image.empty())
            image.assign(was, was + recLen_);
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        std::memcpy(image.data() + offset, p, length);
        deferred_.push_back(
            {off_t(hdrLen_) + off_t(n - 1) * recLen_ + off_t(offset), std::vector<std::uint8_t>(p, p + length)});
        deferredBytes_ += kEntryHead + length;
        for (Index* i : indexes_)
            i->changed(std::uint32_t(n), offset, length);
    }
    lockWrite(false);
    // A long batch goes out in parts: the journal stays short enough to be
    // redone whole at an open.
    if (rc == 0 && deferredBytes_ > std::size_t(kJournalLimit) / 2)
        rc = commitBatch();
    return rc;
}

int Table::writeGathered()
{
    dropWalk();
    if (gathered_.empty())
        return 0;
    const off_t at = off_t(hdrLen_) + off_t(filed_) * recLen_;
    std::uint8_t eof = 0x1A;
    iovec iov[2] = {{gathered_.data(), gathered_.size()}, {&eof, 1}};
    const std::size_t total = gathered_.size() + 1;
    std::size_t done = 0;
    int rc = 0;
    while (done < total) {
        // Past a short write, what is left of the two pieces.
        iovec left[2];
        int n = 0;
        if (done < gathered_.size())
            left[n++] = {gathered_.data() + done, gathered_.size() - done};
        left[n++] = {&eof, 1};
        const ssize_t w = fileIo().pwritev(fd_, done == 0 ? iov : left, n, at + off_t(done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            rc = kErrIo;
            break;
        }
        done += std::size_t(w);
    }
    unsynced_ = unjournaled_ = true;
    if (rc != 0) {
        // The gathered records are dropped whole: the file ends where it
        // did, with its end mark, and the indexes forget them.
        const int saved = errno;
        if (fileIo().ftruncate(fd_, at) == 0)
            writeAll(fd_, &eof, 1, at);
        errno = saved;
        count_ = filed_;
        gathered_.clear();
        notifyRenumbered();
        return rc;
    }
    gathered_.clear();
    return mapAtLeast(std::size_t(hdrLen_) + std::size_t(count_) * recLen_);
}

int Table::commitBatch()
{
    dropWalk();
    if (const int rc = writeGathered(); rc != 0)
        return rc;
    if (deferred_.empty())
        return 0;
    if (lockWrite(true) != 0)
        return gone_ ? kErrStale : kErrIo;
    if (deferred_.empty()) {
        // They named records by numbers the replaced table had.
        lockWrite(false);
        return kErrStale;
    }
    // As single writes do, journal first, then the records: only the one
    // sync of the journal stands between.
    int rc = journal(deferred_.data(), deferred_.size());
    if (rc == 0) {
        for (const auto& w : deferred_)
            if (!writeAll(fd_, w.bytes.data(), w.bytes.size(), w.at))
                rc = kErrIo;
        unsynced_ = true;
        // Durable through the journal whatever reached the table: the
        // records read from the table again.
        deferred_.clear();
        deferredBytes_ = 0;
        overlay_.clear();
    }
    if (rc == 0)
        rc = retireLongJournal();
    lockWrite(false);
    return rc;
}

int Table::retireLongJournal()
{
    // Once the table is synced the entries are not needed: the journal
    // stays a few MB however long a session or a batch runs.
    if (jfd_ < 0 || jend_ <= kJournalLimit)
        return 0;
    if (fileIo().fdatasync(fd_) != 0)
        return kErrIo;
    unsynced_ = unjournaled_ = false;
    retireJournal(true);
    return 0;
}

int Table::endBatch(std::int32_t owner)
{
    auto it = batches_.find(owner);
    if (it == batches_.end())
        return kErrArgument;
    if (--it->second == 0)
        batches_.erase(it);
    return commitBatch();
}

int Table::endBatches(std::int32_t owner)
{
    if (batches_.erase(owner) == 0)
        return 0;
    return commitBatch();
}

int Table::openJournal()
{
    FileIo& io = fileIo();
    const std::string jp = path_ + "-j";
    if (jfd_ < 0) {
        jfd_ = io.open(jp.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (jfd_ < 0)
            return kErrIo;
        jend_ = 0;
        jnamed_ = false;
    }
    if (!jnamed_) {
        // A journal file made now must still be found after a power cut.
        if (io.syncFolderOf(jp.c_str()) != 0)
            return kErrIo;
        jnamed_ = true;
    }
    return 0;
}

int Table::journal(const JournalWrite* writes, std::size_t count)
{
    FileIo& io = fileIo();
    if (openJournal() != 0)
        return kErrIo;
    off_t end = jend_;
    std::uint32_t epoch = jepoch_;
    if (shared_) {
        // Another shared user's open may have redone the journal and given
        // the table a new id: entries name the id the header has now.
        std::uint8_t h[32];
        if (!readAll(fd_, h, sizeof h, 0))
            return kErrIo;
        id_ = idOf(h);
        // Shared users add to the same journal, each at its real end.
        struct stat st { };
        if (::fstat(jfd_, &st) != 0)
            return kErrIo;
        end = st.st_size;
        std::uint8_t e[4];
        if (end >= off_t(kEntryHead) && readAll(jfd_, e, 4, 12))
            epoch = get32(e);
        else
            end = 0;
    }
    if (end == 0) {
        // Entries left from before the last retirement carry another epoch.
        do
            epoch = std::uint32_t(randomId());
        while (epoch == 0 || epoch == jepoch_);
    }
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i)
        size += kEntryHead + writes[i].bytes.size();
    std::vector<std::uint8_t> j(size);
    std::uint8_t* e = j.data();
    for (std::size_t i = 0; i < count; ++i) {
        const off_t at = writes[i].at;
        const std::size_t length = writes[i].bytes.size();
        put32(&e[0], kJournalMagic);
        put32(&e[4], std::uint32_t(id_));
        put32(&e[8], std::uint32_t(id_ >> 32));
        put32(&e[12], epoch);
        put32(&e[16], std::uint32_t(std::uint64_t(at)));
        put32(&e[20], std::uint32_t(std::uint64_t(at) >> 32));
        // The last entry of a group (one sync) says so: a group whole after
        // a damaged one shows damage, not a cut.
        put32(&e[24], std::uint32_t(length) | (i + 1 == count ? kGroupEnd : 0));
        std::memcpy(&e[kEntryHead], writes[i].bytes.data(), length);
        put32(&e[28], fnv1a(&e[kEntryHead], length, fnv1a(&e[0], 28)));
        e += kEntryHead + length;
    }
    if (!writeAll(jfd_, j.data(), j.size(), end))
        return kErrIo;
    if (!journalSyncSkipped() && io.fdatasync(jfd_) != 0)
        return kErrIo;
    jend_ = end + off_t(j.size());
    jepoch_ = epoch;
    return 0;
}

void Table::retireJournal(bool durably)
{
    if (jfd_ < 0 || (jend_ == 0 && !shared_))
        return;
    fileIo().ftruncate(jfd_, 0);
    if (durably)
        fileIo().fdatasync(jfd_);
    jend_ = 0;
}

int Table::replayJournal(std::uint64_t fileSize, const Progress& progress)
{
    dropWalk();
    const std::string jp = path_ + "-j";
    int fd = ::open(jp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : kErrJournal;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return kErrJournal;
    const std::uint64_t size = std::uint64_t(st.st_size);
    // The journal is read in order through a window, whatever its size.
    std::vector<std::uint8_t> buf;
    std::uint64_t bufAt = 0;
    bool readFailed = false;
    auto view = [&](std::uint64_t at, std::size_t n) -> const std::uint8_t* {
        if (at + n > size)
            return nullptr;
        if (at >= bufAt && at + n <= bufAt + buf.size())
            return &buf[at - bufAt];
        const std::size_t len = std::size_t(std::min<std::uint64_t>(std::max<std::size_t>(n, 8u << 20), size - at));
        buf.resize(len);
        bufAt = at;
        if (!readAll(fd, buf.data(), len, off_t(at))) {
            readFailed = true;
            buf.clear();
            return nullptr;
        }
        return buf.data();
    };
    // A whole entry at at (of epoch, unless any); its length, 0 if none.
    auto entryAt = [&](std::uint64_t at, bool anyEpoch, std::uint32_t epoch, bool& groupEnd) -> std::uint32_t {
        const std::uint8_t* e = view(at, kEntryHead);
        if (!e || get32(e) != kJournalMagic || (!anyEpoch && get32(e + 12) != epoch))
            return 0;
        const std::uint32_t word = get32(e + 24), len = word & ~kGroupEnd;
        if (len == 0 || len > 0xFFFF || !(e = view(at, kEntryHead + len)) ||
            fnv1a(e + kEntryHead, len, fnv1a(e, 28)) != get32(e + 28))
            return 0;
        groupEnd = (word & kGroupEnd) != 0;
        return len;
    };
    // The entries of one epoch from the start, in order, while whole; only
    // those that name this table are redone. A first pass finds where they
    // end, the second redoes them.
    int rc = 0;
    bool matched = false;
    std::uint32_t epoch = 0;
    std::uint64_t end = 0;
    // Entries land in pages kept here and written out a few MB at a time:
    // a long journal of small writes costs few calls.
    constexpr std::uint64_t kPage = 4096;
    std::map<std::uint64_t, std::vector<std::uint8_t>> pages;
    auto writePages = [&] {
        for (const auto& [page, bytes] : pages) {
            const std::uint64_t at = page * kPage;
            if (rc == 0 && !writeAll(fd_, bytes.data(), std::size_t(std::min(kPage, fileSize - at)), off_t(at)))
                rc = kErrIo;
        }
        pages.clear();
    };
    auto redoEntry = [&](std::uint64_t at, const std::uint8_t* src, std::size_t len) {
        while (len > 0 && rc == 0) {
            const std::uint64_t page = at / kPage, off = at % kPage;
            const std::size_t n = std::size_t(std::min<std::uint64_t>(len, kPage - off));
            auto& bytes = pages[page];
            if (bytes.empty()) {
                bytes.resize(kPage);
                if (!readAll(fd_, bytes.data(), std::size_t(std::min(kPage, fileSize - page * kPage)),
                             off_t(page * kPage)))
                    rc = kErrIo;
            }
            std::memcpy(bytes.data() + off, src, n);
            at += n;
            src += n;
            len -= n;
        }
        if (pages.size() >= 2048)
            writePages();
    };
    auto walk = [&](bool redo) {
        std::uint64_t p = 0;
        int shown = -1;
        while (rc == 0 && (!redo || p < end)) {
            bool groupEnd = false;
            const std::uint32_t len = entryAt(p, p == 0, epoch, groupEnd);
            if (len == 0)
                break;
            const std::uint8_t* e = view(p, kEntryHead + len);
            epoch = get32(e + 12);
            const std::uint64_t id = get32(e + 4) | std::uint64_t(get32(e + 8)) << 32;
            if (id == 0 || id != id_)
                break;
            matched = true;
            const std::uint64_t at = get32(e + 16) | std::uint64_t(get32(e + 20)) << 32;
            if (redo && at >= hdrLen_ && at + len <= fileSize)
                redoEntry(at, e + kEntryHead, len);
            p += kEntryHead + len;
            if (redo && progress && size > (32u << 20) && int(p * 20 / size) != shown) {
                shown = int(p * 20 / size);
                progress(shown * 5);
            }
        }
        return p;
    };
    end = walk(false);
    if (readFailed)
        return kErrJournal;
    // Where the entries stop, a cut may have torn the last group (any of
    // its sectors, its end entry too, may be there or not). A group end of
    // this table after that point followed by a whole group of it means the
    // middle is damaged, as groups reach the disk one after the other: the
    // open fails and the journal stays as it is, for a look at it.
    auto idAt = [&](std::uint64_t at) {
        const std::uint8_t* e = view(at, kEntryHead);
        return e ? get32(e + 4) | std::uint64_t(get32(e + 8)) << 32 : 0;
    };
    auto wholeGroupAt = [&](std::uint64_t at, std::uint32_t of) {
        for (;;) {
            bool last = false;
            const std::uint32_t len = entryAt(at, false, of, last);
            if (len == 0 || idAt(at) != id_)
                return false;
            if (last)
                return true;
            at += kEntryHead + len;
        }
    };
    for (std::uint64_t q = end + 1; q + kEntryHead <= size;) {
        const std::uint8_t* w = view(q, kEntryHead);
        if (!w)
            return readFailed ? kErrJournal : 0;
        const std::size_t avail = std::size_t(bufAt + buf.size() - q);
        const void* hit = ::memmem(w, avail, "NXJ2", 4);
        if (!hit) {
            q = bufAt + buf.size() - 3;
            continue;
        }
        q = bufAt + std::uint64_t(static_cast<const std::uint8_t*>(hit) - buf.data());
        bool groupEnd = false;
        if (const std::uint32_t len = entryAt(q, !matched, epoch, groupEnd); len != 0 && groupEnd && idAt(q) == id_) {
            const std::uint32_t of = get32(view(q, kEntryHead) + 12);
            if (wholeGroupAt(q + kEntryHead + len, of))
                return kErrJournal;
        }
        if (readFailed)
            return kErrJournal;
        ++q;
    }
    if (matched) {
        walk(true);
        writePages();
        if (readFailed)
            return kErrJournal;
    }
    if (matched && rc == 0) {
        // The entries are in the table now; with a new id they never will be
        // redone again, whatever part of the journal a cut brings back. The
        // records reach the disk first: a cut before the new id does leaves
        // the old one, and the journal is redone again.
        if (fileIo().fdatasync(fd_) != 0) {
            rc = kErrIo;
        } else {
            id_ = randomId();
            if (writeHeader() != 0 || fileIo().fdatasync(fd_) != 0)
                rc = kErrIo;
        }
        unsynced_ = unjournaled_ = rc != 0;
    }
    // Whatever it held is now in the table, or was never ours; a replay that
    // failed keeps it for the next open.
    if (rc != 0)
        return rc;
    jfd_ = fileIo().open(jp.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (jfd_ >= 0) {
        jnamed_ = true;
        jend_ = 0;
        fileIo().ftruncate(jfd_, 0);
    }
    return rc;
}

int Table::truncate(std::int32_t n)
{
    if (n < 0 || n > count_)
        return kErrArgument;
    // In shared use records other users appended meanwhile go too: a table
    // emptied is emptied.
    return rewrite([n](const Table& t, std::vector<std::int32_t>& keep) {
        for (std::int32_t k = 1; k <= std::min(n, t.count()); ++k)
            keep.push_back(k);
        return 0;
    });
}

int Table::pack()
{
    return rewrite([](const Table& t, std::vector<std::int32_t>& keep) {
        for (std::int32_t k = 1; k <= t.count(); ++k)
            if (t.record(k)[0] != '*')
                keep.push_back(k);
        return 0;
    });
}

int Table::rewrite(const RewritePlan& plan, const RewritePatch* patch)
{
    dropWalk();
    // A batch's writes go in first, to the records they were made to.
    if (commitBatch() != 0)
        return kErrIo;
    if (gone_)
        return kErrStale;
    if (lockWrite(true) != 0)
        return kErrIo;
    // Every record any user wrote is taken in while nobody can write.
    refresh();
    catchUp();
    std::vector<std::int32_t> keep;
    int rc = plan(*this, keep);
    if (rc != 0) {
        lockWrite(false);
        return rc;
    }
    FileIo& io = fileIo();
    // The new table is written beside and renamed over the old one: a cut
    // leaves the one or the other, never records of both (cut short in
    // place, a record's block could reach the disk without the new size).
    const std::string tmp = path_ + ".pk";
    int nfd = io.open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    rc = nfd < 0 ? kErrOpen : 0;
    const std::int32_t kept = std::int32_t(keep.size());
    const std::uint64_t newId = randomId();
    if (rc == 0) {
        std::vector<std::uint8_t> head(hdrLen_);
        rc = readAll(fd_, head.data(), hdrLen_, 0) ? 0 : kErrIo;
        // Runs of records in order come in one read each, about a MiB of
        // records goes out in one write.
        const std::size_t room = std::max<std::size_t>(1, (1u << 20) / recLen_);
        std::vector<std::uint8_t> buf(room * recLen_ + 1);
        std::size_t filled = 0;
        off_t at = hdrLen_;
        for (std::size_t i = 0; rc == 0 && i < keep.size();) {
            std::size_t run = 1;
            while (i + run < keep.size() && filled + run < room && keep[i + run] == keep[i] + std::int32_t(run))
                ++run;
            std::uint8_t* to = buf.data() + filled * recLen_;
            if (readColumn(keep[i], std::int32_t(run), 0, recLen_, to) != std::int32_t(run)) {
                rc = kErrIo;
                break;
            }
            if (patch)
                for (std::size_t k = 0; k < run; ++k)
                    patch->apply(keep[i + k], to + k * recLen_);
            filled += run;
            i += run;
            if (filled == room || i == keep.size()) {
                if (i == keep.size())
                    buf[filled * recLen_] = 0x1A;
                if (!writeAll(nfd, buf.data(), filled * recLen_ + (i == keep.size()), at))
                    rc = kErrIo;
                at += off_t(filled * recLen_);
                filled = 0;
            }
        }
        if (keep.empty() && rc == 0 && !writeAll(nfd, "\x1A", 1, at))
            rc = kErrIo;
        if (rc == 0) {
            today(date_);
            head[0] = version_;
            std::memcpy(&head[1], date_, 3);
            put32(&head[4], std::uint32_t(kept));
            // A new table: its own id; saved indexes no longer fit it.
            head[kHeaderMarkAt] = 1;
            putId(head.data(), newId);
            put32(&head[kHeaderChangesAt], changes_ + 1);
            if (!writeAll(nfd, head.data(), head.size(), 0))
                rc = kErrIo;
        }
        // Whoever opens the new file waits until the old journal is retired.
        if (rc == 0 &&
            (::flock(nfd, (shared_ ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 || (shared_ && lockByte(nfd, true) != 0)))
            rc = kErrLocked;
        if (rc == 0 && !durableRename(nfd, tmp.c_str(), path_.c_str()))
            rc = kErrIo;
    }
    if (rc != 0) {
        if (nfd >= 0)
            io.close(nfd);
        io.unlink(tmp.c_str());
        lockWrite(false);
        return rc;
    }
    // The old entries name the old id; the next write starts a new journal.
    retireJournal(false);
    lockWrite(false);
    releaseMap();
    io.close(fd_);
    fd_ = nfd;
    if (shared_)
        lockByte(fd_, false);
    struct stat st { };
    if (::fstat(fd_, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
    count_ = kept;
    ++changes_;
    seen_ = changes_;
    ++generation_;
    bumped_ = true;
    id_ = newId;
    mark_ = marked_ = true;
    unsynced_ = unjournaled_ = false;
    headerDirty_ = false;
    if (patch) {
        ++generation_;
        for (Index* i : indexes_)
            i->rewritten(patch->offset, patch->length);
    } else {
        notifyRenumbered();
    }
    return mapAtLeast(std::size_t(hdrLen_) + std::size_t(count_) * recLen_);
}

int Table::sortByStamp(std::int32_t a, std::int32_t b, long long (*minutes)(const std::uint8_t* stamp))
{
    if (recLen_ < 27)
        return kErrBadFile;
    return rewrite([&](const Table& t, std::vector<std::int32_t>& keep) {
        if (a < 1 || b > t.count() || a >= b)
            return 1;
        std::vector<std::pair<long long, std::int32_t>> order;
        order.reserve(std::size_t(b - a + 1));
        for (std::int32_t n = a; n <= b; ++n)
            order.emplace_back(minutes(t.record(n) + 21), n);
        std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        bool moved = false;
        for (std::size_t i = 0; i < order.size(); ++i)
            moved |= order[i].second != a + std::int32_t(i);
        if (!moved)
            return 1;
        keep.reserve(std::size_t(t.count()));
        for (std::int32_t n = 1; n < a; ++n)
            keep.push_back(n);
        for (const auto& o : order)
            keep.push_back(o.second);
        for (std::int32_t n = b + 1; n <= t.count(); ++n)
            keep.push_back(n);
        return 0;
    });
}

void Table::notifyRenumbered()
{
    ++generation_;
    for (Index* i : indexes_)
        i->invalidate();
}

int Table::flush()
{
    int rc = commitBatch();
    if (lockWrite(true) != 0)
        return kErrIo;
    if (headerDirty_ && writeHeader() != 0)
        rc = kErrIo;
    // In-place writes are durable through their journal entries; appends,
    // the count and repairs through this sync.
    const bool sync = unjournaled_ || (jfd_ >= 0 && jend_ > kJournalLimit && unsynced_);
    if (rc == 0 && sync) {
        if (fileIo().fdatasync(fd_) != 0)
            rc = kErrIo;
        else
            unsynced_ = unjournaled_ = false;
    }
    // The journal keeps the session's entries: cutting it short without a
    // sync could leave the start of it, whose replay would bring older
    // versions back. Only a long one is emptied, with its own sync, once the
    // records it holds are on disk (shared users' too: they write under the
    // lock, and the sync covers the whole file).
    if (rc == 0 && jfd_ >= 0 && jend_ > kJournalLimit && !unsynced_)
        retireJournal(true);
    lockWrite(false);
    return rc;
}

void Table::attach(Index* index) { indexes_.push_back(index); }
void Table::detach(Index* index)
{
    indexes_.erase(std::remove(indexes_.begin(), indexes_.end(), index), indexes_.end());
}

} // namespace nubrix::engine

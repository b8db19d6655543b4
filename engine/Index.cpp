#include "engine/Index.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "engine/FileIo.h"
#include "engine/Nubrix50.h"
#include "engine/Table.h"

namespace nubrix::engine {

namespace {

constexpr std::uint32_t kIndexMagic = 0x4A584E42u;   // the bytes "BNXJ"
constexpr std::size_t kStampTail = 12;               // id (two halves), rewrites
// In shared use every save closes the log and opens it again: a file that
// misses no more than this many appended records is kept, and the next open
// puts them in (writing the whole file took most of each save).
constexpr std::uint32_t kAppendsLeftOut = 64;

std::uint32_t get32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint32_t checksum(const std::uint32_t* v, std::size_t n)
{
    std::uint32_t h = 0x811C9DC5u;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ v[i]) * 0x9E3779B1u + 0x7F4A7C15u;
    return h;
}

// Key order, then record number; Words of the key's words compared.
template <int Words>
struct ItemLess {
    bool operator()(const KeyItem& a, const KeyItem& b) const
    {
        for (int i = 0; i < Words; ++i)
            if (a.w[i] != b.w[i])
                return a.w[i] < b.w[i];
        return a.r < b.r;
    }
};

// Sorts items by key, then record number, for keys of kl bytes.
void sortItems(KeyItem* first, KeyItem* last, std::size_t kl)
{
    switch ((kl + 7) / 8) {
    case 1: std::sort(first, last, ItemLess<1>()); break;
    case 2: std::sort(first, last, ItemLess<2>()); break;
    case 3: std::sort(first, last, ItemLess<3>()); break;
    default: std::sort(first, last, ItemLess<4>()); break;
    }
}

bool lessThan(const KeyItem& a, const KeyItem& b, std::size_t kl)
{
    for (std::size_t i = 0; i < (kl + 7) / 8; ++i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i];
    return a.r < b.r;
}

} // namespace

KeyDef keyForKind(int kind)
{
    KeyDef k;
    auto set = [&](std::initializer_list<KeyDef::Seg> segs) {
        for (auto s : segs) {
            k.seg[k.nseg++] = s;
            k.len += s.len;
        }
    };
    switch (kind) {
    case 16: set({{1, 26}}); break;            // callsign, then the stamp
    case 17: set({{27, 6}, {21, 6}}); break;   // area code, then the stamp
    case 21: set({{33, 6}, {21, 6}}); break;   // grid locator, then the stamp
    case 34: set({{1, 6}}); break;             // master code
    case 35:
    case 41: set({{41, 1}, {1, 6}}); break;   // class character and code
    case 36: set({{41, 4}, {1, 6}}); break;   // flag and code
    default: break;
    }
    return k;
}

IndexStamp stampOf(const Table& t)
{
    return {std::uint32_t(t.count()), t.changes(), t.recordLength(), t.id(), t.rewrites()};
}

namespace {

// The part of an index file before its entries: 0 when it fits the table;
// entries gets the size the entries will have (not their values).
int checkIndexHead(const std::uint8_t* d, std::size_t have, std::size_t size, int kind, const IndexStamp& table,
                   bool appended, std::uint32_t& entries)
{
    if (have < 32 || size < 32 + kStampTail || get32(d) != kIndexMagic || get32(d + 4) != std::uint32_t(kind))
        return kErrBadFile;
    const std::uint32_t n = get32(d + 16);
    const std::uint32_t pathLen = get32(d + 28);
    const std::size_t head = 32u + pathLen + kStampTail;
    if (pathLen > 4096 || size < head || have < head || n > (size - head) / 4 || size != head + std::size_t(n) * 4u)
        return kErrBadFile;
    const std::uint8_t* tail = d + 32 + pathLen;
    const std::uint32_t count = get32(d + 8);
    const std::uint64_t id = get32(tail) | std::uint64_t(get32(tail + 4)) << 32;
    if (n != count)
        return kErrBadFile;
    // The same table (its id) with no in-place write since (their count):
    // as it was, or with records appended.
    const bool same = count == table.count && get32(d + 12) == table.changes;
    const bool grown = appended && count < table.count;
    if (get32(d + 20) != table.recLen || id != table.id || get32(tail + 8) != table.rewrites || !(same || grown))
        return kErrStale;
    entries = n;
    return 0;
}

// Entry arrays of indexes that went away, kept for the next load: a log
// opened again (shared use does it at every save) reads its index files into
// memory the process already has; fresh pages cost more than the read.
struct EntryPool {
    static constexpr std::size_t kKept = 4;
    static constexpr std::size_t kSmallest = 16384;
    std::mutex mutex;
    std::vector<std::vector<std::uint32_t>> kept;
};

EntryPool& entryPool()
{
    static EntryPool* pool = new EntryPool;   // never destroyed: indexes may outlive statics
    return *pool;
}

// n entries, from the smallest kept array that holds them.
std::vector<std::uint32_t> takeEntries(std::size_t n)
{
    std::vector<std::uint32_t> v;
    if (n >= EntryPool::kSmallest) {
        EntryPool& p = entryPool();
        std::lock_guard<std::mutex> lock(p.mutex);
        auto best = p.kept.end();
        for (auto it = p.kept.begin(); it != p.kept.end(); ++it)
            if (it->capacity() >= n && (best == p.kept.end() || it->capacity() < best->capacity()))
                best = it;
        if (best != p.kept.end()) {
            v = std::move(*best);
            p.kept.erase(best);
        }
    }
    v.resize(n);
    return v;
}

void keepEntries(std::vector<std::uint32_t>&& v)
{
    if (v.capacity() < EntryPool::kSmallest)
        return;
    v.clear();
    EntryPool& p = entryPool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.kept.push_back(std::move(v));
    if (p.kept.size() > EntryPool::kKept)
        p.kept.erase(std::min_element(p.kept.begin(), p.kept.end(),
                                      [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); }));
}

int checkIndexEntries(const std::uint8_t* d, const std::vector<std::uint32_t>& entries)
{
    if (checksum(entries.data(), entries.size()) != get32(d + 24))
        return kErrBadFile;
    const std::uint32_t count = get32(d + 8);
    for (std::uint32_t r : entries)
        if (r < 1 || r > count)
            return kErrBadFile;
    return 0;
}

} // namespace

int parseIndexFile(const std::uint8_t* d, std::size_t size, int kind, const IndexStamp& table, bool appended,
                   std::vector<std::uint32_t>& entries)
{
    std::uint32_t n = 0;
    if (const int rc = checkIndexHead(d, size, size, kind, table, appended, n); rc != 0)
        return rc;
    entries.resize(n);
    if (n)
        std::memcpy(entries.data(), d + size - std::size_t(n) * 4, std::size_t(n) * 4);
    return checkIndexEntries(d, entries);
}

void PendingItems::grow()
{
    const std::size_t bytes = capacity_ * sizeof(KeyItem);
    const std::size_t want = std::max<std::size_t>(64u << 10, bytes * 2);
    void* p = items_ ? ::mremap(items_, bytes, want, MREMAP_MAYMOVE)
                     : ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    items_ = static_cast<KeyItem*>(p);
    capacity_ = want / sizeof(KeyItem);
}

void PendingItems::release()
{
    if (items_)
        ::munmap(items_, capacity_ * sizeof(KeyItem));
    items_ = nullptr;
    size_ = capacity_ = 0;
}

Index::Index(std::shared_ptr<Table> table, int kind, std::string path, bool maintained)
    : table_(std::move(table)), kind_(kind), key_(keyForKind(kind)), path_(std::move(path)), maintained_(maintained)
{
    if (maintained_)
        table_->attach(this);
    builtGen_ = table_->generation();
}

Index::~Index()
{
    if (maintained_) {
        // Gone without its file written: the file on disk may not fit.
        if (dirty_ && !path_.empty())
            table_->indexUnsaved();
        table_->detach(this);
    }
    keepEntries(std::move(order_));
}

bool Index::stale() const { return !maintained_ && builtGen_ != table_->generation(); }

void Index::keyOf(std::uint32_t recno, std::uint8_t* out) const
{
    const std::uint8_t* r = table_->record(recno);
    std::size_t at = 0;
    for (int i = 0; i < key_.nseg; ++i) {
        const auto& s = key_.seg[i];
        if (r && s.off + s.len <= table_->recordLength())
            std::memcpy(out + at, r + s.off, s.len);
        else
            std::memset(out + at, 0, s.len);
        at += s.len;
    }
}

void Index::itemOf(std::uint32_t recno, KeyItem& item) const
{
    std::uint8_t k[sizeof item.w] = {};
    const std::uint8_t* r = table_->record(recno);
    const std::size_t recLen = table_->recordLength();
    std::size_t at = 0;
    for (int i = 0; i < key_.nseg; ++i) {
        const auto& s = key_.seg[i];
        if (r && s.off + s.len <= recLen)
            std::memcpy(k + at, r + s.off, s.len);
        at += s.len;
    }
    for (std::size_t i = 0; i < (at + 7) / 8; ++i) {
        std::uint64_t v;
        std::memcpy(&v, k + 8 * i, 8);
        item.w[i] = __builtin_bswap64(v);
    }
    item.r = recno;
}

bool Index::less(std::uint32_t a, std::uint32_t b) const
{
    std::uint8_t ka[kMaxKey], kb[kMaxKey];
    keyOf(a, ka);
    keyOf(b, kb);
    const int c = std::memcmp(ka, kb, std::size_t(key_.len));
    return c < 0 || (c == 0 && a < b);
}

bool Index::touchesKey(std::size_t off, std::size_t len) const
{
    for (int i = 0; i < key_.nseg; ++i)
        if (off < std::size_t(key_.seg[i].off) + key_.seg[i].len && key_.seg[i].off < off + len)
            return true;
    return false;
}

void Index::rebuild()
{
    const std::size_t n = std::size_t(std::max(table_->count(), 0));
    const std::size_t kl = std::size_t(key_.len);
    // Filled below: no need to clear a million items first.
    std::unique_ptr<KeyItem[]> items(new KeyItem[n]);
    for (std::size_t i = 0; i < n; ++i)
        itemOf(std::uint32_t(i + 1), items[i]);
    sortItems(items.get(), items.get() + n, kl);
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order_[i] = items[i].r;
    pending_.clear();
    needRebuild_ = false;
    dirty_ = true;
    churn_ = 0;
    builtGen_ = table_->generation();
}

void Index::settle()
{
    if (needRebuild_) {
        rebuild();
        return;
    }
    if (pending_.empty())
        return;
    // A few entries (QSOs saved one by one) go in by binary search: a merge
    // reads the key of every record, which on a big log is far slower.
    if (pending_.size() <= 1 + order_.size() / 4096) {
        auto cmp = [this](std::uint32_t a, std::uint32_t b) { return less(a, b); };
        for (const KeyItem& p : pending_)
            order_.insert(std::upper_bound(order_.begin(), order_.end(), p.r, cmp), p.r);
    } else {
        // The new entries sorted by the keys they came with; the old
        // entries stream by.
        const std::size_t kl = std::size_t(key_.len);
        const std::size_t na = pending_.size();
        const KeyItem* add = pending_.begin();
        sortItems(pending_.begin(), pending_.end(), kl);
        std::vector<std::uint32_t> merged;
        merged.reserve(order_.size() + na);
        std::size_t j = 0;
        KeyItem cur;
        for (std::uint32_t r : order_) {
            itemOf(r, cur);
            while (j < na && lessThan(add[j], cur, kl))
                merged.push_back(add[j++].r);
            merged.push_back(r);
        }
        for (; j < na; ++j)
            merged.push_back(add[j].r);
        order_.swap(merged);
    }
    pending_.clear();
    dirty_ = true;
}

const std::vector<std::uint32_t>& Index::entries()
{
    settle();
    return order_;
}

void Index::added(std::uint32_t recno)
{
    if (!needRebuild_) {
        itemOf(recno, pending_.add());
    }
    dirty_ = true;
}

void Index::changing(std::uint32_t recno, std::size_t off, std::size_t len)
{
    moving_ = false;
    if (needRebuild_ || !touchesKey(off, len))
        return;
    // Pending entries go in while every key in the order is still the one
    // it was sorted by.
    settle();
    // The old key, while it is still in the record: the entry moves only if
    // the key really changes (a rewrite of the whole record mostly keeps it).
    keyOf(recno, movingKey_);
    moving_ = true;
}

void Index::changed(std::uint32_t recno, std::size_t, std::size_t)
{
    dirty_ = true;
    if (!moving_ || needRebuild_)
        return;
    moving_ = false;
    std::uint8_t now[kMaxKey];
    keyOf(recno, now);
    const std::size_t kl = std::size_t(key_.len);
    if (std::memcmp(now, movingKey_, kl) == 0)
        return;
    if (++churn_ > 4096) {
        // Many keys moving at once (a bulk replace): sort again when next used.
        invalidate();
        return;
    }
    // Found by the old key among entries whose keys did not change.
    auto it = std::lower_bound(order_.begin(), order_.end(), recno, [&](std::uint32_t r, std::uint32_t want) {
        std::uint8_t k[kMaxKey];
        keyOf(r, k);
        const int c = r == want ? 0 : std::memcmp(k, movingKey_, kl);
        return c < 0 || (c == 0 && r < want);
    });
    if (it == order_.end() || *it != recno)
        it = std::find(order_.begin(), order_.end(), recno);
    if (it != order_.end())
        order_.erase(it);
    itemOf(recno, pending_.add());
}

void Index::invalidate()
{
    needRebuild_ = true;
    order_.clear();
    pending_.clear();
    dirty_ = true;
}

void Index::rewritten(std::size_t off, std::size_t len)
{
    if (!maintained_ || touchesKey(off, len))
        invalidate();
    else
        dirty_ = true;   // the same order, saved under the new table's stamp
}

std::size_t Index::lowerBound(const std::uint8_t* key, std::size_t len)
{
    const auto& v = entries();
    len = std::min(len, std::size_t(key_.len));
    return std::size_t(std::partition_point(v.begin(), v.end(), [&](std::uint32_t r) {
                           std::uint8_t k[kMaxKey];
                           keyOf(r, k);
                           return std::memcmp(k, key, len) < 0;
                       }) - v.begin());
}

std::size_t Index::upperBound(const std::uint8_t* key, std::size_t len)
{
    const auto& v = entries();
    len = std::min(len, std::size_t(key_.len));
    return std::size_t(std::partition_point(v.begin(), v.end(), [&](std::uint32_t r) {
                           std::uint8_t k[kMaxKey];
                           keyOf(r, k);
                           return std::memcmp(k, key, len) <= 0;
                       }) - v.begin());
}

bool Index::matches(std::size_t pos, const std::uint8_t* key, std::size_t len)
{
    const auto& v = entries();
    if (pos >= v.size())
        return false;
    len = std::min(len, std::size_t(key_.len));
    std::uint8_t k[kMaxKey];
    keyOf(v[pos], k);
    return std::memcmp(k, key, len) == 0;
}

long Index::positionOf(std::uint32_t recno)
{
    const auto& v = entries();
    auto it = std::lower_bound(v.begin(), v.end(), recno, [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });
    if (it != v.end() && *it == recno)
        return long(it - v.begin());
    // A record whose key changed behind our back: look for it the slow way.
    auto lin = std::find(v.begin(), v.end(), recno);
    return lin == v.end() ? -1 : long(lin - v.begin());
}

int Index::load()
{
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kErrOpen;
    struct stat st{};
    int rc = kErrBadFile;
    auto readAt = [fd](void* to, std::size_t n, off_t at) { return readFully(fd, to, n, at); };
    if (::fstat(fd, &st) == 0 && st.st_size >= 32 && st.st_size < (std::int64_t(1) << 33)) {
        // The head, then the entries straight into their vector: no copy of
        // the whole file in between (fresh pages cost more than the read).
        const std::size_t size = std::size_t(st.st_size);
        std::vector<std::uint8_t> head(std::min<std::size_t>(size, 32 + 4096 + kStampTail));
        std::uint32_t n = 0;
        if (readAt(head.data(), head.size(), 0) &&
            (rc = checkIndexHead(head.data(), head.size(), size, kind_, stampOf(*table_), maintained_, n)) == 0) {
            std::vector<std::uint32_t> e = takeEntries(n);
            rc = kErrBadFile;
            if (readAt(e.data(), std::size_t(n) * 4, off_t(size - std::size_t(n) * 4)))
                rc = checkIndexEntries(head.data(), e);
            if (rc != 0)
                keepEntries(std::move(e));
            if (rc == 0) {
                const auto covered = std::uint32_t(e.size());
                keepEntries(std::move(order_));
                order_ = std::move(e);
                pending_.clear();
                // Records appended since the file was saved go in by key.
                for (std::uint32_t r = covered + 1; r <= std::uint32_t(table_->count()); ++r)
                    itemOf(r, pending_.add());
                needRebuild_ = false;
                dirty_ = !pending_.empty();
                churn_ = 0;
                builtGen_ = table_->generation();
            }
        }
    }
    ::close(fd);
    return rc;
}

bool Index::fileMissesOnlyAppends() const
{
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    bool fits = false;
    if (::fstat(fd, &st) == 0 && st.st_size >= 32) {
        const std::size_t size = std::size_t(st.st_size);
        std::vector<std::uint8_t> head(std::min<std::size_t>(size, 32 + 4096 + kStampTail));
        const IndexStamp stamp = stampOf(*table_);
        std::uint32_t n = 0;
        fits = readFully(fd, head.data(), head.size(), 0) &&
            checkIndexHead(head.data(), head.size(), size, kind_, stamp, true, n) == 0 &&
            stamp.count - n <= kAppendsLeftOut;
    }
    ::close(fd);
    return fits;
}

int Index::save()
{
    if (!dirty_ || path_.empty())
        return 0;
    // Our order may miss another process's in-place changes: leave the file
    // stale. The records it covers are on disk before the stamp says so.
    if (maintained_ && table_->othersRewrote())
        return kErrStale;
    if (maintained_ && table_->shared() && fileMissesOnlyAppends()) {
        dirty_ = false;
        return 0;
    }
    if (table_->syncForIndex() != 0)
        return kErrIo;
    const auto& v = entries();
    std::vector<std::uint32_t> head(8);
    head[0] = kIndexMagic;
    head[1] = std::uint32_t(kind_);
    head[2] = std::uint32_t(table_->count());
    head[3] = table_->changes();
    head[4] = std::uint32_t(v.size());
    head[5] = table_->recordLength();
    head[6] = checksum(v.data(), v.size());
    const std::string& tp = table_->path();
    head[7] = std::uint32_t(tp.size());
    // Written beside and renamed: a reader sees the old file or the new one,
    // and after a power cut too.
    const std::string tmp = path_ + ".tmp";
    FileIo& io = fileIo();
    int fd = io.open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return kErrOpen;
    const std::uint64_t id = table_->id();
    const std::uint32_t tail[3] = {std::uint32_t(id), std::uint32_t(id >> 32), table_->rewrites()};
    const off_t entriesAt = off_t(32 + tp.size() + sizeof tail);
    const bool ok = writeFully(fd, head.data(), 32, 0) && writeFully(fd, tp.data(), tp.size(), 32) &&
                    writeFully(fd, tail, sizeof tail, off_t(32 + tp.size())) &&
                    writeFully(fd, v.data(), v.size() * 4, entriesAt) &&
                    durableRename(fd, tmp.c_str(), path_.c_str());
    io.close(fd);
    if (!ok) {
        io.unlink(tmp.c_str());
        return kErrIo;
    }
    dirty_ = false;
    return 0;
}

} // namespace nubrix::engine

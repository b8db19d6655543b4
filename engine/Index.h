#pragma once
// A sorted index of a table: the record numbers in key order (key bytes taken
// from the mapped records, ties broken by record number), saved as a file of
// 32-bit record numbers with the stamp of the table it was built from.
//
// File: "BNXJ", kind, stamp count, stamp changes, entries, record length,
// checksum, path length (u32 each), the table's path, the stamp's table id
// (two u32) and in-place write count, then the entries. A file whose stamp
// fits is used as it is; one of a table with the same id and write count
// but more records (only appends since) is used with the new records put
// in (a maintained index only); any other stamp, size, checksum or entry
// makes the file unusable.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nubrix::engine {

class Table;

struct KeyDef {
    struct Seg {
        std::uint16_t off;
        std::uint8_t len;
    };
    Seg seg[2]{};
    int nseg = 0;
    int len = 0;
};
inline constexpr int kMaxKey = 28;

// An entry with its key as big-endian words: integer compares give the
// keys' byte order without a call per compare.
struct KeyItem {
    std::uint64_t w[(kMaxKey + 7) / 8];
    std::uint32_t r;
};

// Key layout of an index kind; len 0 for kinds without one.
KeyDef keyForKind(int kind);

// Entries waiting to go into an index (an import's million): pages of
// their own, grown by moving the pages instead of copying them into new
// ones.
class PendingItems {
public:
    PendingItems() = default;
    ~PendingItems() { release(); }
    PendingItems(const PendingItems&) = delete;
    PendingItems& operator=(const PendingItems&) = delete;

    KeyItem& add()
    {
        if (size_ == capacity_)
            grow();
        return items_[size_++];
    }
    // A big buffer goes back.
    void clear()
    {
        size_ = 0;
        if (capacity_ * sizeof(KeyItem) > (4u << 20))
            release();
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    KeyItem* begin() { return items_; }
    KeyItem* end() { return items_ + size_; }

private:
    void grow();
    void release();
    KeyItem* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class Index {
public:
    // maintained: kept in step with every change of the table; otherwise
    // (the work index) it goes stale on the first change.
    Index(std::shared_ptr<Table> table, int kind, std::string path, bool maintained);
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    int kind() const { return kind_; }
    const KeyDef& key() const { return key_; }
    const std::string& path() const { return path_; }
    const std::shared_ptr<Table>& table() const { return table_; }
    bool stale() const;

    // From the file: 0 = loaded and fits the table.
    int load();
    // Writes the file when it differs from what is on disk.
    int save();
    void rebuild();

    // Entries in key order (pending changes applied first).
    const std::vector<std::uint32_t>& entries();
    std::size_t size() { return entries().size(); }
    std::uint32_t at(std::size_t pos) { return entries()[pos]; }
    // First position whose key prefix is >= / > key[0..len).
    std::size_t lowerBound(const std::uint8_t* key, std::size_t len);
    std::size_t upperBound(const std::uint8_t* key, std::size_t len);
    bool matches(std::size_t pos, const std::uint8_t* key, std::size_t len);
    // Position of recno, or -1.
    long positionOf(std::uint32_t recno);
    // Key bytes of recno (key().len of them).
    void keyOf(std::uint32_t recno, std::uint8_t* out) const;

    // Notifications from the table.
    void added(std::uint32_t recno);
    void changing(std::uint32_t recno, std::size_t off, std::size_t len);
    void changed(std::uint32_t recno, std::size_t off, std::size_t len);
    void invalidate();
    // The table was written anew, only bytes off .. off + len - 1 of some
    // records changed.
    void rewritten(std::size_t off, std::size_t len);

private:
    bool touchesKey(std::size_t off, std::size_t len) const;
    // The file on disk fits the table but for a few records appended since.
    bool fileMissesOnlyAppends() const;
    // recno and its key as the record holds it now.
    void itemOf(std::uint32_t recno, KeyItem& item) const;
    bool less(std::uint32_t a, std::uint32_t b) const;
    void settle();

    std::shared_ptr<Table> table_;
    int kind_;
    KeyDef key_;
    std::string path_;
    bool maintained_;
    std::uint64_t builtGen_ = 0;
    std::vector<std::uint32_t> order_;
    // Entries not yet in order_, their keys taken when they came: an
    // import's keys come from records still in the cache, not from the
    // file's pages read again at the end.
    PendingItems pending_;
    bool needRebuild_ = true;
    bool dirty_ = true;
    std::size_t churn_ = 0;
    bool moving_ = false;
    std::uint8_t movingKey_[kMaxKey] = {};   // the key of the record being rewritten, as it was
};

// What an index file records of the table it was built from.
struct IndexStamp {
    std::uint32_t count = 0;
    std::uint32_t changes = 0;
    std::uint32_t recLen = 0;
    std::uint64_t id = 0;
    std::uint32_t rewrites = 0;
};
IndexStamp stampOf(const Table& t);

// Checks an index file image against a table's stamp; used by load and the
// fuzz target. 0 = usable; entries gets the record numbers, which cover the
// first entries.size() records: fewer than the table's count when appends
// alone came after (only with appended allowed).
int parseIndexFile(const std::uint8_t* data, std::size_t size, int kind, const IndexStamp& table, bool appended,
                   std::vector<std::uint32_t>& entries);

} // namespace nubrix::engine

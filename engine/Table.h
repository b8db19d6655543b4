#pragma once
// A dBase III table file: mapped for reading, written through the file layer.
//
// Crash rules: an append is one write of the record and the end mark at the
// end of the file; the header count may lag behind and is repaired from the
// file at the next open (a tail record counts while it is whole and starts
// with ' ' or '*'). An in-place write is first added to the redo journal
// ("<table>-j") and synced, then made to the record: it is durable from then
// on, so a flush syncs the table only for appends. The journal keeps the
// session's entries until a sync of the table has covered them (a clean close,
// or a journal grown long), and is replayed at open when it names this table. Before the first change after an open the
// header gets the unclean mark and (outside shared use) a fresh table id, on disk; a clean close
// clears the mark once the indexes are saved, and an open that finds it set
// rebuilds the indexes. The header's change counter (bytes 20..23) also
// moves before the first change after an index save, and its count of
// in-place writes (bytes 12..13 and 30..31) before each in-place write.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nubrix::engine {

class Index;

struct FieldDesc {
    std::string name;   // at most 10 characters
    char type = 'C';
    std::uint32_t offset = 0;   // in the raw record (deletion byte = 0)
    std::uint8_t length = 0;
};

inline constexpr std::uint8_t kLanguageCp932 = 0x13;
inline constexpr std::size_t kHeaderCountAt = 4;
inline constexpr std::size_t kHeaderChangesAt = 20;
// Header bytes of our own among dBase's reserved ones: the unclean mark
// (dBase's "transaction in progress" byte) and the table id (two halves).
inline constexpr std::size_t kHeaderMarkAt = 14;
inline constexpr std::size_t kHeaderIdLowAt = 16;
inline constexpr std::size_t kHeaderIdHighAt = 24;
// The count of in-place writes (two halves): saved indexes that match it
// and the id saw only appends since.
inline constexpr std::size_t kHeaderRewritesLowAt = 12;
inline constexpr std::size_t kHeaderRewritesHighAt = 30;

class Table {
public:
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Opens and repairs a table; err gets an EngineError on failure.
    // Progress of a long journal being redone, in percent.
    using Progress = std::function<void(int percent)>;
    static std::shared_ptr<Table> open(const std::string& path, bool shared, int& err, const Progress& progress = {});
    // Writes an empty table (replacing the file atomically).
    static int create(const std::string& path, const std::vector<FieldDesc>& fields, std::uint8_t version);
    // Puts the closed table file from in place of to, durably; the old to
    // gets the name keepAs (none when empty). See dbf_replace.
    static int replaceFile(const std::string& from, const std::string& to, const std::string& keepAs, bool shared);

    const std::string& path() const { return path_; }
    dev_t device() const { return dev_; }
    ino_t inode() const { return ino_; }
    bool shared() const { return shared_; }

    std::uint8_t version() const { return version_; }
    // The program keeps a mark of its own in the version byte (3 or 26).
    void setVersion(std::uint8_t v)
    {
        if (v != version_) {
            version_ = v;
            headerDirty_ = true;
        }
    }
    const std::uint8_t* date() const { return date_; }
    std::uint16_t headerLength() const { return hdrLen_; }
    std::uint16_t recordLength() const { return recLen_; }
    std::int32_t count() const { return count_; }
    std::uint32_t changes() const { return changes_; }
    // Moves on every in-place write (by any user); kept in the header.
    std::uint32_t rewrites() const { return rewrites_; }
    // The table's identity: new at create, pack, sort, a replay and the first
    // change of a session outside shared use; a journal is replayed only into
    // the table it names.
    std::uint64_t id() const { return id_; }
    // The unclean mark was set when the table was opened: saved indexes may
    // not fit it, whatever their stamp says.
    bool openedUnclean() const { return uncleanAtOpen_; }
    // Every index of the table was rebuilt after an unclean open, so a clean
    // close may clear the mark.
    void indexesRebuilt() { rebuilt_ = true; }
    // A maintained index went away without being saved: the mark stays.
    void indexUnsaved() { indexLost_ = true; }
    // Moves on every change made through this object.
    std::uint64_t generation() const { return generation_; }
    const std::vector<FieldDesc>& fields() const { return fields_; }

    // Raw record n (1..count) or nullptr; inside a batch, with the batch's
    // writes in it.
    const std::uint8_t* record(std::int64_t n) const
    {
        if (!overlay_.empty())
            if (auto it = overlay_.find(std::int32_t(n)); it != overlay_.end())
                return it->second.data();
        if (!gathered_.empty() && n > filed_ && n <= count_)
            return gathered_.data() + std::size_t(n - filed_ - 1) * recLen_;
        return mapped(n);
    }

    // A long read that may go on without the engine's lock: records
    // first..first+count-1 lie whole in the file as the table holds them (no
    // appends gathered, no batch writes, no other process writing), and
    // the read is not one cheaper in place under the lock. Fd is a
    // descriptor of the read's own, for readSpan; the read stands only if the
    // table's generation is still the same afterwards.
    struct FileSpan {
        int Fd = -1;
        std::uint64_t Generation = 0;
        off_t At = 0;
        std::size_t RecordLength = 0;
    };
    bool fileSpan(std::int32_t first, std::int32_t count, bool wholeRecords, FileSpan& span) const;
    // Fields [offset, offset + length) of the span's count records into out.
    static bool readSpan(const FileSpan& span, std::int32_t count, std::size_t offset, std::size_t length,
                         std::uint8_t* out);
    // length bytes at raw offset of records first, first + 1, ... (at most
    // count) one after the other into out; the number of records read. Long
    // runs come from the file by pread in blocks: the first touch of a
    // freshly mapped page costs far more than copying it (several times on
    // virtual machines), and a column read touches every page of the run.
    std::int32_t readColumn(std::int32_t first, std::int32_t count, std::size_t offset, std::size_t length,
                            std::uint8_t* out) const;

    // Record n for a reader that copies it at once: the bytes record(n)
    // gives, valid until the next call on this object. Outside shared use,
    // once reads have gone on in record order for a while, the records ahead
    // are read into a block of the table's own with one pread: mapped pages
    // cost a fault each on their first touch, which on some machines is many
    // times the copy. Where every page ahead has been touched through the
    // map already, they are read there in place instead. Any change made
    // through this object drops the block, and nobody else may write the
    // file while it is held.
    const std::uint8_t* walkRecord(std::int64_t n) const
    {
        if (n >= walkFirst_ && n < walkEnd_ && walkStamp_ == generation_) {
            walkLast_ = n;
            return walkBase_ + std::size_t(n - walkFirst_) * recLen_;
        }
        return walkMiss(n);
    }

    // Starts loading record n into the cache (walks along an index; reads
    // in record order are left to the processor's own prefetching, which
    // costs no instructions).
    void prefetch(std::int64_t n) const
    {
        if (const std::uint8_t* r = record(n))
            prefetchAt(r);
    }
    // Appends a raw record (recordLength bytes); recno gets its number.
    // gather (an import inside a batch, outside shared use): the record is
    // kept with the others of the batch and they go out in one write at the
    // batch's end, a flush or every MiB; until then a kill loses them (never
    // an earlier record), and a failed write drops them all and says so.
    int append(const std::uint8_t* raw, std::int32_t& recno, bool gather = false);
    // Overwrites length bytes at raw offset of record n (journaled).
    int write(std::int32_t n, std::size_t offset, std::size_t length, const void* bytes);
    // A batch of in-place writes, opened and closed by owner (a handle id)
    // and nestable: writes made while one is open reach the journal and the
    // table at its end (or a flush), all behind one sync. Until then the
    // records read as written and stay on disk as they were.
    void beginBatch(std::int32_t owner) { ++batches_[owner]; }
    // Makes the writes so far durable; the batch stays open while owner has
    // others open. kErrArgument when owner has none.
    int endBatch(std::int32_t owner);
    // Closes every batch owner left open, the writes made durable.
    int endBatches(std::int32_t owner);
    // Drops records above n, durably.
    int truncate(std::int32_t n);
    // Removes records marked deleted; renumbers.
    int pack();
    // Puts records a..b in the order of the stamp at raw offset 21 (minutes
    // gives its value); 1 when nothing moves.
    int sortByStamp(std::int32_t a, std::int32_t b, long long (*minutes)(const std::uint8_t* stamp));
    // Drops the deleted records and puts the others in the order of the
    // length bytes at raw offset (equal keys keep their order); -1 when
    // nothing would change (the file is left as it is).
    int sortLive(std::size_t offset, std::size_t length);
    // length bytes at raw offset of records recnos[i] become bytes + i *
    // length (the last given for a record wins). Indexes whose keys do not
    // hold those bytes keep their order.
    int patch(std::size_t offset, std::size_t length, const std::vector<std::int32_t>& recnos,
              const std::uint8_t* bytes);
    // All five through a new file renamed over the old one, durably, under
    // the shared write lock with every user's records taken in.
    // Writes the header (count, date, change counter).
    int writeHeader(bool counterOnly = false);
    // Header, then fdatasync.
    int flush();
    // In shared use: takes in the records other processes appended.
    void refresh();
    // In shared use: another user replaced the table file since; in-place
    // writes (which name records by their old numbers) are refused with
    // kErrStale until the caller opens the table again.
    bool replaced() const { return replaced_; }
    void reopenedByCaller() { replaced_ = false; }
    // Takes up a replaced file now (as the next write would).
    void followFile()
    {
        if (lockWrite(true) == 0)
            lockWrite(false);
    }
    // Called after an index of this table was saved with the current stamp.
    void stampSaved() { bumped_ = false; }
    // In shared use: another process changed records in place since this
    // object opened the table, so indexes kept here may miss those changes
    // (appends they take in as they meet them).
    bool othersRewrote();
    // Before an index is saved with the table's stamp: the records it
    // covers, whoever wrote them, are made durable.
    int syncForIndex();

    void attach(Index* index);
    void detach(Index* index);

private:
    Table() = default;
    const std::uint8_t* walkMiss(std::int64_t n) const;
    void dropWalk() const { walkFirst_ = walkEnd_ = 0; }
    // Unmaps the file; the walk's block and the touched pages go with it.
    void releaseMap();
    // The pages of bytes at .. at + length - 1 of the map: marked as touched,
    // and whether every one of them is.
    void markTouched(std::size_t at, std::size_t length) const
    {
        const std::size_t first = at >> kPageShift, last = (at + length - 1) >> kPageShift;
        if (last / 64 < touched_.size()) {
            touched_[first / 64] |= std::uint64_t(1) << (first % 64);
            touched_[last / 64] |= std::uint64_t(1) << (last % 64);
        }
    }
    bool allTouched(std::size_t at, std::size_t length) const;
    static constexpr unsigned kPageShift = 12;
    void prefetchAt(const std::uint8_t* r) const
    {
        for (std::size_t at = 0; at < recLen_; at += 64)
            __builtin_prefetch(r + at);
    }
    // Fills keep with the records the new file holds, in order; 0 = go on.
    using RewritePlan = std::function<int(const Table&, std::vector<std::int32_t>& keep)>;
    // Bytes changed in the records as they are copied (the records keep
    // their numbers): only indexes whose keys hold them are built again.
    struct RewritePatch {
        std::size_t offset = 0, length = 0;
        std::function<void(std::int32_t recno, std::uint8_t* raw)> apply;
    };
    int rewrite(const RewritePlan& plan, const RewritePatch* patch = nullptr);
    static int lockByte(int fd, bool on);
    // Under the write lock: a table file renamed over ours is taken up.
    int followReplacement();
    int writeLocked(std::int32_t n, std::size_t offset, std::size_t length, const void* bytes);
    const std::uint8_t* mapped(std::int64_t n) const;
    int writeDeferred(std::int32_t n, std::size_t offset, std::size_t length, const void* bytes);
    int commitBatch();
    // Writes the gathered appends out (and the end mark after them).
    int writeGathered();
    int mapAtLeast(std::size_t bytes);
    int bumpChanges(bool inPlace);
    int markChanging();
    int openJournal();
    struct JournalWrite {
        off_t at;
        std::vector<std::uint8_t> bytes;
    };
    // Adds the writes to the journal and syncs it once.
    int journal(const JournalWrite* writes, std::size_t count);
    void retireJournal(bool durably);
    void closeClean();
    void catchUp();
    int lockWrite(bool on);
    int replayJournal(std::uint64_t fileSize, const Progress& progress);
    // Syncs the table and empties the journal once it has grown long.
    int retireLongJournal();
    void notifyRenumbered();

    std::string path_;
    int fd_ = -1;
    int jfd_ = -1;
    bool jnamed_ = false;       // the journal's name is on disk
    off_t jend_ = 0;            // where the next journal entry goes
    std::uint32_t jepoch_ = 0;  // the entries since the last retirement carry it
    std::uint64_t id_ = 0;
    bool mark_ = false;          // the header's unclean mark
    bool marked_ = false;        // set on disk by this object
    bool uncleanAtOpen_ = false;
    bool rebuilt_ = false;
    bool indexLost_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool shared_ = false;
    bool replaced_ = false;   // see replaced()
    bool gone_ = false;       // replaced by a table of another layout
    std::uint8_t version_ = 3;
    std::uint8_t date_[3] = {};
    std::uint16_t hdrLen_ = 0;
    std::uint16_t recLen_ = 0;
    std::int32_t count_ = 0;
    std::uint32_t changes_ = 0;
    std::uint64_t generation_ = 0;
    bool bumped_ = false;
    std::uint32_t seen_ = 0;   // the counter as this object last read or wrote it
    std::uint32_t rewrites_ = 0;
    std::uint32_t rewritesSeen_ = 0;   // as this object last read or wrote it
    bool foreignRewrite_ = false;
    std::uint8_t syncedHeader_[32] = {};   // the header at the last sync for an index
    bool headerDirty_ = false;
    bool unsynced_ = false;      // written since the last sync
    bool unjournaled_ = false;   // ... and not held by the journal either
    std::vector<FieldDesc> fields_;
    std::uint8_t* map_ = nullptr;
    std::size_t mapLen_ = 0;
    // A bit for each page of the map touched through it (records at most a
    // page long mark both their ends): walks read those in place.
    mutable std::vector<std::uint64_t> touched_;
    std::vector<Index*> indexes_;
    std::map<std::int32_t, int> batches_;   // owner -> open batches
    std::vector<JournalWrite> deferred_;      // the batch's writes, in order
    std::size_t deferredBytes_ = 0;           // their size in the journal
    std::map<std::int32_t, std::vector<std::uint8_t>> overlay_;   // records they changed
    std::vector<std::uint8_t> gathered_;   // appends not yet written, records filed_ + 1 on
    std::int32_t filed_ = 0;               // records in the file while some are gathered
    mutable std::vector<std::uint8_t> columnBlock_;   // readColumn's file block, kept between calls

    // The walk's block: records walkFirst_ .. walkEnd_ - 1 as read at
    // generation walkStamp_; walkRun_ reads in record order so far.
    mutable std::vector<std::uint8_t> walk_;
    mutable const std::uint8_t* walkBase_ = nullptr;   // walk_ or the map
    mutable std::int64_t walkFirst_ = 0, walkEnd_ = 0, walkLast_ = 0, walkRun_ = 0;
    mutable std::uint64_t walkStamp_ = 0;
};

// Parses a table header from the first bytes of a file; used by open and by
// the fuzz target. fileSize is the whole file's size.
struct HeaderInfo {
    std::uint8_t version = 0;
    std::uint8_t date[3] = {};
    std::int32_t count = 0;
    std::uint16_t hdrLen = 0;
    std::uint16_t recLen = 0;
    std::uint32_t changes = 0;
    std::uint32_t rewrites = 0;
    std::uint64_t id = 0;
    bool mark = false;
    std::vector<FieldDesc> fields;
};
int parseHeader(const std::uint8_t* bytes, std::size_t have, std::uint64_t fileSize, HeaderInfo& out);
// A fresh table id written into a header image (a table rewritten whole).
void putNewTableId(std::uint8_t* header);

} // namespace nubrix::engine

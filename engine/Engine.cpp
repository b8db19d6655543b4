/*
 * Provides the C entry points through which callers open, read, walk, change and index the QSO and
 * master tables. Handles and index slots carry small ids, and a process-wide registry maps these
 * to shared Table and Index objects, so two handles on one file work on the same object. Entry
 * points that touch a table or index take the engine lock, resolve the id, do the work there and,
 * where the table may have changed, copy its counts back into the caller's handle. NubrixOpen
 * fills a block before the block calls can use it, and NubrixClose flushes the data before saving
 * the indexes stamped against it.
 */
#include "engine/Engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/FileIo.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace nubrix::engine {

namespace {

// tables and indexes own their objects by id. live holds weak references, so openShared can find a
// file that is already open without keeping it open.
struct Registry {
    std::map<std::int32_t, std::shared_ptr<Table>> tables;
    std::int32_t nextTable = 1;
    std::map<std::uint16_t, std::shared_ptr<Index>> indexes;
    std::uint16_t nextIndex = 1;
    std::vector<std::weak_ptr<Table>> live;
};

Registry& reg()
{
    static Registry r;
    return r;
}

// The last handle looked up: scans call with the same one again and again.
struct LastTable {
    std::int32_t id = 0;
    // A borrowed pointer. closeDbf empties the cache when it closes this id, so the pointer does
    // not outlive the registry entry it came from.
    Table* table = nullptr;
    bool qso = false;   // its fields are a QSO table's (they never change)
    QsoShape shape{};   // when qso
};
constinit LastTable g_last;

bool g_shared = false;
NubrixConfirm g_confirm = nullptr;

// Gives every call a new id, also for a table that already has one, so each handle can be closed
// by itself. Ids stay positive because tableOf takes 0 and below as not open; after the largest
// one the search starts again at 1.
std::int32_t addTable(std::shared_ptr<Table> t)
{
    auto& r = reg();
    while (r.tables.count(r.nextTable) || r.nextTable <= 0)
        r.nextTable = r.nextTable <= 0 ? 1 : r.nextTable + 1;
    const std::int32_t id = r.nextTable++;
    r.tables[id] = std::move(t);
    return id;
}

// Ids have 16 bits because a slot stores them in two bytes, and 0 is skipped because a zeroed slot
// means no index. Returns 0 once the 65535 others are taken, which the callers turn into kErrIo.
std::uint16_t addIndex(std::shared_ptr<Index> ix)
{
    auto& r = reg();
    for (int tries = 0; tries < 65536; ++tries) {
        if (r.nextIndex == 0)
            r.nextIndex = 1;
        const std::uint16_t id = r.nextIndex++;
        if (!r.indexes.count(id)) {
            r.indexes[id] = std::move(ix);
            return id;
        }
    }
    return 0;
}

} // namespace

char g_utcLetter = 'U';

bool sharedMode() { return g_shared; }

// Finds or opens the one Table for a file. Files are matched by device and inode and not by path,
// so two names for the same file share an object and see each other's changes. On failure the
// result is null and err tells why.
std::shared_ptr<Table> openShared(const std::string& path, int& err, const Table::Progress& progress)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        err = kErrOpen;
        return nullptr;
    }
    auto& live = reg().live;
    live.erase(std::remove_if(live.begin(), live.end(), [](const std::weak_ptr<Table>& w) { return w.expired(); }),
               live.end());
    for (auto& w : live)
        if (auto t = w.lock(); t && t->path() == path && (t->device() != st.st_dev || t->inode() != st.st_ino)) {
            // Another user replaced the file: one object per file here, on the new one.
            t->followFile();
        }
    // Looked up again because the file under this path can have been replaced since the first
    // look, and the match below needs the current inode.
    if (::stat(path.c_str(), &st) != 0) {
        err = kErrOpen;
        return nullptr;
    }
    for (auto& w : live)
        if (auto t = w.lock(); t && t->device() == st.st_dev && t->inode() == st.st_ino) {
            t->reopenedByCaller();
            err = 0;
            return t;
        }
    auto t = Table::open(path, g_shared, err, progress);
    if (t)
        live.push_back(t);
    return t;
}

// Answers whether a file is open here without opening it: null when the path does not exist or no
// live table has its device and inode.
std::shared_ptr<Table> openedTable(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return nullptr;
    for (auto& w : reg().live)
        if (auto t = w.lock(); t && t->device() == st.st_dev && t->inode() == st.st_ino)
            return t;
    return nullptr;
}

// Copies the table's header values into the handle, since callers read RecordCount and the lengths
// straight from there. FileHandle and CurRecNo are left to the caller.
void syncHandle(DbfHandle& h, const Table& t)
{
    h.Version = t.version();
    std::memcpy(h.UpdateDate, t.date(), 3);
    h.RecordCount = t.count();
    h.HeaderLength = t.headerLength();
    h.RecordLength = t.recordLength();
}

} // namespace nubrix::engine

using namespace nubrix;
using namespace nubrix::engine;

namespace {

using Guard = std::lock_guard<EngineLock>;

std::string cp(const char* utf8) { return cp932::fromUtf8(utf8); }

std::string fixedText(const char* p, std::size_t room) { return std::string(p, strnlen(p, room)); }

Table* tableOfId(std::int32_t id)
{
    auto& r = reg();
    auto it = r.tables.find(id);
    if (it == r.tables.end())
        return nullptr;
    Table* t = it->second.get();
    // Refills the cache with everything derived from the table, so repeated calls on one handle
    // skip both the map search and the shape. An unknown id leaves the cache as it was.
    g_last = {id, t, isQsoTable(*t), {}};
    if (g_last.qso)
        g_last.shape = shapeOf(*t);
    return t;
}

// The table behind a handle; the last one looked up without a search.
inline Table* tableOf(const DbfHandle* h)
{
    if (!h || h->FileHandle <= 0)
        return nullptr;
    const std::int32_t id = h->FileHandle;   // packed: copy before use
    // Ids reaching this point are above 0, so an emptied cache, whose id is 0, cannot match.
    return id == g_last.id ? g_last.table : tableOfId(id);
}

// The table behind a handle that the QSO readers decode, and its shape; a
// handle that holds some other table (a master file) gives kErrBadFile.
Table* qsoTableOf(const DbfHandle* h, const QsoShape*& shape, int& err)
{
    // tableOf has just made this table the cached one, which is why g_last.qso and g_last.shape
    // describe it. The shape pointer leads into the cache and is good until another handle is
    // looked up.
    Table* t = tableOf(h);
    err = !t ? kErrNotOpen : g_last.qso ? 0 : kErrBadFile;
    shape = &g_last.shape;
    return err ? nullptr : t;
}

// A version byte the caller set in a log's QSO handle (3 or 26) goes into the
// header. Bare table handles do not carry it: the mirror's handle gets other
// values written into its first word.
void takeVersion(const DbfHandle& h, Table& t)
{
    const std::uint8_t v = h.Version;
    if ((v == 3 || v == 26) && v != t.version() && isQsoTable(t))
        t.setVersion(v);
}

// The id lies low byte first: bytes 0x34, 0x12 give 0x1234. Behind it the slot's Handle holds the
// cursor, the record number in bytes 2 to 5 and the index position in bytes 6 to 9.
std::uint16_t slotId(const IndexSlot& s) { return std::uint16_t(s.Handle[0] | s.Handle[1] << 8); }

Index* indexOf(const IndexSlot* s)
{
    if (!s)
        return nullptr;
    auto& m = reg().indexes;
    auto it = m.find(slotId(*s));
    return it == m.end() ? nullptr : it->second.get();
}

void setCursor(IndexSlot& s, std::uint32_t recno, std::uint32_t pos)
{
    // Copied bytewise because offsets 2 and 6 are not aligned for a 32-bit value.
    std::memcpy(s.Handle + 2, &recno, 4);
    std::memcpy(s.Handle + 6, &pos, 4);
}

// Position of the slot's cursor in ix, or -1.
long cursorPos(Index& ix, const IndexSlot& s)
{
    // The stored position is a hint and the record number decides. If entries were inserted before
    // it, position 10 may now hold another record, and the index is searched for the number
    // instead. Record number 0 means the cursor was not set yet.
    std::uint32_t recno, pos;
    std::memcpy(&recno, s.Handle + 2, 4);
    std::memcpy(&pos, s.Handle + 6, 4);
    if (recno == 0)
        return -1;
    if (pos < ix.size() && ix.at(pos) == recno)
        return long(pos);
    return ix.positionOf(recno);
}

// Kinds 35 and 41 share slot 4. The 0 for other kinds makes ZVK_skip and topOrBottom go in record
// order, while blockIndex returns null for it.
int slotForKind(int kind)
{
    switch (kind) {
    case 16: return 1;
    case 17: return 2;
    case 34: return 3;
    case 35:
    case 41: return 4;
    case 36: return 5;
    case 21: return 6;
    default: return 0;
    }
}

bool masterKind(int kind) { return kind == 34 || kind == 35 || kind == 36 || kind == 41; }

// A record that cannot be fetched counts as deleted, so index walks step over it.
bool deleted(const Table& t, std::uint32_t recno)
{
    const std::uint8_t* r = t.record(recno);
    return !r || r[0] == '*';
}

void fillBlock(LogBlock& b, const Table& t, const QsoShape& shape, const std::uint8_t* raw, std::int32_t recno)
{
    rawToQso(raw, shape, b.Qso);
    std::memcpy(b.KeyText, raw + 1, sizeof b.KeyText);
    b.PointFields();
    const auto& f = t.fields();
    // Bytes from the first variable field (field 6) to the end of the record: a 209-byte record
    // with that field at 44 gives 165. The copy is cut to the size of RawField.
    const std::size_t var = std::size_t(t.recordLength()) - f[6].offset;
    std::memcpy(b.RawField, raw + f[6].offset, std::min<std::size_t>(var, sizeof b.RawField));
    b.QsoDbf.CurRecNo = recno;
    syncHandle(b.QsoDbf, t);
}

int readQso(LogBlock& b, std::int32_t recno)
{
    int err = 0;
    const QsoShape* shape = nullptr;
    auto t = qsoTableOf(&b.QsoDbf, shape, err);
    if (!t)
        return err;
    // The record is fetched before the block is touched, so a number without a record leaves the
    // block's current QSO in place.
    const std::uint8_t* raw = t->walkRecord(recno);
    if (!raw)
        return kErrNoRecord;
    fillBlock(b, *t, *shape, raw, recno);
    return 0;
}

int loadMaster(LogBlock& b, std::int32_t recno)
{
    auto t = tableOf(&b.MasterDbf);
    if (!t)
        return kErrNotOpen;
    const std::uint8_t* raw = t->record(recno);
    if (!raw || t->recordLength() < 56)
        return kErrNoRecord;
    // Skips the deletion byte, which has no place in the block's Master, and takes the 55 data
    // bytes; the length check above makes sure they are there.
    std::memcpy(&b.Master, raw + 1, 55);
    b.Master.Unused = 0;
    b.MasterDbf.CurRecNo = recno;
    syncHandle(b.MasterDbf, *t);
    return 0;
}

// Walks read the entry after the one they land on next: start loading it.
void prefetchNext(Index& ix, long pos)
{
    if (pos >= 0 && std::size_t(pos) < ix.size())
        ix.table()->prefetch(ix.at(std::size_t(pos)));
}

// Loads the record at an index position into the block and sets the cursor.
int landOn(LogBlock& b, int kind, Index& ix, std::size_t pos)
{
    const std::uint32_t recno = ix.at(pos);
    const int rc = masterKind(kind) ? loadMaster(b, std::int32_t(recno)) : readQso(b, std::int32_t(recno));
    const int slot = slotForKind(kind);
    // The cursor moves only when the record was loaded. After a failure the slot still points at
    // the entry it had before.
    if (rc == 0 && slot > 0) {
        setCursor(b.Slot(slot), recno, std::uint32_t(pos));
        prefetchNext(ix, long(pos) + 1);
    }
    return rc;
}

// Index of a kind in block, or null.
Index* blockIndex(LogBlock& b, int kind)
{
    const int slot = slotForKind(kind);
    return slot ? indexOf(&b.Slot(slot)) : nullptr;
}

// From pos, the nearest live entry in direction dir (or -1).
long live(Index& ix, long pos, int dir)
{
    // Deleted records keep their index entries, so walks have to skip them. The start itself is
    // included: if pos is live, it is returned.
    const long n = long(ix.size());
    while (pos >= 0 && pos < n && deleted(*ix.table(), ix.at(std::size_t(pos))))
        pos += dir;
    return pos >= 0 && pos < n ? pos : -1;
}

// Decides whether a store goes ahead. A null answer, an answer of 0 or a missing callback means
// yes without a question. Otherwise the callback is asked, and a reply other than written or no is
// stored as cancelled.
int ask(int* answer, const char* questionUtf8, const std::string& caption)
{
    if (!answer)
        return kAnswerWritten;
    if (*answer != 0 && g_confirm) {
        const int r = g_confirm(cp(questionUtf8).c_str(), caption.c_str());
        if (r != kAnswerWritten) {
            *answer = r == kAnswerNo ? kAnswerNo : kAnswerCancelled;
            return *answer;
        }
    }
    return kAnswerWritten;
}

// Cuts a trailing ".MST" in upper or lower case: "LOG.mst" gives "LOG", "LOG.qdb" stays whole.
// NubrixOpen also compares result and input to see whether it was given a master path.
std::string stemOf(const std::string& dataPath)
{
    if (dataPath.size() >= 4) {
        std::string ext = dataPath.substr(dataPath.size() - 4);
        for (auto& c : ext)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (ext == ".MST")
            return dataPath.substr(0, dataPath.size() - 4);
    }
    return dataPath;
}

std::string workIndexPath(const std::string& dataPath)
{
    const auto slash = dataPath.find_last_of('/');
    const auto dot = dataPath.find_last_of('.');
    // The dot has to come after the last slash, or a dot in a directory name would be taken for
    // the extension: "/a.b/log" becomes "/a.b/log.!gl", "/a/log.MST" becomes "/a/log.!gl".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return dataPath.substr(0, dot) + ".!gl";
    return dataPath + ".!gl";
}

void setPath(char (&dst)[260], const std::string& s) { cp932::copyTo(dst, sizeof dst, s); }

bool exists(const std::string& p)
{
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

void closeSlot(IndexSlot& s, bool save)
{
    auto& m = reg().indexes;
    auto it = m.find(slotId(s));
    if (it != m.end()) {
        // Saved when the registry holds the last reference, and stamped after the save, as in the
        // other places that write an index.
        if (save && it->second.use_count() == 1) {
            it->second->save();
            it->second->table()->stampSaved();
        }
        m.erase(it);
    }
    // Clears id and cursor even when the id was unknown, so closing a slot twice does nothing
    // more. The slot's Path stays.
    std::memset(s.Handle, 0, sizeof s.Handle);
}

void closeDbf(DbfHandle& h)
{
    const std::int32_t id = h.FileHandle;
    // Batches the handle left open end with it (the table may live on).
    if (auto it = reg().tables.find(id); id > 0 && it != reg().tables.end())
        it->second->endBatches(id);
    if (id > 0)
        reg().tables.erase(id);
    // The erase above may have destroyed the table, and the cache would keep a dangling pointer.
    if (id == g_last.id)
        g_last = {};
    h.FileHandle = 0;
    h.CurRecNo = -1;
}

// unclean: the table was not closed cleanly, so a file whose stamp fits may
// still miss changes; it is rebuilt all the same. (Shared users leave the mark
// set while any of them is in: for them the stamp alone decides.)
int openIndexInto(NubrixNote note, IndexSlot& slot, const std::shared_ptr<Table>& t, int kind, const std::string& path,
                  const char* noteUtf8, bool unclean)
{
    auto ix = std::make_shared<Index>(t, kind, path, true);
    // A rebuild happens when the file does not load or, for a table that is not shared, after an
    // unclean close. The index in memory is usable even if saving it fails; it is then left
    // unstamped.
    if ((unclean && !t->shared()) || ix->load() != 0) {
        if (note)
            note(cp(noteUtf8).c_str());
        ix->rebuild();
        if (ix->save() == 0)
            t->stampSaved();
    }
    const std::uint16_t id = addIndex(ix);
    if (!id)
        return kErrIo;
    // Clearing the handle also clears the cursor, so the first relative move needs a top, a seek
    // or a current record.
    std::memset(slot.Handle, 0, sizeof slot.Handle);
    slot.Handle[0] = std::uint8_t(id);
    slot.Handle[1] = std::uint8_t(id >> 8);
    setPath(slot.Path, path);
    return 0;
}

void closeBlock(LogBlock& b)
{
    // Header and data first, then the indexes with the stamp they now fit.
    if (auto t = tableOf(&b.QsoDbf)) {
        takeVersion(b.QsoDbf, *t);
        t->flush();
    }
    if (auto t = tableOf(&b.MasterDbf)) {
        // Records written straight after the count were withdrawn by lowering it.
        std::uint16_t word;
        // With 3 in this word the handle's count overrules the table's: a table of 105 records and
        // a handle set to 100 lose records 101 to 105 here. It has to happen before the flush and
        // before the indexes are saved.
        std::memcpy(&word, b.MasterDbf.Reserved, 2);
        if (word == 3 && b.MasterDbf.RecordCount >= 0 && b.MasterDbf.RecordCount < t->count())
            t->truncate(b.MasterDbf.RecordCount);
        t->flush();
    }
    for (int s = 1; s <= 6; ++s)
        closeSlot(b.Slot(s), true);
    // The handles go last, because saving the slots above still uses the tables and these ids may
    // hold them open.
    closeDbf(b.QsoDbf);
    closeDbf(b.MasterDbf);
}

int appendQso(LogBlock& b, Table& t, std::int32_t& recno, bool gather = false)
{
    std::uint8_t raw[1024];   // a QSO record is at most 44 + 756 bytes
    // Checked before qsoToRaw fills the fixed buffer, which a longer record would overrun.
    if (t.recordLength() > sizeof raw)
        return kErrBadFile;
    takeVersion(b.QsoDbf, t);
    qsoToRaw(b.Qso, t, raw);
    return t.append(raw, recno, gather);
}

} // namespace

Table* nubrix::engine::tableOfHandle(const DbfHandle* h) { return tableOf(h); }

namespace nubrix {

std::string QsoDataPath(const std::string& dataPath) { return stemOf(dataPath) + ".qdb"; }
std::string MasterDataPath(const std::string& dataPath) { return stemOf(dataPath) + ".MST"; }

namespace {

// Asks, writes and reloads one record of the QSO table or (master) the
// master table: an existing record recno, or a new one whose number write sets.
template <class Write>
int confirmedStore(LogBlock& b, bool master, int* answer, const char* question, bool existing, std::int32_t recno,
                   Write write)
{
    auto t = tableOf(master ? &b.MasterDbf : &b.QsoDbf);
    if (!t)
        return kErrNotOpen;
    // Checked before asking, so the user is not asked about a record that does not exist.
    if (existing && !t->record(recno))
        return kErrNoRecord;
    const std::string what = master ? std::string(b.Master.Code, 6) : fixedText(b.Qso.Call, sizeof b.Qso.Call);
    // Returns 1 for both no and cancel; *answer tells them apart.
    if (ask(answer, question, what) != kAnswerWritten)
        return 1;
    const int rc = write(*t, recno);
    if (rc != 0)
        return rc;
    if (answer)
        *answer = kAnswerWritten;
    // Reads the stored record back, so that the block, its current record number and its count
    // match what the table now holds.
    return master ? loadMaster(b, recno) : readQso(b, recno);
}

} // namespace

extern "C" {

// Opens a log into the block. Mode 2 opens the QSO file alone, without master data or indexes;
// other modes open both tables and five indexes. Tables the block had open are closed first, so a
// failed open leaves the block without its former log.
int NubrixOpen(NubrixNote note, LogBlock* b, const char* path, int mode)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    if (mode == 2) {
        std::string qp = path && *path ? std::string(path) : fixedText(b->QsoPath, sizeof b->QsoPath);
        // A master path is turned into the QSO path beside it, "LOG.MST" into "LOG.qdb"; other
        // names are taken as they are.
        if (stemOf(qp) != qp)
            qp = QsoDataPath(qp);
        if (tableOf(&b->QsoDbf))
            closeBlock(*b);
        int err = 0;
        auto t = openShared(qp, err);
        if (!t)
            return err;
        if (!isQsoTable(*t))
            return kErrBadFile;
        // Empty slots and an empty master handle make later index and master calls on this block
        // fail cleanly instead of finding old ids.
        std::memset(b->IdxSlot, 0, sizeof b->IdxSlot);
        std::memset(&b->MasterDbf, 0, sizeof b->MasterDbf);
        b->QsoDbf.FileHandle = addTable(t);
        b->QsoDbf.CurRecNo = -1;
        syncHandle(b->QsoDbf, *t);
        setPath(b->QsoPath, qp);
        // Six fixed fields come first in the table, so variable field k is field 6 + k. The widths
        // are needed to locate the fields, as the tally does.
        for (int k = 0; k < kVarFields; ++k)
            b->Qso.FieldWidth[k] = t->fields()[std::size_t(6 + k)].length;
        b->PointFields();
        return 0;
    }

    const std::string dp = path && *path ? std::string(path) : fixedText(b->DataPath, sizeof b->DataPath);
    if (dp.empty())
        return kErrOpen;
    if (tableOf(&b->QsoDbf) || tableOf(&b->MasterDbf))
        closeBlock(*b);
    const std::string qp = QsoDataPath(dp), mp = MasterDataPath(dp), stem = stemOf(dp);
    const bool haveQso = exists(qp), haveMaster = exists(mp);
    // One of the two files must exist. The missing one is created empty below, but a wrong path
    // does not bring a new log into being.
    if (!haveQso && !haveMaster)
        return kErrOpen;
    if (!haveMaster && Table::create(mp, masterFields(), 3) != 0)
        return kErrOpen;
    if (!haveQso) {
        // Widths of the variable fields in a new log, 165 bytes together.
        const std::uint8_t w[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
        if (Table::create(qp, qsoFields(w), 3) != 0)
            return kErrOpen;
    }
    int err = 0;
    // A long journal left by a stop is redone with progress notes.
    auto qt = openShared(qp, err, [note](int percent) {
        if (note)
            note(cp(("QSOデータ修復中... " + std::to_string(percent) + "%").c_str()).c_str());
    });
    if (!qt)
        return err;
    if (!isQsoTable(*qt))
        return kErrBadFile;
    auto mt = openShared(mp, err);
    if (!mt)
        return err;
    // 55 data bytes and the deletion byte, the size loadMaster and ZVK_append rely on.
    if (mt->recordLength() != 56)
        return kErrBadFile;

    // From here on the block is changed. Both tables have been opened and checked by now, so the
    // error returns above leave no ids behind in the registry.
    std::memset(b->IdxSlot, 0, sizeof b->IdxSlot);
    b->QsoDbf = DbfHandle{};
    b->MasterDbf = DbfHandle{};
    b->QsoDbf.FileHandle = addTable(qt);
    b->MasterDbf.FileHandle = addTable(mt);
    b->QsoDbf.CurRecNo = -1;
    b->MasterDbf.CurRecNo = -1;
    syncHandle(b->QsoDbf, *qt);
    syncHandle(b->MasterDbf, *mt);
    setPath(b->DataPath, dp);
    setPath(b->QsoPath, qp);
    for (int k = 0; k < kVarFields; ++k)
        b->Qso.FieldWidth[k] = qt->fields()[std::size_t(6 + k)].length;
    b->PointFields();

    struct IndexFile {
        int slot;
        int kind;
        const char* ext;
        const Table* table;
        const char* note;
    };
    // One row per slot: a file beside the log with the same stem, its key kind, the table it
    // indexes and the note shown while it is rebuilt.
    const IndexFile files[] = {
        {1, 16, ".qcx", qt.get(), "コールサイン・インデックス作成中..."},
        {2, 17, ".qax", qt.get(), "JCC/Gインデックス作成中..."},
        {3, 34, ".mcx", mt.get(), "マスターデータ・インデックス作成中..."},
        {4, 35, ".mkx", mt.get(), "マスターデータ・インデックス作成中..."},
        {5, 36, ".mfx", mt.get(), "マスターデータ・インデックス作成中..."},
    };
    const bool qsoUnclean = qt->openedUnclean(), masterUnclean = mt->openedUnclean();
    for (const auto& s : files) {
        const bool qso = s.table == qt.get();
        const int rc = openIndexInto(note, b->Slot(s.slot), qso ? qt : mt, s.kind, stem + s.ext, s.note,
                                     qso ? qsoUnclean : masterUnclean);
        if (rc != 0) {
            // Releases both tables and the slots opened so far, so the caller has nothing to close
            // after an error.
            closeBlock(*b);
            return rc;
        }
    }
    // Reported once the five indexes are in place; an error in the loop returns before this and
    // the tables are not told so.
    if (qsoUnclean)
        qt->indexesRebuilt();
    if (masterUnclean)
        mt->indexesRebuilt();
    // Sets the path alone. The slot's id stays 0, so kind 21 finds no index until idx_open has
    // filled the slot.
    setPath(b->Slot(WorkIdx).Path, workIndexPath(dp));
    // The work index is derived data too; its stamp cannot be trusted either.
    if (qsoUnclean)
        fileIo().unlink(workIndexPath(dp).c_str());
    return 0;
}

int NubrixClose(LogBlock* b, int)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    closeBlock(*b);
    return 0;
}

// One call for two settings: 1 turns sharing on, with no value to turn it off again, and 0x80 or
// 0x81 choose the letter 'U' or 'Z'. Other values change nothing and just ask for the sharing
// state, which is returned in each case.
int SetDbsShare(int what)
{
    Guard g(engineMutex());
    if (what == 1)
        g_shared = true;
    else if (what >= 0x80 && what <= 0x81)
        g_utcLetter = what == 0x81 ? 'Z' : 'U';
    return g_shared ? 1 : 0;
}

void NubrixSetConfirm(NubrixConfirm confirm)
{
    Guard g(engineMutex());
    // Called by ask() while the engine lock is held. Null makes stores go ahead without a
    // question.
    g_confirm = confirm;
}

int GetZvdllVersion() { return kEngineVersion; }

const char* GetDll__Date()
{
    static char text[21];
    static std::once_flag once;
    std::call_once(once, [] {
        static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const char* d = __DATE__;   // "Mmm dd yyyy"
        int m = 1;
        for (int i = 0; i < 12; ++i)
            if (std::strncmp(d, months[i], 3) == 0)
                m = i + 1;
        // __DATE__ pads a one-digit day with a blank; atoi skips it, so " 5" is written as 05.
        std::snprintf(text, sizeof text, "%.4s/%02d/%02d", d + 7, m, std::atoi(d + 4));
    });
    return text;
}

int ZVK_read(LogBlock* b, int recno, int mode)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    const int rc = readQso(*b, recno);
    // Kinds 16 and 17 also put that index's cursor on the record, so a following ZVK_skip goes on
    // from here. A record that is missing from the index leaves the cursor alone, and the read
    // still succeeds.
    if (rc == 0 && (mode == 16 || mode == 17)) {
        if (auto ix = blockIndex(*b, mode)) {
            const long pos = ix->positionOf(std::uint32_t(recno));
            if (pos >= 0)
                setCursor(b->Slot(slotForKind(mode)), std::uint32_t(recno), std::uint32_t(pos));
        }
    }
    return rc;
}

// Decodes into out and leaves the block's own QSO, current record number and cursors as they are.
int ZVK_readv(LogBlock* b, int recno, QsoRecord* out)
{
    Guard g(engineMutex());
    if (!b || !out)
        return kErrArgument;
    int err = 0;
    const QsoShape* shape = nullptr;
    auto t = qsoTableOf(&b->QsoDbf, shape, err);
    if (!t)
        return err;
    const std::uint8_t* raw = t->walkRecord(recno);
    if (!raw)
        return kErrNoRecord;
    rawToQso(raw, *shape, *out);
    return 0;
}

int ZVK_seek(LogBlock* b, char* key, int kindFlags)
{
    Guard g(engineMutex());
    const int kind = kindFlags & ~0x200;
    if (!b || !key)
        return kErrArgument;
    auto ix = blockIndex(*b, kind);
    if (!ix || kind == 21)
        return kErrArgument;
    // Just the given characters are compared, so a short key finds the first live entry that
    // begins with it.
    const std::size_t len = strnlen(key, std::size_t(ix->key().len));
    const auto* k = reinterpret_cast<const std::uint8_t*>(key);
    long pos = live(*ix, long(ix->lowerBound(k, len)), 1);
    if (pos < 0 || !ix->matches(std::size_t(pos), k, len))
        return 1;
    const int rc = landOn(*b, kind, *ix, std::size_t(pos));
    // The 0x200 flag asks whether the hit is the only one. If the next live entry matches as well,
    // the caller's key is emptied as the sign, so the key buffer must be writable and is not to be
    // reused unchecked.
    if (rc == 0 && (kindFlags & 0x200)) {
        const long next = live(*ix, pos + 1, 1);
        if (next >= 0 && ix->matches(std::size_t(next), k, len))
            key[0] = 0;
    }
    return rc;
}

int ZVK_skip(LogBlock* b, int n, int kind)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    if (!slotForKind(kind)) {
        // Record order.
        auto t = tableOf(&b->QsoDbf);
        if (!t)
            return kErrNotOpen;
        // Added in 64 bits so that a large n cannot overflow. CurRecNo is -1 after opening, so a
        // step of 1 gives 0 and returns 1: read a record first. Deleted records are not skipped in
        // this order.
        const std::int64_t to = std::int64_t(b->QsoDbf.CurRecNo) + n;
        if (to < 1 || to > t->count())
            return 1;
        return readQso(*b, std::int32_t(to));
    }
    auto ix = blockIndex(*b, kind);
    if (!ix)
        return kErrArgument;
    if (ix->stale())
        return kErrStale;
    long pos = cursorPos(*ix, b->Slot(slotForKind(kind)));
    // Without a usable cursor the walk starts from the block's current record, if that is in the
    // index.
    if (pos < 0) {
        const std::int32_t cur = masterKind(kind) ? b->MasterDbf.CurRecNo : b->QsoDbf.CurRecNo;
        pos = cur > 0 ? ix->positionOf(std::uint32_t(cur)) : -1;
    }
    if (pos < 0)
        return 1;
    const int dir = n < 0 ? -1 : 1;
    // Counts live entries, so deleted ones cost no step. Running out part way returns 1 with the
    // cursor and the record unmoved; n = 0 loads the current entry again.
    for (long steps = n < 0 ? -long(n) : long(n); steps > 0; --steps) {
        pos = live(*ix, pos + dir, dir);
        if (pos < 0)
            return 1;
    }
    return landOn(*b, kind, *ix, std::size_t(pos));
}

static int topOrBottom(LogBlock* b, int kind, bool top)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    if (!slotForKind(kind)) {
        auto t = tableOf(&b->QsoDbf);
        if (!t)
            return kErrNotOpen;
        if (t->count() < 1)
            return 1;
        // Record order takes record 1 or the last one even when it is deleted; the index order
        // below looks for the nearest live entry.
        return readQso(*b, top ? 1 : t->count());
    }
    auto ix = blockIndex(*b, kind);
    if (!ix)
        return kErrArgument;
    if (ix->stale())
        return kErrStale;
    const long pos = top ? live(*ix, 0, 1) : live(*ix, long(ix->size()) - 1, -1);
    if (pos < 0)
        return 1;
    return landOn(*b, kind, *ix, std::size_t(pos));
}

int ZVK_top(LogBlock* b, int kind) { return topOrBottom(b, kind, true); }
int ZVK_btm(LogBlock* b, int kind) { return topOrBottom(b, kind, false); }

int ZVK_append(LogBlock* b, int kind, int* answer)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    // Kind 34 stores the block's master record and other kinds its QSO; both go through the same
    // question and read-back.
    if (kind == 34)
        return confirmedStore(*b, true, answer, "登録しますか？", false, 0, [&](Table& t, std::int32_t& recno) {
            std::uint8_t raw[56];
            // A blank deletion byte marks the new record as live.
            raw[0] = ' ';
            std::memcpy(raw + 1, &b->Master, 55);
            return t.append(raw, recno);
        });
    return confirmedStore(*b, false, answer, "登録しますか？", false, 0,
                          [&](Table& t, std::int32_t& recno) { return appendQso(*b, t, recno); });
}

int ZVK_update(LogBlock* b, const LogBlock*, int recno, int kind, int* answer)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    if (kind == 34)
        return confirmedStore(*b, true, answer, "更新しますか？", true, recno,
                              [&](Table& t, std::int32_t& at) { return t.write(at, 1, 55, &b->Master); });
    return confirmedStore(*b, false, answer, "更新しますか？", true, recno, [&](Table& t, std::int32_t& at) {
        std::vector<std::uint8_t> raw(t.recordLength());
        qsoToRaw(b->Qso, t, raw.data());
        return t.write(at, 1, raw.size() - 1, raw.data() + 1);
    });
}

int ZVK_flush(LogBlock* b)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    int rc = 0;
    if (auto t = tableOf(&b->QsoDbf)) {
        takeVersion(b->QsoDbf, *t);
        rc = t->flush();
        syncHandle(b->QsoDbf, *t);
    }
    if (auto t = tableOf(&b->MasterDbf)) {
        // The master table is flushed even if the QSO table failed, and its failure replaces the
        // earlier code.
        if (t->flush() != 0)
            rc = kErrIo;
        syncHandle(b->MasterDbf, *t);
    }
    return rc;
}

int ZVK_zap(LogBlock* b)
{
    Guard g(engineMutex());
    auto t = b ? tableOf(&b->QsoDbf) : nullptr;
    if (!t)
        return kErrNotOpen;
    const int rc = t->truncate(0);
    // The old number names no record now; -1 is what a newly opened handle has.
    b->QsoDbf.CurRecNo = -1;
    syncHandle(b->QsoDbf, *t);
    return rc;
}

// Takes nothing out of an index. Kind 0 reports whether the callsign index has the record; other
// kinds put their cursor on its entry. 1 means it is not there.
int ZVK_idxrmv(LogBlock* b, int recno, int kind, const char*)
{
    Guard g(engineMutex());
    if (!b)
        return kErrArgument;
    if (kind == 0) {
        // The callsign entry follows every rewrite already; check it is there.
        auto ix = blockIndex(*b, 16);
        return ix && ix->positionOf(std::uint32_t(recno)) >= 0 ? 0 : 1;
    }
    auto ix = blockIndex(*b, kind);
    if (!ix)
        return kErrArgument;
    const long pos = ix->positionOf(std::uint32_t(recno));
    if (pos < 0)
        return 1;
    setCursor(b->Slot(slotForKind(kind)), std::uint32_t(recno), std::uint32_t(pos));
    return 0;
}

int DB_append(LogBlock* b, int)
{
    Guard g(engineMutex());
    auto t = b ? tableOf(&b->QsoDbf) : nullptr;
    if (!t)
        return kErrNotOpen;
    std::int32_t recno = 0;
    // An import inside a batch writes its records together.
    const int rc = appendQso(*b, *t, recno, true);
    if (rc == 0) {
        b->QsoDbf.CurRecNo = recno;
        syncHandle(b->QsoDbf, *t);
    }
    return rc;
}

// Copies one raw QSO record from the log to a mirror table. recno 0 means the log's last record,
// and 0 together with mark 255 copies nothing but flushes the mirror.
int QDBdupAppend(LogBlock* b, DbfHandle* mirror, int recno, int mark)
{
    Guard g(engineMutex());
    auto m = tableOf(mirror);
    auto t = b ? tableOf(&b->QsoDbf) : nullptr;
    if (!m || !t)
        return kErrNotOpen;
    if (recno == 0 && mark == 255) {
        const int rc = m->flush();
        syncHandle(*mirror, *m);
        return rc;
    }
    if (m->recordLength() != t->recordLength())
        return kErrBadFile;
    const std::int32_t src = recno == 0 ? t->count() : recno;
    const std::uint8_t* raw = t->record(src);
    if (!raw)
        return kErrNoRecord;
    int rc;
    // With 10 records in the mirror, log record 11 is appended and record 5 overwritten in place,
    // so both tables keep the same numbering. recno 0 appends whatever the mirror's count is.
    if (recno == 0 || src == m->count() + 1) {
        std::int32_t at = 0;
        rc = m->append(raw, at);
    } else {
        // Written from offset 0, so a deletion in the log reaches the mirror too.
        rc = m->write(src, 0, t->recordLength(), raw);
    }
    syncHandle(*mirror, *m);
    return rc;
}

static int setQslMark(LogBlock* b, int recno, int mark, std::size_t at)
{
    Guard g(engineMutex());
    auto t = b ? tableOf(&b->QsoDbf) : nullptr;
    if (!t)
        return kErrNotOpen;
    const char c = char(mark);
    // Changes one byte of the raw record, leaving the block's decoded QSO as it was until it is
    // read again. The offsets 40 and 41 count the deletion byte.
    return t->write(recno, at, 1, &c);
}

int QSL_Send(LogBlock* b, int recno, int mark) { return setQslMark(b, recno, mark, 40); }
int QSL_Rcv(LogBlock* b, int recno, int mark) { return setQslMark(b, recno, mark, 41); }

int Idx_KeyRead(char* key, LogBlock* b, int kind)
{
    Guard g(engineMutex());
    if (!key || !b)
        return kErrArgument;
    auto ix = blockIndex(*b, kind);
    if (!ix)
        return kErrArgument;
    const long pos = cursorPos(*ix, b->Slot(slotForKind(kind)));
    if (pos < 0)
        return 1;
    std::uint8_t k[kMaxKey];
    ix->keyOf(ix->at(std::size_t(pos)), k);
    // Gives at most 16 characters and a NUL, so key needs room for 17 bytes.
    std::size_t n = kind == 16 ? 16 : kind == 17 || kind == 21 ? 6 : std::size_t(ix->key().len);
    n = std::min<std::size_t>(n, 16);
    std::memcpy(key, k, n);
    key[n] = 0;
    return 0;
}

// ---- Tables --------------------------------------------------------------------

int dbf_open(const char* path, DbfHandle* h)
{
    Guard g(engineMutex());
    if (!path || !h)
        return kErrArgument;
    int err = 0;
    auto t = openShared(path, err);
    if (!t)
        return err;
    *h = DbfHandle{};
    // The handle is overwritten without looking at what it held, so one still open has to be
    // closed before.
    h->FileHandle = addTable(t);
    h->CurRecNo = -1;
    syncHandle(*h, *t);
    return 0;
}

int dbf_close(DbfHandle* h)
{
    Guard g(engineMutex());
    if (!h)
        return kErrArgument;
    if (auto t = tableOf(h))
        t->flush();
    closeDbf(*h);
    return 0;
}

int dbf_read(DbfHandle* h, int n, void* buffer)
{
    Guard g(engineMutex());
    auto t = tableOf(h);
    if (!t || !buffer)
        return t ? kErrArgument : kErrNotOpen;
    const std::uint8_t* r = t->walkRecord(n);
    if (!r)
        return kErrNoRecord;
    // The deletion byte is left out: buffer gets one byte less than the record length and has to
    // be that large.
    std::memcpy(buffer, r + 1, t->recordLength() - 1u);
    h->CurRecNo = n;
    syncHandle(*h, *t);
    return 0;
}

int dbf_read2(DbfHandle* h, int n, void* buffer, int offset, int length)
{
    Guard g(engineMutex());
    auto t = tableOf(h);
    if (!t)
        return kErrNotOpen;
    // Offsets here count the deletion byte, so 0 reads the '*' or blank that dbf_read leaves out.
    // CurRecNo does not move.
    if (!buffer || offset < 0 || length < 0 || offset + length > t->recordLength())
        return kErrArgument;
    const std::uint8_t* r = t->walkRecord(n);
    if (!r)
        return kErrNoRecord;
    std::memcpy(buffer, r + offset, std::size_t(length));
    return 0;
}

int dbf_read_column(DbfHandle* h, int first, int count, int offset, int length, void* out, int* read)
{
    // A unique_lock, because the lock is given up in the middle of a long read.
    std::unique_lock<EngineLock> g(engineMutex());
    if (read)
        *read = 0;
    auto t = tableOf(h);
    if (!t)
        return kErrNotOpen;
    if (!out || !read || first < 1 || count < 0 || offset < 0 || length < 0 || offset + length > t->recordLength())
        return kErrArgument;
    // A long read copies the file's bytes without holding the engine, so
    // threads reading at once are not taken in turn; what it copied stands
    // only if nothing changed the table meanwhile, else it is read again.
    Table::FileSpan span;
    if (t->fileSpan(first, count, offset == 0 && length == t->recordLength(), span)) {
        const std::int32_t id = h->FileHandle; // packed: copy before use
        // Holds the table while the engine is unlocked: another thread may close the handle, and
        // the object must neither vanish nor have its address taken by a new table before the
        // comparison below.
        const std::shared_ptr<Table> keep = reg().tables.at(id);
        g.unlock();
        const bool copied =
            Table::readSpan(span, count, std::size_t(offset), std::size_t(length), static_cast<std::uint8_t*>(out));
        ::close(span.Fd);
        g.lock();
        // The handle may have been closed or changed meanwhile, so the old pointer is not used
        // again.
        t = tableOf(h);
        if (!t)
            return kErrNotOpen;
        if (copied && t == keep.get() && t->generation() == span.Generation) {
            *read = count;
            return 0;
        }
        // The table may have another record length by now, so the range is checked again before
        // the read under the lock.
        if (offset + length > t->recordLength())
            return kErrArgument;
    }
    *read = t->readColumn(first, count, std::size_t(offset), std::size_t(length), static_cast<std::uint8_t*>(out));
    return 0;
}

int dbf_write2(DbfHandle* h, int n, const void* bytes, int offset, int length)
{
    Guard g(engineMutex());
    auto t = tableOf(h);
    if (!t)
        return kErrNotOpen;
    if (!bytes || offset < 0 || length < 0 || offset + length > t->recordLength())
        return kErrArgument;
    // A number one past the end appends: with 10 records, n = 11 adds a blank record holding just
    // the given bytes. Other numbers go to write.
    if (n == t->count() + 1) {
        std::vector<std::uint8_t> raw(t->recordLength(), ' ');
        std::memcpy(raw.data() + offset, bytes, std::size_t(length));
        std::int32_t at = 0;
        const int rc = t->append(raw.data(), at);
        syncHandle(*h, *t);
        return rc;
    }
    const int rc = t->write(n, std::size_t(offset), std::size_t(length), bytes);
    syncHandle(*h, *t);
    return rc;
}

int dbf_delete(DbfHandle* h, int n)
{
    Guard g(engineMutex());
    auto t = tableOf(h);
    if (!t)
        return kErrNotOpen;
    const char star = '*';
    // Deleting sets the mark and leaves the record in place with its number and its data.
    return t->write(n, 0, 1, &star);
}

int dbf_recno(DbfHandle* h)
{
    Guard g(engineMutex());
    return h ? h->CurRecNo : -1;
}

int dbf_create(const char* path, const void* layout)
{
    Guard g(engineMutex());
    if (!path || !layout)
        return kErrArgument;
    QsoTableLayout s;
    // Copied out because the caller's pointer need not be aligned for the struct.
    std::memcpy(&s, layout, sizeof s);
    std::uint8_t w[kVarFields];
    int sum = 0;
    for (int k = 0; k < kVarFields; ++k) {
        // A width has to fit one byte and must not be 0; the sum is then held against the block's
        // raw field area.
        if (s.Field[k].Width < 1 || s.Field[k].Width > 255)
            return kErrArgument;
        w[k] = std::uint8_t(s.Field[k].Width);
        sum += w[k];
    }
    if (sum > kRawFieldArea)
        return kErrArgument;
    return Table::create(path, qsoFields(w), s.Version ? s.Version : 3);
}

int dbf_replace(const char* from, const char* to, const char* keepAs)
{
    Guard g(engineMutex());
    if (!from || !to || !*from || !*to)
        return kErrArgument;
    // Both closed here first: nothing of this process may point into them.
    if (openedTable(from) || openedTable(to))
        return kErrLocked;
    return Table::replaceFile(from, to, keepAs ? keepAs : "", g_shared);
}

int dbf_packwk(DbfHandle* h, void*, int)
{
    Guard g(engineMutex());
    auto t = tableOf(h);
    if (!t)
        return kErrNotOpen;
    const int rc = t->pack();
    // Packing can renumber records, so the old current number would name another one.
    h->CurRecNo = -1;
    syncHandle(*h, *t);
    return rc;
}

const char* Get_lupdate(DbfHandle* h)
{
    Guard g(engineMutex());
    thread_local char text[16];
    auto t = tableOf(h);
    if (!t) {
        text[0] = 0;
        return text;
    }
    const std::uint8_t* d = t->date();
    // The first date byte counts years from 1900, so 100 prints as 2000. The text lives in a
    // buffer per thread and lasts until that thread's next call.
    std::snprintf(text, sizeof text, "%04u/%02u/%02u", 1900u + d[0], unsigned(d[1] % 100), unsigned(d[2] % 100));
    return text;
}

// ---- Indexes ---------------------------------------------------------------------

int idx_open(const char* path, IndexSlot* slot)
{
    Guard g(engineMutex());
    if (!path || !slot)
        return kErrArgument;
    // What the slot held is released first and without saving, even if the open then fails.
    closeSlot(*slot, false);
    // The file names its table and kind.
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return kErrOpen;
    std::uint32_t head[8] = {};
    std::string tp;
    // Word 1 is the kind and word 7 the length of the table path that follows. The length is
    // limited before the string is sized by it, so a damaged file cannot ask for a huge buffer.
    bool ok = std::fread(head, 4, 8, f) == 8 && head[7] > 0 && head[7] <= 4096;
    if (ok) {
        tp.resize(head[7]);
        ok = std::fread(tp.data(), 1, tp.size(), f) == tp.size();
    }
    std::fclose(f);
    const int kind = int(head[1]);
    if (!ok || keyForKind(kind).len == 0)
        return kErrBadFile;
    // Only a table the caller opened: the path inside the file is never
    // opened (a stale or crafted file would have us repair what it names).
    auto t = openedTable(tp);
    // Master kinds belong to master tables and the others to QSO tables; a mismatch is reported as
    // stale, like a table that is not open.
    if (!t || isQsoTable(*t) != !masterKind(kind))
        return kErrStale;
    auto ix = std::make_shared<Index>(t, kind, path, false);
    const int rc = ix->load();
    if (rc != 0)
        return rc;
    const std::uint16_t id = addIndex(ix);
    if (!id)
        return kErrIo;
    std::memset(slot->Handle, 0, sizeof slot->Handle);
    slot->Handle[0] = std::uint8_t(id);
    slot->Handle[1] = std::uint8_t(id >> 8);
    setPath(slot->Path, path);
    return 0;
}

int idx_close(IndexSlot* slot)
{
    Guard g(engineMutex());
    if (!slot)
        return kErrArgument;
    closeSlot(*slot, false);
    return 0;
}

int idx_search(IndexSlot* slot, const char* key, int len)
{
    Guard g(engineMutex());
    auto ix = indexOf(slot);
    if (!ix || !key || len < 0)
        return 0;
    const auto* k = reinterpret_cast<const std::uint8_t*>(key);
    const std::size_t n = strnlen(key, std::size_t(len));
    const std::size_t pos = ix->lowerBound(k, n);
    // Matches the key as a prefix and returns the record number of the first hit, deleted or not.
    // On 0 the cursor stays where it was.
    if (!ix->matches(pos, k, n))
        return 0;
    setCursor(*slot, ix->at(pos), std::uint32_t(pos));
    return int(ix->at(pos));
}

int idxLsearch(IndexSlot* slot, const char* key)
{
    Guard g(engineMutex());
    auto ix = indexOf(slot);
    if (!ix || !key)
        return 0;
    const auto* k = reinterpret_cast<const std::uint8_t*>(key);
    const std::size_t n = strnlen(key, std::size_t(ix->key().len));
    // upperBound gives the position just behind the entries that match, so the last match is one
    // before it: matches at 4 to 6 give 7, and entry 6 is returned. 0 means there is nothing
    // before it to look at.
    const std::size_t up = ix->upperBound(k, n);
    if (up == 0 || !ix->matches(up - 1, k, n))
        return 0;
    setCursor(*slot, ix->at(up - 1), std::uint32_t(up - 1));
    return int(ix->at(up - 1));
}

// Shared by the four moves: how is 0 for top, 1 for bottom, 2 for next and 3 for back. Deleted
// records are not skipped here, unlike in the ZVK walks.
static int idxMove(IndexSlot* slot, int how)
{
    Guard g(engineMutex());
    auto ix = indexOf(slot);
    if (!ix)
        return 0;
    const long size = long(ix->size());
    long pos;
    switch (how) {
    case 0: pos = 0; break;
    case 1: pos = size - 1; break;
    default: {
        const long cur = cursorPos(*ix, *slot);
        if (cur < 0)
            return 0;
        pos = cur + (how == 2 ? 1 : -1);
    }
    }
    // Stepping off either end returns 0 and leaves the cursor on the entry it had, so a move the
    // other way still works.
    if (pos < 0 || pos >= size)
        return 0;
    setCursor(*slot, ix->at(std::size_t(pos)), std::uint32_t(pos));
    // Loads ahead in the direction of travel: after bottom or back, the entry before this one.
    prefetchNext(*ix, how == 3 || how == 1 ? pos - 1 : pos + 1);
    return int(ix->at(std::size_t(pos)));
}

int idx_top(IndexSlot* slot) { return idxMove(slot, 0); }
int idx_bottom(IndexSlot* slot) { return idxMove(slot, 1); }
int idx_next(IndexSlot* slot) { return idxMove(slot, 2); }
int idx_back(IndexSlot* slot) { return idxMove(slot, 3); }

int MakeIndex(const char* tablePath, const char* field, const char* indexPath)
{
    Guard g(engineMutex());
    if (!tablePath || !field || !indexPath)
        return kErrArgument;
    int kind = 0;
    if (std::strcmp(field, "GL") == 0)
        kind = 21;
    else if (std::strcmp(field, "CALL") == 0)
        kind = 16;
    else if (std::strcmp(field, "CODE") == 0)
        kind = 17;
    else
        return kErrArgument;
    int err = 0;
    auto t = openShared(tablePath, err);
    if (!t)
        return err;
    if (!isQsoTable(*t))
        return kErrBadFile;
    // Built outside the registry: the work ends as a file, and the caller gets at it with
    // idx_open. That needs the table open through a handle, as this function's own reference ends
    // here.
    Index ix(t, kind, indexPath, false);
    ix.rebuild();
    const int rc = ix.save();
    if (rc == 0)
        t->stampSaved();
    return rc;
}

// ---- Master marks -------------------------------------------------------------------

int Wget_bit(char* out, LogBlock* b)
{
    if (!out || !b)
        return kErrArgument;
    static const char marks[] = {' ', 'W', 'C', '-'};
    // Two bits per mark, lowest first, from byte 1 on. Mark 5 sits in byte 1 + 5 / 4 = 2, shifted
    // by (5 % 4) * 2 = 2; the value 0 to 3 picks the character.
    for (int i = 0; i < 16; ++i)
        out[i] = marks[(b->Master.WkdCfm[1 + i / 4] >> ((i % 4) * 2)) & 3];
    out[16] = 0;
    return 0;
}

int Wput_bit(LogBlock* b, const char* m)
{
    if (!m || !b)
        return kErrArgument;
    std::uint8_t packed[4] = {};
    for (int i = 0; i < 16; ++i) {
        const int v = m[i] == 'W' ? 1 : m[i] == 'C' ? 2 : m[i] == '-' ? 3 : 0;
        // The reverse of Wget_bit: 'C' as mark 5 puts 2 << 2 = 8 into packed[1]. A NUL ends the
        // text early and the remaining marks stay 0, which is blank.
        packed[i / 4] = std::uint8_t(packed[i / 4] | v << ((i % 4) * 2));
        if (!m[i])
            break;
    }
    // Byte 0 is not one of the marks and keeps its value.
    std::memcpy(b->Master.WkdCfm + 1, packed, 4);
    return 0;
}

} // extern "C"

} // namespace nubrix

#pragma once
// The log engine: QSO data, master data, their indexes and the user lists.
//
// Conventions shared by every function below:
// - 0 means success for status results; keyed searches return a record
//   number (0 or less = none). Record numbers run from 1 to the count.
// - The engine keeps no per-caller state of its own: the current record and
//   the cursor of every index live in the bytes of the LogBlock, the DbfHandle
//   and the IndexSlot that the caller passes, so a byte copy of a block
//   (CopyLogContext) reads and walks without moving the block it came from.
//   Shared state (open files, maps, sorted indexes) sits behind the ids those
//   bytes carry.
// - Texts are CP932 bytes. Fixed fields come back blank-padded to their width
//   and NUL-terminated; fields given for a write may end at a NUL and are
//   padded (never split inside a double-byte character).
// - Every function may be called from any thread; calls are serialised
//   (engine/EngineLock.h). The thread that calls first goes in cheapest;
//   another thread's call costs it one fence now and then.
//
// Durability (a killed process and a power cut alike): once ZVK_flush (or
// QDBdupAppend's end of batch for the mirror, or a close) returns 0, every
// change acknowledged before it is on disk byte for byte, and no change
// acknowledged earlier is damaged by a later one that a cut interrupts: an
// in-place write (ZVK_update, QSL_Send, QSL_Rcv, dbf_write2, dbf_delete) is
// journaled and synced before the record is touched and is redone at the next
// open when the cut tore it. A change not yet flushed may be there or not,
// whole (an update) or, for an append, possibly cut short; it never reaches
// into records that were there before. Costs: one fdatasync for a durable
// append, one for a durable in-place write (its journal entry; the table
// follows at the next append's flush or the close), and the first change
// after an open syncs the table's unclean mark and the journal's folder once.
// A table replaced whole (create,
// pack, sort) and every index file is synced before its rename and its folder
// after, so once the call returns a cut cannot bring the old file back.
// Index files are derived data: after a stop without a clean close every
// index is rebuilt at the next full open (in shared use only one whose stamp
// shows more than appends since it was saved), and deleting them is always
// safe.
//
// Shared use (SetDbsShare(1), several processes on one log): every append,
// in-place write and header write takes a short write lock on the table and
// first takes in the records other users appended, so nothing is written over
// another user's record and the header count written at a flush or close is
// the file's, never below a count another user made durable. An operation
// that replaces the table file (dbf_packwk, dbf_patch, DateTimeSort, ZVK_zap,
// dbf_replace) holds that lock while it reads every record any user wrote
// and puts the new file in place. A process whose table file was replaced so
// notices it (device and inode of the path) before its next write and takes
// up the new file: its appends land in the live file; its in-place writes,
// which name records by numbers the replacement may have changed, get
// kErrStale until it opens the log again. Reads keep the file as it was
// until then.
//
// Index kinds: 16 callsign (callsign, then date-time), 17 area code (code,
// then date-time), 21 work index (grid locator, built by MakeIndex), 24
// record order, 34 master by code, 35 master by class and code, 36 master by
// flag and code, 41 master browsing order (class and code). A kind may carry
// the flag 0x200 (ZVK_seek: report several matches).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "engine/LogRecords.h"

namespace nubrix {

// Result codes beyond 0.
enum EngineError : int {
    kErrOpen = 1,       // the file is missing or cannot be opened
    kErrBadFile = 2,    // not a table or index of ours, or damaged beyond repair
    kErrLocked = 3,     // another process is writing this table
    kErrIo = 4,         // a read or write failed
    kErrNotOpen = 5,    // the handle is not open
    kErrArgument = 6,   // a bad argument (kind, offset, length, buffer)
    kErrStale = 15,     // the work index no longer fits the data, or another
                        // shared user replaced the table (open it again)
    kErrJournal = 16,   // the table's redo journal cannot be read or is damaged
                        // before its end: kept as it is, the table not opened
    kErrNoRecord = 21,  // no such record (outside 1..count)
};

// Answer words of ZVK_append / ZVK_update (message-box codes).
inline constexpr int kAnswerWritten = 6;
inline constexpr int kAnswerCancelled = 2;
inline constexpr int kAnswerNo = 7;

// Engine version the program checks for.
inline constexpr int kEngineVersion = 345602;

// Progress texts while opening (rebuilding indexes); may be null.
using NubrixNote = void (*)(const char* text);
// Asks the operator; returns 6 (yes), 7 (no) or 2 (cancel).
using NubrixConfirm = int (*)(const char* text, const char* caption);

// The table layout that dbf_create takes: the eight widths of His .. Remarks2
// as 32-bit values 8 bytes apart from byte 68; Version 0 means 3.
#pragma pack(push, 1)
struct QsoTableLayout {
    std::uint8_t Version;
    std::uint8_t Reserved[67];
    struct {
        std::int32_t Width;
        std::int32_t Unused;
    } Field[kVarFields];
};
#pragma pack(pop)
static_assert(sizeof(QsoTableLayout) == 132);

// Files of a log whose data path is "<dir>/<name>[.MST]": master data
// "<dir>/<name>.MST", QSO data "<dir>/<name>.qdb", indexes "<name>.qcx"
// (callsign), ".qax" (area code), ".mcx" (master code), ".mkx" (master class),
// ".mfx" (master flag); the work index is the data path with ".!gl".
std::string QsoDataPath(const std::string& dataPath);
std::string MasterDataPath(const std::string& dataPath);

// Where the open QSO table of a block keeps its records' parts, for readers
// of raw records (dbf_read_column): the callsign at 1 (20 bytes), the stamp
// at 21 (6), the code at 27, G-L at 33 (6 each), QSL at 39 (3), the flag word
// at 42, then the eight texts. false when the block's QSO table is not open.
struct QsoRawLayout {
    int RecordLength = 0;
    int Offset[kVarFields] = {};
    int Width[kVarFields] = {};
};
bool GetQsoRawLayout(const LogBlock& block, QsoRawLayout& layout);
// The date "yy/mm/dd" and time "hh:mm" + zone letter of a raw record's
// stamp, as a read decodes them (date 9 bytes, time 7, NUL-terminated).
void QsoStampText(const void* stamp, char* date, char* time);

extern "C" {

// ---- Open, close, share, version -------------------------------------------

// Opens a log into block. path null or empty reopens block->DataPath. Modes
// 33 (start-up), 1 (a chosen ".MST" file), 0 and 5 (reopen the same data):
// QSO data, master data and the five indexes; a missing or stale index, and
// every index of a table that was not closed cleanly (then the work index
// file is removed too), is rebuilt with progress texts through note, while
// an index saved before records were appended, with no other change since,
// takes those records in (in shared use also when the table was not closed
// cleanly: the mark stays while anyone is in); a torn
// in-place write is redone from the journal, and bytes after the last whole
// record are cut (the end mark put back); a missing QSO file beside an
// existing master file is created with the default widths. Mode 2 opens the
// QSO table alone (path, else block->QsoPath) for reading and DB_append, as
// the import source and the width converter do. Fills QsoDbf, MasterDbf, the
// paths, the widths and field offsets; CurRecNo -1. A table another process
// writes gives kErrLocked (3); 0 = open.
int NubrixOpen(NubrixNote note, LogBlock* block, const char* path, int mode);
// Closes what NubrixOpen opened (modes 0, 1, 2, 5 alike): saves the indexes
// (in shared use not one whose file misses only up to 64 appended records:
// the next open takes them in), writes the header, releases the locks. A version byte of 3 or 26 that the
// caller put into QsoDbf (26: DX callsigns are duplicate-checked with their
// "/" part) is written into the QSO table's header, as by DB_append and
// ZVK_flush. A master count that the caller
// lowered after direct writes (handle word at 20 = 3) drops those records.
int NubrixClose(LogBlock* block, int mode);
// 1 = shared use on (later opens let other shared users in; writes take a
// short lock and see their appends); 0 = query (nonzero = shared);
// 2 = before the final close (no effect); 0x80 + b = UTC letter 'Z' (b = 1)
// or 'U' (b = 0) for records read back. Returns the shared state.
int SetDbsShare(int what);
// Registers the question that ZVK_append / ZVK_update ask when their answer
// word comes in nonzero. Null = write without asking.
void NubrixSetConfirm(NubrixConfirm confirm);
// 345602.
int GetZvdllVersion();
// The engine's build date ("YYYY/MM/DD", at most 20 characters).
const char* GetDll__Date();

// ---- QSO records --------------------------------------------------------------

// Makes record recno current: fills the whole QsoRecord, KeyText (the 43
// bytes after the deletion byte), the raw field area and CurRecNo. Modes 1, 3,
// 7, 8, 9, 12 read; 16 and 17 also position that index on the record.
// Deleted records read like others. kErrNoRecord outside 1..count.
int ZVK_read(LogBlock* block, int recno, int mode);
// Reads record recno into a private buffer (widths and field offsets set);
// the block is not changed.
int ZVK_readv(LogBlock* block, int recno, QsoRecord* out);
// Finds the first entry whose key begins with key (its length up to the NUL):
// 16 / 17 make that QSO current and position the index; 34 / 35 / 36 load
// the master record (MasterRecord, MasterDbf.CurRecNo). With 0x200 in kind
// the first byte of key is cleared when more than one entry matches.
// 0 = found.
int ZVK_seek(LogBlock* block, char* key, int kind);
// Moves n entries along kind (24 = record order) from the current position
// and reads the record there; nonzero (nothing moved) when it would pass an
// end; kErrStale on a work index the data has outgrown. Deleted records are
// stepped over along an index.
int ZVK_skip(LogBlock* block, int n, int kind);
// First / last entry along kind; nonzero when there is none.
int ZVK_top(LogBlock* block, int kind);
int ZVK_btm(LogBlock* block, int kind);
// Appends the block's QsoRecord (kind 16) or MasterRecord (kind 34) and
// keeps the indexes. *answer in: nonzero = ask first; out: 6 written,
// 2 cancelled, 7 answered no. 0 = written; the record survives a crash of
// the process from the moment this returns.
int ZVK_append(LogBlock* block, int kind, int* answer);
// Rewrites record recno from the block (kind 16 QSO, 34 master); before is
// the block as it was read. Same answer word as ZVK_append.
int ZVK_update(LogBlock* block, const LogBlock* before, int recno, int kind, int* answer);
// Makes everything written so far durable, power cut or not (header, then
// one fdatasync per changed table).
int ZVK_flush(LogBlock* block);
// Empties the QSO data (durably: nothing appended later mixes with the old).
int ZVK_zap(LogBlock* block);
// Positions index kind (16, 17, 21, 34-36, 41) on record recno; key may be
// null. Kind 0 re-files the callsign entry of recno. 0 = positioned.
int ZVK_idxrmv(LogBlock* block, int recno, int kind, const char* key);
// Appends the current QsoRecord without asking (imports, conversions).
// number (a source line number) is not stored. 0 = written; it survives a
// crash of the process from then on, as by ZVK_append. Inside a batch on
// the QSO handle (dbf_write_batch_begin; outside shared use) an import's
// records are gathered instead and written together, at the latest when
// the batch ends: from then on they survive a killed process (a flush makes
// them survive a power cut), a kill before loses them (never an earlier
// record), and a failed write drops them all with an error from the call
// that wrote them (this one, the batch's end or the flush). Reads see them
// at once.
int DB_append(LogBlock* block, int number);
// Repeats a change in the mirror table: recno 0 appends the newest QSO,
// recno n copies record n; (0, 255) ends a batch (makes the mirror durable).
int QDBdupAppend(LogBlock* block, DbfHandle* mirror, int recno, int mark);
// Sets the sent (QSL character 2) / received (character 3) mark of recno.
int QSL_Send(LogBlock* block, int recno, int mark);
int QSL_Rcv(LogBlock* block, int recno, int mark);
// The key at the position of index kind: 16 the first 16 callsign
// characters, 17 the code, 21 the grid locator, master kinds their key;
// NUL-terminated, at most 17 bytes written. 0 = read.
int Idx_KeyRead(char* key, LogBlock* block, int kind);

// ---- Tables -------------------------------------------------------------------

// Opens a table (a mirror, or the QSO table again) into handle. 0 = open.
int dbf_open(const char* path, DbfHandle* handle);
int dbf_close(DbfHandle* handle);
// Record n from the byte after its deletion byte, record length - 1 bytes.
int dbf_read(DbfHandle* handle, int n, void* buffer);
// length bytes from raw offset offset (0 = deletion byte) of record n.
int dbf_read2(DbfHandle* handle, int n, void* buffer, int offset, int length);
// The length bytes at raw offset offset of records first, first + 1, ...
// (at most count of them) one after the other into out; read gets the
// number of records read (fewer past the end). 0 = read. Threads may read
// at once: a long read copies without holding the engine, and what it gives
// is what the table held at one moment (a write on another thread meanwhile
// has it read again).
int dbf_read_column(DbfHandle* handle, int first, int count, int offset, int length, void* out, int* read);
// Writes length bytes at raw offset offset of record n; n = count + 1
// appends a record (blank-filled, then written). Keeps the indexes.
int dbf_write2(DbfHandle* handle, int n, const void* bytes, int offset, int length);
// Marks record n deleted ('*').
int dbf_delete(DbfHandle* handle, int n);
// A batch of in-place writes to the table of handle (dbf_write2, dbf_delete,
// ZVK_update, QSL_Send, QSL_Rcv and the like, through any handle of that
// table): they cost one sync together instead of one each. Reads see them at
// once; a cut before the end leaves each record whole, old or new. Once
// dbf_write_batch_end returns 0, every write made so far survives a power
// cut (so do a flush and a close, which end what the handle left open).
// Batches nest; each end makes the writes so far durable. 0 = ok;
// dbf_write_batch_end without a begin on that handle gives kErrArgument.
int dbf_write_batch_begin(DbfHandle* handle);
int dbf_write_batch_end(DbfHandle* handle);
// The handle's current record number.
int dbf_recno(DbfHandle* handle);
// Creates an empty QSO table with the widths of layout (replacing a file).
int dbf_create(const char* path, const void* layout);
// Puts the closed table file from in place of to: from (its journal redone,
// its tail put right, given a new id so that no saved index passes for it)
// is synced and renamed over to, the folder synced; the old to keeps its
// bytes under keepAs (null or empty: it goes), its journal with it. A cut
// at any moment leaves to old or new, whole. In shared use this happens
// under the write lock and other users take up the new file before their
// next write. Neither file may be open in this process; another process
// holding to gives kErrLocked (outside shared use); a from that is not a
// table gives kErrBadFile; on any failure to is untouched. 0 = replaced.
int dbf_replace(const char* from, const char* to, const char* keepAs);
// Writes length bytes at raw offset of each record recnos[i] (bytes holds
// count runs of length bytes, one for each; the last given for a record
// wins), all or nothing: the table is copied with them in place and the
// copy, synced, is renamed over it, so a cut at any moment leaves the old
// table or the new one, whole. Record numbers stay; indexes whose keys do not
// hold those bytes keep their order. In shared use it runs as dbf_packwk
// does. kErrNoRecord (nothing written) when a number is outside 1..count.
int dbf_patch(DbfHandle* handle, int offset, int length, int count, const int* recnos, const void* bytes);
// Removes the deleted records (work and size are the caller's buffer; the
// engine needs none). Power-safe: the packed file, synced, replaces the old at
// once, and the rename is synced before this returns.
int dbf_packwk(DbfHandle* handle, void* work, int size);
// The last-update date of the table as "YYYY/MM/DD".
const char* Get_lupdate(DbfHandle* handle);

// ---- Indexes ------------------------------------------------------------------

// Opens an index file (made by MakeIndex) into slot; nonzero = missing,
// damaged or stale. The table the file names must be open in this process
// (NubrixOpen, dbf_open); the file never makes the engine open a table, and
// one naming a table that is not open gives kErrStale (build it again).
int idx_open(const char* path, IndexSlot* slot);
int idx_close(IndexSlot* slot);
// First entry whose key begins with the first len bytes of key; the record
// number (0 = none), and the slot is positioned there.
int idx_search(IndexSlot* slot, const char* key, int len);
// Newest (last) entry whose key begins with key (its length up to the NUL).
int idxLsearch(IndexSlot* slot, const char* key);
// Record number of the first / last / next / previous entry, 0 past an end.
int idx_top(IndexSlot* slot);
int idx_bottom(IndexSlot* slot);
int idx_next(IndexSlot* slot);
int idx_back(IndexSlot* slot);
// Builds an index of the QSO table at tablePath by field ("GL") into
// indexPath. 0 = built.
int MakeIndex(const char* tablePath, const char* field, const char* indexPath);

// ---- Master marks ---------------------------------------------------------------

// Unpacks MasterRecord.WkdCfm into 16 mark characters (' ', 'W', 'C', '-');
// out gets a NUL after them (17 bytes).
int Wget_bit(char* out, LogBlock* block);
// Packs 16 mark characters into MasterRecord.WkdCfm (byte 0 kept).
int Wput_bit(LogBlock* block, const char* marks);

// ---- User lists -----------------------------------------------------------------

// Opens list n (0 U, 1 V, 2 W) from a text file: a title line, then one entry
// a line, columns separated by tabs or commas. Count, title and path are set;
// the record is the first entry. The title line may end in a tab and
// "HIDE=<n>", the list's display flags. 0 = open.
int User_open(NubrixNote note, int n, UserListHandle* handle, const char* path);
int User_close(UserListHandle* handle);
// Finds key (a callsign, blank-padded) in callsign order; the 1-based
// position (0 = none) and the record filled.
int User_Seek(UserListHandle* handle, const char* key);
// Reads entry n of order 'Z' (input), 'C'/'c' (callsign) or 'J' (area code).
// 0 = read, nonzero past the end.
int User_Read(int order, int n, UserListHandle* handle);
// The list's date text: its file's modification date "yyyy/mm/dd" ("" when
// the list is not open).
const char* User_DateText(const UserListHandle* handle);
// The display flags of the title line: bit 0 hides column 2, bit 1 columns
// 3 and 4.
int User_Flags(const UserListHandle* handle);
// The input-order number (1-based) of the record last read or found.
int User_InputNo(const UserListHandle* handle);

// ---- Text files -----------------------------------------------------------------

// Handles of text files are 2 or more; 0 means the file could not be opened
// or made (callers treat anything below 2 as a failure).
//
// Opens a text file for reading line by line.
int T_Open(const char* path);
// Reads the next line into buffer (size bytes with the NUL), its line end
// ("\r\n" or "\n") kept as the file has it; a line too long for the buffer
// comes in pieces of size - 1 bytes, the last one carrying the line end.
// 0 = a line read; 1 at the end of the file; another value on an error.
int T_Gets(char* buffer, int size, int handle);
// Reads the next line without its line end into buffer (size bytes with the
// NUL). A longer line is cut on a whole character and the rest of it skipped.
// 0 = a line read; 1 at the end of the file; another value on an error.
int T_GetDbs(char* buffer, int size, int handle);
// Starts a text file that replaces path when T_Close finishes it: until
// then the lines go to a file beside it, and path keeps what it held.
int T_Create(const char* path);
// Writes text as one line: "\r\n" follows unless text already ends in "\n".
// Buffered; 0 = taken. After a failed write every later call fails too; a
// null text gives up the file (T_Close then keeps the old one).
int T_Puts(const char* text, int handle);
// Closes a text file. One being written is completed (written out, synced,
// renamed over its path, the folder synced) only when every write so far
// succeeded; otherwise the old file stays whole and the new one is removed.
// 0 = done; nonzero when anything failed (errno tells why).
int T_Close(int handle);

// ---- Old QSO data (OldData.cpp) ---------------------------------------------------
//
// An old-data file (".dbs") is a dBase III table (version byte 3, character
// fields) of the fifteen fields below, in this order and with these widths:
// CALL 7, SUFFIX 3, DATE 6 ("yymmdd"), TIME 5 ("hhmm" and the zone letter),
// HIS 3, MY 3, FREQ 7, MODE 3, CODE 6, GL 6, QSL 3, NAME 12, QTH 28,
// REMARKS1 54, REMARKS2 54. Field names are compared without case; a field
// wider than its width here is cut on a whole character.
//
// DbsDbrOpen / DbsDbrRead fill the handle: the current record's texts
// (NUL-terminated, trailing blanks kept, date as "yy/mm/dd", time as "hh:mm"
// with the zone letter at 26), Deleted 1 for a record marked deleted, and the
// record count at 280.

} // extern "C"

#pragma pack(push, 1)
struct DbsHandle {
    char Call[8];
    char Suffix[4];      // portable suffix, or a prefix for DX operation
    char Date[9];
    char Time[7];
    char His[4];
    char My[4];
    char Freq[8];
    char Mode[4];
    char Code[7];
    char GL[7];
    char QSL[4];
    char Name[13];
    char QTH[29];
    char Remarks1[55];
    char Remarks2[55];
    std::uint8_t Deleted;
    std::uint8_t Reserved[57];
    std::int32_t Id;     // the engine's, 0 = closed
    std::int32_t RecordCount;
};
#pragma pack(pop)
static_assert(sizeof(DbsHandle) == 284);

extern "C" {

// 0 = opened; kErrOpen, kErrBadFile (not such a table).
int DbsDbrOpen(DbsHandle* handle, const char* path);
// Record n (1..count) into the handle; kErrNoRecord outside.
int DbsDbrRead(DbsHandle* handle, int n);
int DbsDbrClose(DbsHandle* handle);

// ---- Sorting and text -------------------------------------------------------------

// Sorts records a..b of the QSO file at path by date and time (UTC stamps
// compared in JST). The table is opened as NubrixOpen opens it (a journal
// left by a stop is redone first); it must not be open in this process.
// 0 sorted, 1 nothing to do, 3 the table is in use, 2 or another failure.
int DateTimeSort(const char* path, int a, int b);
// Sorts count items. sortKey: low 12 bits the item size, bits 12-19 the key
// length (0 = whole item), bit 30 a 32-bit integer key, bit 31 descending.
// Equal keys keep their order.
int _Qsorter(void* items, int count, std::uint32_t sortKey);
// Leading decimal number of text (blanks and a sign allowed); 0 when none.
long StrToLong(const char* text);
// Band of a frequency text in MHz: 0..14 the band table (1.9 .. 5600 MHz),
// 15 a satellite text ("435/145"), 17 the 10 GHz band, 16 no band.
int FreqPCheck(const char* text);
// Class of an area code: 1 prefecture (2 digits), 3 DX, 4 city (4 digits),
// 5 county (5 digits), 6 ward (6 digits), 7 town or village (5 digits and a
// letter); 0 for an empty or malformed code.
int ChosonCheck(const char* code);
// -1 without a portable designator; 0..9 its area digit ("/3"); 10 another
// designator ("/P", "/MM").
int isPortable(const char* call);
// Compares two "yy/mm/dd" dates (yy above 51 = 19yy): negative, 0, positive.
int DateComp(const char* a, const char* b);
// Half-width letters, digits, symbols and kana turned into full-width; the
// result lives until the next call on this thread.
const char* Han2ZenStr(const char* text);

// ---- Master QTH into QSOs -----------------------------------------------------------

// The master record's QTH name as a QSO takes it: the 34 bytes cut at their
// last "[", trailing blanks removed; out gets it with a NUL (35 bytes).
void MasterQthText(const MasterRecord* master, char* out);
// Copies the master QTH name into every QSO whose QTH is blank and whose
// area code is found in the master data (cut to the QTH width). The count
// of QSOs written; below 0 when the log is not open or a write failed.
int CopyFromMAS(LogBlock* block);

} // extern "C"

// ---- Master data order (MasterSort.cpp) -------------------------------------------

extern "C" {

// Puts the live master records of the open log in code order (kind 34's
// key; equal codes keep their order) and drops the deleted ones, through a
// new file renamed over the old one, as dbf_packwk does. The master indexes
// are built again when next used or opened; MasterRecord is left as it was,
// MasterDbf.CurRecNo -1. 0 = sorted (also when nothing had to move);
// nonzero = the table is unchanged.
int MasterSort(LogBlock* block);

} // extern "C"

// ---- QSL print order (QslOrder.cpp) -----------------------------------------------
//
// A print work table is an array of 30-byte entries: byte 0 'J' for a
// domestic station, 'D' otherwise; bytes 1-7 the station key, the forwarding
// callsign (QslForwardingCall) blank-padded or cut to 7; bytes 8-13 the area
// code; bytes 26-29 the record number (int32, native order; 0 ends the table).
inline constexpr int kQslEntrySize = 30;

extern "C" {

// The callsign a QSO's card is sent to: for route "M" (QSL character 1, either
// case) the manager named after "@" in Remarks1, else in Remarks2 (letters,
// digits and "/"); otherwise the base callsign (of "A/B" the longer part, the
// first when they are as long). Into out (21 bytes), NUL-terminated, no
// blanks; its length (-1 for a null argument).
int QslForwardingCall(const QsoRecord* qso, char* out);
// Fills table (capacity entries) with the QSOs of records from..to (clamped
// to the log; deleted records left out) and the end entry. kind 1 bureau
// order: domestic keys (first two characters an entry of the comma list
// prefixes) by area digit (1-9, then 0), the rest of the key, the first two
// characters; then the other keys by their text; ties by record number.
// 2 = kind 1 reversed; 3 / 4 record order up / down; 8 added to 1 or 2 puts a
// station's QSOs in area-code order. A bad kind, or fewer than QSOs + 1
// entries: kErrArgument and nothing written. 0 = filled.
int JARL_sort(LogBlock* log, void* table, int capacity, const char* prefixes, int from, int to, int kind);
// The same over the records listed (count of them, ascending; numbers out
// of the log or out of order left out) instead of a range: a selection that
// knows its few QSOs sorts only those.
int JARL_sort_records(LogBlock* log, void* table, int capacity, const char* prefixes, const int* records, int count,
                      int kind);

} // extern "C"

// ---- QSO items of printed texts (QsoItems.cpp) ----------------------------------
//
// The items a card or a log list prints from a QSO: "!cp" "!CP" "!PT" "!C1".."!C7"
// "!c0".."!c9" "!DY" "!Dy" "!DM" "!Dm" "!DJ" "!DD" "!Dd" "!DT" "!TH" "!Th" "!TM"
// "!Tm" "!HR" "!hR" "!hS" "!hT" "!FR" "!F3".."!F7" "!MD" "!JC" "!Jc" "!QT" "!NA"
// "!GL" "!NO" "!R1" "!R2" "!Nw" (the date of printing). Any other "!" is copied.
inline constexpr std::size_t kPrintTextMax = 511;

// text with its QSO items replaced from qso (record recNo; 0 or less: no
// number); at most 511 bytes, never half a character. now: the date of
// printing, the clock when null.
std::string ExpandQsoItems(const QsoRecord& qso, int recNo, std::string_view text, const std::tm* now = nullptr);
// The date "!Nw" and the log lists' dates read instead of the clock (tests);
// null: the clock again.
void SetPrintClock(const std::tm* fixed);
// The clock's local time, or the fixed one.
std::tm PrintClock();

extern "C" {

// out (512 bytes) = text with the QSO items from the current record of log; a
// cleared record gives empty items. Returns 1 (the line consumed the record),
// 0 for a null argument.
int PrintDataFmt(LogBlock* log, char* out, const char* text);

} // extern "C"

} // namespace nubrix

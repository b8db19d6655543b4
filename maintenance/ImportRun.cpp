// All-or-nothing imports into a copy of the QSO or master data.
#include "maintenance/ImportRun.h"

#include "core/MirrorRules.h"
#include "engine/Nubrix50.h"
#include "maintenance/EngineFailure.h"
#include "maintenance/ImportRules.h"
#include "platform/text/Cp932.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace nubrix {

namespace fs = std::filesystem;

namespace {

// Imports QSO or master data into a temporary table beside the live one and swaps it in as a
// whole. Begin makes that table, empty when overwriting and otherwise as a copy, records are then
// added one by one, and Commit closes both tables and replaces the live one. Abandon, also called
// by the destructors, drops the temporary table. To find duplicates, the QSO target compares with
// the records of this run and, unless overwriting, with the live log, which it reads through a
// context of its own.
std::string fixed(const char* p, std::size_t room) { return std::string(p, strnlen(p, room)); }

// A tool's own table with its journal and the file the engine was making for it.
void removeTable(const std::string& path)
{
    std::error_code ec;
    // The error_code form does not throw, so a file that is missing or cannot be removed does not
    // stop the others from being tried.
    for (const char* tail : {"", "-j", ".new", ".pk"})
        fs::remove(path + tail, ec);
}

std::string key6(const char* call)
{
    std::string k = cp932::padRight(cp932::trimRight(call), 6);
    return k;
}

// Returns false in every case, so a caller can set the message and fail in one statement; a null
// error is allowed.
bool setErr(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// A master table with its header only (no records), as the empty start of an overwriting import.
bool writeEmptyCopy(const std::string& from, const std::string& to, std::string* error)
{
    std::ifstream in(from, std::ios::binary);
    unsigned char head[32] = {};
    if (!in.read(reinterpret_cast<char*>(head), 32))
        return setErr(error, "read: " + from);
    // A dBASE header holds its own length in bytes 8 and 9, low byte first: 0x61 0x01 means 353.
    // Less than 33 cannot hold the 32 fixed bytes and the terminator.
    const std::size_t length = head[8] | (std::size_t(head[9]) << 8);
    if (length < 33)
        return setErr(error, "read: " + from);
    std::string bytes(length, '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), std::streamsize(length)))
        return setErr(error, "read: " + from);
    // Bytes 4 to 7 are the record count. With that zeroed and the end mark added, the field
    // definitions remain and the table is empty.
    std::memset(bytes.data() + 4, 0, 4);
    bytes += '\x1A';
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // Flushed within the test, so that a full disk is noticed here and not when the stream is
    // destroyed.
    if (!out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush())
        return setErr(error, "write: " + to);
    return true;
}

} // namespace

std::string QsoImportTemp(const std::string& qsoTable) { return qsoTable + ".$im"; }
std::string MasterImportTemp(const std::string& masterTable) { return masterTable + ".$im"; }

void RemoveToolLeftovers(const std::string& qsoTable, const std::string& masterTable)
{
    const fs::path q(qsoTable);
    removeTable(QsoImportTemp(qsoTable));
    removeTable(qsoTable + ".$rp");
    // A table written anew (pack, sort, bulk replace) cut before its rename.
    removeTable(qsoTable + ".pk");
    // replace_extension changes the path it is called on, hence the copy of q. It swaps the
    // extension, whereas the names above are appended to the whole file name.
    removeTable(fs::path(q).replace_extension(".$bk").string());
    // The old data a width change keeps, as far as it had been written.
    std::error_code ec;
    // Only the partly written ".new" file goes; a finished ".$db" is kept.
    fs::remove(fs::path(q).replace_extension(".$db").string() + ".new", ec);
    removeTable((q.parent_path() / "~restore.qdb.tmp").string());
    if (!masterTable.empty()) {
        removeTable(MasterImportTemp(masterTable));
        removeTable(masterTable + ".pk");
    }
}

bool MirrorAfterReplace(const std::string& qsoTable, DbfHandle& mirror, const std::string& mirrorPath)
{
    // The table is opened through a block of its own, so the caller's log need not be open for
    // this.
    auto b = std::make_unique<LogBlock>();
    std::memset(b.get(), 0, sizeof(LogBlock));
    if (NubrixOpen(nullptr, b.get(), qsoTable.c_str(), 2) != 0)
        return false;
    const bool ok = CopyQsoFileToMirror(*b, mirror, mirrorPath, {});
    NubrixClose(b.get(), 2);
    return ok;
}

// ---- QSO data ---------------------------------------------------------------------

QsoImportTarget::QsoImportTarget(LogBlock& log) : log_(log) { }

QsoImportTarget::~QsoImportTarget() { Abandon(); }

bool QsoImportTarget::Begin(bool over, std::string* error)
{
    over_ = over;
    // Cleared so that an errno found after a failure does not stem from some earlier call.
    errno = 0;
    table_ = fixed(log_.QsoPath, sizeof log_.QsoPath);
    temp_ = QsoImportTemp(table_);
    removeTable(temp_);
    if (over) {
        QsoTableLayout layout{};
        // The new table takes the version and widths of the open log, so imported records have the
        // layout the log already uses.
        layout.Version = log_.QsoDbf.Version;
        for (int k = 0; k < kVarFields; ++k)
            layout.Field[k].Width = log_.Qso.FieldWidth[k];
        if (int rc = dbf_create(temp_.c_str(), &layout); rc != 0)
            return setErr(error, EngineFailure("create", rc));
    } else {
        // The copy takes in everything written so far.
        if (int rc = ZVK_flush(&log_); rc != 0)
            return setErr(error, EngineFailure("flush", rc));
        std::error_code ec;
        if (!fs::copy_file(table_, temp_, fs::copy_options::overwrite_existing, ec)) {
            removeTable(temp_);
            return setErr(error, "copy: " + ec.message());
        }
    }
    target_ = std::make_unique<LogBlock>();
    std::memset(target_.get(), 0, sizeof(LogBlock));
    if (int rc = NubrixOpen(nullptr, target_.get(), temp_.c_str(), 2); rc != 0) {
        removeTable(temp_);
        return setErr(error, EngineFailure("open", rc));
    }
    open_ = true;
    // The records go out together, a MiB at a time, instead of one write each.
    dbf_write_batch_begin(&target_->QsoDbf);
    // With 100 records copied this is 101; keepKeys uses it to read back just the records this run
    // has added.
    first_ = target_->RecordCount() + 1;
    // Duplicate lookups seek and read in this second context, so the log's own current record is
    // not moved.
    ctx_ = std::make_unique<LogBlock>();
    CopyLogContext(log_, *ctx_);
    return true;
}

void QsoImportTarget::keepKeys(bool same)
{
    bool& kept = same ? keepSame_ : keepCsv_;
    if (kept)
        return;
    kept = true;
    // Keys are made only for the check a run uses; one asked for late takes the records so far.
    auto record = std::make_unique<QsoRecord>();
    // Reads back from the temporary table, so it must be open; the flag is already set, and Append
    // adds the keys of later records itself.
    for (int n = first_; n < first_ + appended_; ++n)
        if (ZVK_readv(target_.get(), n, record.get()) == 0)
            (same ? same_ : csv_).Insert(same ? SameQsoKey(*record) : CsvDuplicateKey(*record));
}

bool QsoImportTarget::HasSameQso(const QsoRecord& record)
{
    keepKeys(true);
    const std::string key = SameQsoKey(record);
    if (same_.Contains(key))
        return true;
    // An overwriting import discards the log's records, so only those of this run can be
    // duplicates.
    if (over_)
        return false;
    loadLogKeys(key6(record.Call), false);
    return sameLog_.Contains(key);
}

bool QsoImportTarget::HasCsvDuplicate(const QsoRecord& record)
{
    keepKeys(false);
    // Append takes this key again when it gets the same record.
    std::memcpy(&checked_, &record, sizeof record);
    checkedKey_ = CsvDuplicateKey(record);
    if (csv_.Contains(checkedKey_))
        return true;
    if (over_)
        return false;
    // The log's QSOs count by the first six characters of the callsign, the line's by its base callsign.
    const std::size_t cut = checkedKey_.find('\x01');
    // The callsign part up to the first separator is exchanged for the six-character text, and the
    // rest of the key is then added unchanged, which gives the form loadLogKeys stores.
    probe_ = cp932::padRight(std::string_view(checkedKey_).substr(0, cut), 6);
    loadLogKeys(probe_, true);
    probe_.append(checkedKey_, cut, std::string::npos);
    return csvLog_.Contains(probe_);
}

void QsoImportTarget::loadLogKeys(const std::string& prefix, bool csv)
{
    // Each callsign's QSOs are walked once: a regular's hundreds of QSOs are not read again per line.
    if (!(csv ? csvLoaded_ : sameLoaded_).Insert(prefix))
        return;
    std::string k = prefix;
    // The prefix stays marked as loaded even when nothing is found, so later lines with the same
    // callsign do not seek again.
    if (ZVK_seek(ctx_.get(), k.data(), 16) != 0)
        return;
    do {
        // The walk relies on the index keeping equal prefixes together and stops at the first
        // other one.
        if (key6(ctx_->Qso.Call) != prefix)
            break;
        if (csv) {
            const std::string d = CsvDuplicateKey(ctx_->Qso);
            csvLog_.Insert(prefix + d.substr(d.find('\x01')));
        } else {
            sameLog_.Insert(SameQsoKey(ctx_->Qso));
        }
    } while (ZVK_skip(ctx_.get(), 1, 16) == 0);
}

// The caller fills this buffer and then calls Append, which writes it; it exists only after a
// successful Begin.
QsoRecord& QsoImportTarget::Record() { return target_->Qso; }

bool QsoImportTarget::Append(int number, std::string* error)
{
    errno = 0;
    if (int rc = DB_append(target_.get(), number); rc != 0)
        return setErr(error, EngineFailure("append", rc));
    ++appended_;
    if (keepSame_)
        same_.Insert(SameQsoKey(target_->Qso));
    if (keepCsv_) {
        // The key made by HasCsvDuplicate is used again only if the record is still the same byte
        // for byte; otherwise it is computed afresh. It serves one Append and is then cleared.
        const bool checked =
            !checkedKey_.empty() && std::memcmp(&checked_, &target_->Qso, sizeof checked_) == 0;
        csv_.Insert(checked ? checkedKey_ : CsvDuplicateKey(target_->Qso));
        checkedKey_.clear();
    }
    return true;
}

bool QsoImportTarget::Commit(std::string* error)
{
    errno = 0;
    std::string err;
    // The batch's last records are written here: a full disk shows now.
    if (int rc = dbf_write_batch_end(&target_->QsoDbf); rc != 0)
        err = EngineFailure("append", rc);
    // The close is attempted even when the batch failed, and the first error is the one reported.
    if (int rc = NubrixClose(target_.get(), 2); rc != 0 && err.empty())
        err = EngineFailure("close", rc);
    open_ = false;
    // The paths are copied while the slots are still open, as they are needed after the log has
    // been closed.
    const std::string index1 = fixed(log_.Slot(CallIdx).Path, sizeof log_.Slot(CallIdx).Path);
    const std::string index2 = fixed(log_.Slot(SecondIdx).Path, sizeof log_.Slot(SecondIdx).Path);
    // The live log is left alone until the temporary table has been written and closed without
    // error.
    if (err.empty()) {
        // Their files go: not saved first.
        idx_close(&log_.Slot(CallIdx));
        idx_close(&log_.Slot(SecondIdx));
        if (int rc = NubrixClose(&log_, 5); rc != 0)
            err = EngineFailure("close", rc);
        else if (int rc2 = dbf_replace(temp_.c_str(), table_.c_str(), nullptr); rc2 != 0) {
            err = EngineFailure("replace", rc2);
            NubrixOpen(nullptr, &log_, nullptr, 5);
        }
    }
    removeTable(temp_);
    if (!err.empty())
        return setErr(error, err);
    // The indexes describe the old table's records, so they are deleted only after the new table
    // is in place.
    std::error_code ec;
    for (const std::string& f : {index1, index2})
        if (!f.empty())
            fs::remove(f, ec);
    return true;
}

void QsoImportTarget::Abandon()
{
    // After Commit open_ is false, so a following Abandon, such as the destructor's, does not
    // close the table a second time.
    if (open_)
        NubrixClose(target_.get(), 2);
    open_ = false;
    if (!temp_.empty())
        removeTable(temp_);
}

// ---- Master data -------------------------------------------------------------------

MasterImportTarget::MasterImportTarget(LogBlock& log) : log_(log) { }

MasterImportTarget::~MasterImportTarget() { Abandon(); }

bool MasterImportTarget::Begin(bool over, std::string* error)
{
    over_ = over;
    errno = 0;
    table_ = MasterDataPath(fixed(log_.DataPath, sizeof log_.DataPath));
    temp_ = MasterImportTemp(table_);
    removeTable(temp_);
    // Needed in both modes, since the copy and the empty start are both made from the file on
    // disk.
    if (int rc = ZVK_flush(&log_); rc != 0)
        return setErr(error, EngineFailure("flush", rc));
    std::error_code ec;
    if (over ? !writeEmptyCopy(table_, temp_, error)
             : !fs::copy_file(table_, temp_, fs::copy_options::overwrite_existing, ec)) {
        removeTable(temp_);
        // writeEmptyCopy has already set its message, so only the copy's failure is put into words
        // here.
        return over ? false : setErr(error, "copy: " + ec.message());
    }
    if (int rc = dbf_open(temp_.c_str(), &handle_); rc != 0) {
        removeTable(temp_);
        return setErr(error, EngineFailure("open", rc));
    }
    return true;
}

bool MasterImportTarget::HasCode(const std::string& code6)
{
    // When overwriting, no code counts as present, not even one written earlier in this run.
    if (over_)
        return false;
    if (codes_.count(code6))
        return true;
    // The log's index knows only the old records; codes added by this run are found in codes_
    // above.
    return idx_search(&log_.Slot(MasterCodeIdx), code6.c_str(), 6) > 0;
}

bool MasterImportTarget::Write(const MasterRecord& record, std::string* error)
{
    char raw[56];
    // The row starts with a blank deletion mark, meaning a live record, followed by 55 bytes of
    // data. Writing at RecordCount + 1 appends it.
    raw[0] = ' ';
    std::memcpy(raw + 1, &record, 55);
    errno = 0;
    if (int rc = dbf_write2(&handle_, handle_.RecordCount + 1, raw, 0, 56); rc != 0)
        return setErr(error, EngineFailure("write", rc));
    codes_.insert(std::string(record.Code, 6));
    ++written_;
    return true;
}

bool MasterImportTarget::Commit(std::string* error)
{
    errno = 0;
    std::string err;
    if (int rc = dbf_close(&handle_); rc != 0)
        err = EngineFailure("close", rc);
    std::string indexes[3];
    // The three master indexes occupy consecutive slots from MasterCodeIdx on, and this loop and
    // the next depend on that order.
    for (int s = 0; s < 3; ++s)
        indexes[s] = fixed(log_.Slot(MasterCodeIdx + s).Path, sizeof log_.Slot(MasterCodeIdx + s).Path);
    if (err.empty()) {
        for (int s = 0; s < 3; ++s)
            idx_close(&log_.Slot(MasterCodeIdx + s));
        if (int rc = NubrixClose(&log_, 5); rc != 0)
            err = EngineFailure("close", rc);
        else if (int rc2 = dbf_replace(temp_.c_str(), table_.c_str(), nullptr); rc2 != 0) {
            err = EngineFailure("replace", rc2);
            NubrixOpen(nullptr, &log_, nullptr, 5);
        }
    }
    // Done on both paths: after a failure the whole temporary table goes, after success whatever
    // stands beside its former name.
    removeTable(temp_);
    if (!err.empty())
        return setErr(error, err);
    std::error_code ec;
    for (const std::string& f : indexes)
        if (!f.empty())
            fs::remove(f, ec);
    return true;
}

void MasterImportTarget::Abandon()
{
    if (handle_.FileHandle > 0)
        dbf_close(&handle_);
    // temp_ is empty until Begin has run, and without this test removeTable would work on bare
    // suffixes such as "-j".
    if (!temp_.empty())
        removeTable(temp_);
}

} // namespace nubrix

#pragma once
// All-or-nothing imports: records go into a copy of the QSO data (or of the
// master data), which takes the place of the original only when the run
// is complete; a failed, cancelled or cut run leaves the log as it was.
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/LogRecords.h"
#include "maintenance/ImportKeySet.h"

namespace nubrix {

struct ImportedQso;

// The files an import works in beside the data, left by a cut run.
std::string QsoImportTemp(const std::string& qsoTable);
std::string MasterImportTemp(const std::string& masterTable);
// Removes what a cut import, width change, bulk replace or restore left
// beside the log's files (the data path's QSO and master files).
void RemoveToolLeftovers(const std::string& qsoTable, const std::string& masterTable);

// After the QSO table was replaced whole (the log closed): the mirror at
// mirrorPath becomes a copy of the new table and is opened into mirror.
// False when that fails (the mirror then takes no more changes).
bool MirrorAfterReplace(const std::string& qsoTable, DbfHandle& mirror, const std::string& mirrorPath);

class QsoImportTarget {
public:
    explicit QsoImportTarget(LogBlock& log);
    ~QsoImportTarget();
    QsoImportTarget(const QsoImportTarget&) = delete;
    QsoImportTarget& operator=(const QsoImportTarget&) = delete;

    // over: an empty table with the log's widths and version; else a copy of the data.
    bool Begin(bool over, std::string* error);
    // The same QSO (SameQsoKey) in the log (unless over) or earlier in this run.
    bool HasSameQso(const QsoRecord& record);
    // A CSV line's duplicate: the same base callsign, date, time, Freq and Mode.
    bool HasCsvDuplicate(const QsoRecord& record);
    // The record to fill (the log's widths).
    QsoRecord& Record();
    // Appends Record(); remembers its keys for the duplicate checks.
    bool Append(int number, std::string* error);
    int Appended() const { return appended_; }
    // Closes the log (mode 5), puts the new table in place, deletes the
    // callsign and area-code index files. On failure the log is reopened as it was.
    bool Commit(std::string* error);
    // Drops the new table; the log is untouched.
    void Abandon();

private:
    // The keys of the log's QSOs whose callsign starts with prefix (six characters, padded)
    // into sameLog_ or (csv) csvLog_, the latter after their prefix.
    void loadLogKeys(const std::string& prefix, bool csv);

    // From now on Append keeps the keys of HasSameQso (same) or HasCsvDuplicate.
    void keepKeys(bool same);

    LogBlock& log_;
    std::unique_ptr<LogBlock> target_, ctx_;
    std::string table_, temp_;
    bool over_ = false, open_ = false, keepSame_ = false, keepCsv_ = false;
    int appended_ = 0, first_ = 1; // first_: the first appended record's number
    ImportKeySet same_, csv_, sameLog_, csvLog_, sameLoaded_, csvLoaded_;
    // The record HasCsvDuplicate saw last and its key; probe_ is reused between lines.
    QsoRecord checked_{};
    std::string checkedKey_, probe_;
};

class MasterImportTarget {
public:
    explicit MasterImportTarget(LogBlock& log);
    ~MasterImportTarget();
    MasterImportTarget(const MasterImportTarget&) = delete;
    MasterImportTarget& operator=(const MasterImportTarget&) = delete;

    // over: the copy starts empty.
    bool Begin(bool over, std::string* error);
    // A code already in the master (unless over) or added in this run.
    bool HasCode(const std::string& code6);
    bool Write(const MasterRecord& record, std::string* error);
    int Written() const { return written_; }
    // Closes the log (mode 5), puts the new master in place, deletes the master index files.
    bool Commit(std::string* error);
    void Abandon();

private:
    LogBlock& log_;
    DbfHandle handle_{};
    std::string table_, temp_;
    bool over_ = false;
    int written_ = 0;
    std::unordered_set<std::string> codes_;
};

} // namespace nubrix

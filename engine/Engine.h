#pragma once
// Engine-side state behind the ids that blocks and handles carry.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/EngineLock.h"
#include "engine/Index.h"
#include "engine/LogRecords.h"
#include "engine/Table.h"

namespace nubrix::engine {

// Of "A/B" the longer part (the first when as long); without "/" the
// callsign; no trailing blanks.
std::string_view BaseCallOf(std::string_view call);

// The letter of a UTC time ('U', or 'Z' once SetDbsShare(0x81) asked for it).
extern char g_utcLetter;

// Every public call holds this while it runs.
inline EngineLock& engineMutex() { return EngineLock::instance(); }

// Opens a table, or shares the one this process has open on the same file.
// progress: notes while a long journal is redone.
std::shared_ptr<Table> openShared(const std::string& path, int& err, const Table::Progress& progress = {});
bool sharedMode();
// The table this process has open on the same file, or null (never opens).
std::shared_ptr<Table> openedTable(const std::string& path);

// The handle's copy of the table's header: version, date, count, lengths.
void syncHandle(DbfHandle& h, const Table& t);

// The table behind a handle the program holds, or null.
Table* tableOfHandle(const DbfHandle* handle);

// Where a QSO table's variable fields sit in its records and land in a
// QsoRecord; worked out once per table, not on every read.
struct QsoShape {
    std::uint32_t addr[kVarFields - 1];   // FieldAddr
    std::uint8_t width[kVarFields];
    std::uint16_t from[kVarFields];       // raw offsets
    // 16-byte moves that cover the field when running on past its end stays
    // inside both records (the overrun is rewritten by the fields after it);
    // 0 = copy it exactly.
    std::uint8_t chunks[kVarFields];
    bool usual;   // the widths of a new log, in their places
};
QsoShape shapeOf(const Table& t);   // t must be a QSO table

// QSO record image <-> raw table record.
void rawToQso(const std::uint8_t* raw, const QsoShape& shape, QsoRecord& q);
void qsoToRaw(const QsoRecord& q, const Table& t, std::uint8_t* raw);
// A QSO table has the fixed fields and eight text fields after them.
bool isQsoTable(const Table& t);
std::vector<FieldDesc> qsoFields(const std::uint8_t (&widths)[kVarFields]);
std::vector<FieldDesc> masterFields();
// Date-time stamp from "yy/mm/dd" and "hh:mm" + zone letter, and back.
void encodeStamp(const char* date, const char* time, std::uint8_t* stamp);
void decodeStamp(const std::uint8_t* stamp, char* date, char* time);

} // namespace nubrix::engine

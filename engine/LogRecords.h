#pragma once
// The records that the program and the log engine share by address. Their
// layouts are a contract: every offset and width below is fixed.
//
// Field addresses are kept as 32-bit offsets from the start of the record
// (QsoRecord::FieldAddr) or of the block (LogBlock::RawFieldAddr), so a byte
// copy stays valid wherever it lands; the accessors turn them into pointers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace nubrix {

// Number of variable-width QSO fields: His, My, Freq, Mode, Name, QTH, Remarks1, Remarks2.
inline constexpr int kVarFields = 8;
// Room for the variable fields of a QsoRecord (each width + 1) and of the raw area (widths only).
inline constexpr int kQsoVarArea = 764;
inline constexpr int kRawFieldArea = 756;

// Index of a variable field in FieldWidth / VarField().
enum VarField : int { VHis = 0, VMy, VFreq, VMode, VName, VQth, VRemarks1, VRemarks2 };

// QSO flag bits.
inline constexpr std::uint16_t kFlagDx = 0x08;
inline constexpr std::uint16_t kFlagCq = 0x10;
inline constexpr std::uint16_t kFlagFree1 = 0x20;
inline constexpr std::uint16_t kFlagFree2 = 0x40;

#pragma pack(push, 1)

struct QsoRecord {
    char Call[21];
    char Date[9];      // "yy/mm/dd"
    char Time[7];      // "hh:mm" + zone letter at [5]
    char Code[7];
    char GL[7];
    char QSL[4];       // route, sent mark, received mark
    std::uint16_t Flags;
    char VarArea[kQsoVarArea];                  // His at 57, then My .. Remarks2
    std::uint32_t FieldAddr[kVarFields - 1];    // offsets of My .. Remarks2 from the record start
    std::uint8_t FieldWidth[kVarFields];        // widths w0..w7

    // Start of variable field k (0 = His .. 7 = Remarks2).
    char* Var(int k) { return reinterpret_cast<char*>(this) + VarOffset(k); }
    const char* Var(int k) const { return reinterpret_cast<const char*>(this) + VarOffset(k); }
    // A damaged offset is held inside the variable area so a read never leaves the record.
    std::uint32_t VarOffset(int k) const
    {
        if (k == 0)
            return 57u;
        const std::uint32_t a = FieldAddr[k - 1];
        return a >= 57u && a < 821u ? a : 820u;
    }

    char* His() { return Var(VHis); }
    char* My() { return Var(VMy); }
    char* Freq() { return Var(VFreq); }
    char* Mode() { return Var(VMode); }
    char* Name() { return Var(VName); }
    char* QTH() { return Var(VQth); }
    char* Remarks1() { return Var(VRemarks1); }
    char* Remarks2() { return Var(VRemarks2); }
    const char* His() const { return Var(VHis); }
    const char* My() const { return Var(VMy); }
    const char* Freq() const { return Var(VFreq); }
    const char* Mode() const { return Var(VMode); }
    const char* Name() const { return Var(VName); }
    const char* QTH() const { return Var(VQth); }
    const char* Remarks1() const { return Var(VRemarks1); }
    const char* Remarks2() const { return Var(VRemarks2); }

    // Sets the widths and recomputes the field offsets. Returns false (and
    // changes nothing) when the widths do not fit the record.
    bool SetWidths(const std::uint8_t (&w)[kVarFields]);
    // Recomputes FieldAddr from FieldWidth.
    void PointFields();
};

struct DbfHandle {
    std::uint8_t Version;
    std::uint8_t UpdateDate[3];   // yy (since 1900), mm, dd
    std::int32_t RecordCount;
    std::uint16_t HeaderLength;
    std::uint16_t RecordLength;
    std::int32_t CurRecNo;        // -1 = none
    std::int32_t FileHandle;      // above 0 while open
    std::uint8_t Reserved[2];
};

struct IndexSlot {
    std::uint8_t Handle[10];      // opaque to the program
    char Path[260];
};

// Master-data record image (55 bytes of data and one unused byte).
struct MasterRecord {
    char Code[6];
    char QTH[34];
    char Flag[4];                 // class character, reading kana (2 bytes), call-area digit
    std::uint8_t WkdCfm[5];
    std::uint8_t Position[6];     // lat d, m, s; lon d, m, s; bit 7 of seconds = S / W; [0] 0xFF = none
    std::uint8_t Unused;
};

// Index slot numbers (1-based in the program's words).
enum IdxSlotNo : int { CallIdx = 1, SecondIdx = 2, MasterCodeIdx = 3, MasterClassIdx = 4, RebuildIdx = 5, WorkIdx = 6 };

struct LogBlock {
    QsoRecord Qso;
    char KeyText[43];
    char RawField[kRawFieldArea];
    std::uint32_t RawFieldAddr[kVarFields - 1];  // offsets of My .. Remarks2 from the block start
    std::uint8_t Pad1684;
    MasterRecord Master;
    DbfHandle QsoDbf;
    char QsoPath[260];
    DbfHandle MasterDbf;
    char DataPath[260];
    IndexSlot IdxSlot[6];
    std::uint16_t AppendFlags;

    std::int32_t RecordCount() const { return QsoDbf.RecordCount; }
    std::int32_t CurRecNo() const { return QsoDbf.CurRecNo; }
    IndexSlot& Slot(int no) { return IdxSlot[no - 1]; }
    const IndexSlot& Slot(int no) const { return IdxSlot[no - 1]; }
    // Start of raw field k (0 = His).
    char* Raw(int k) { return reinterpret_cast<char*>(this) + RawOffset(k); }
    const char* Raw(int k) const { return reinterpret_cast<const char*>(this) + RawOffset(k); }
    // A damaged offset is held inside the raw area so a read never leaves it.
    std::uint32_t RawOffset(int k) const
    {
        if (k == 0)
            return 900u;
        const std::uint32_t a = RawFieldAddr[k - 1];
        return a >= 900u && a < 1656u ? a : 1655u;
    }
    // Recomputes RawFieldAddr and the record's FieldAddr from the record's widths.
    void PointFields();
};

// The current record of a user list.
struct UserListRecord {
    char Col1[7];    // short callsign
    char Col2[13];   // callsign or name
    char Col3[7];
    char Col4[29];
    char Col5[55];   // a byte 127 at [0] marks an nQSL user; the text then starts at [1]
};

struct UserListHandle {
    UserListRecord Rec;
    std::uint8_t Engine1[21];
    std::int32_t Count;          // -1 before the list is opened
    std::uint8_t Engine2[5];
    char Title[23];
    char Path[260];
};

#pragma pack(pop)

static_assert(sizeof(QsoRecord) == 857);
static_assert(offsetof(QsoRecord, Date) == 21 && offsetof(QsoRecord, Time) == 30);
static_assert(offsetof(QsoRecord, Code) == 37 && offsetof(QsoRecord, GL) == 44);
static_assert(offsetof(QsoRecord, QSL) == 51 && offsetof(QsoRecord, Flags) == 55);
static_assert(offsetof(QsoRecord, VarArea) == 57 && offsetof(QsoRecord, FieldAddr) == 821);
static_assert(offsetof(QsoRecord, FieldWidth) == 849);
static_assert(sizeof(DbfHandle) == 22 && offsetof(DbfHandle, RecordCount) == 4);
static_assert(offsetof(DbfHandle, HeaderLength) == 8 && offsetof(DbfHandle, RecordLength) == 10);
static_assert(offsetof(DbfHandle, CurRecNo) == 12 && offsetof(DbfHandle, FileHandle) == 16);
static_assert(sizeof(MasterRecord) == 56 && offsetof(MasterRecord, Flag) == 40);
static_assert(offsetof(MasterRecord, WkdCfm) == 44 && offsetof(MasterRecord, Position) == 49);
static_assert(sizeof(IndexSlot) == 270);
static_assert(offsetof(LogBlock, KeyText) == 857 && offsetof(LogBlock, RawField) == 900);
static_assert(offsetof(LogBlock, RawFieldAddr) == 1656 && offsetof(LogBlock, Master) == 1685);
static_assert(offsetof(LogBlock, QsoDbf) == 1741 && offsetof(LogBlock, QsoPath) == 1763);
static_assert(offsetof(LogBlock, MasterDbf) == 2023 && offsetof(LogBlock, DataPath) == 2045);
static_assert(offsetof(LogBlock, IdxSlot) == 2305 && offsetof(LogBlock, AppendFlags) == 3925);
static_assert(sizeof(LogBlock) == 3927);
static_assert(sizeof(UserListRecord) == 111 && offsetof(UserListRecord, Col5) == 56);
static_assert(offsetof(UserListHandle, Count) == 132 && offsetof(UserListHandle, Title) == 141);
static_assert(offsetof(UserListHandle, Path) == 164 && sizeof(UserListHandle) == 424);

// A cached row of the index-order list: the 14 item texts in item order and the flags.
struct ViewRow {
    std::array<std::string, 14> Items;
    std::uint16_t Flags = 0;
};

// Item numbers (1-based) of the 14 QSO fields.
enum Item : int {
    ItCall = 1, ItDate, ItTime, ItHis, ItMy, ItFreq, ItMode, ItCode, ItGL, ItQSL,
    ItName, ItQTH, ItRemarks1, ItRemarks2
};

// Copies a whole block; the copy's field offsets need no re-pointing.
void CopyLogContext(const LogBlock& source, LogBlock& target);
// Copies a whole record; the copy's field offsets need no re-pointing.
void CopyQsoRecord(const QsoRecord& source, QsoRecord& target);
// Fills row from record; returns the flag word.
std::uint16_t QsoRecordToStrings(const QsoRecord& record, ViewRow& row);
// Moves count rows from source to target; overlapping ranges stay intact.
void MoveViewRows(ViewRow* source, ViewRow* target, std::size_t count);
// Width of an item by its 1-based number (Time, Code and G-L are 6).
int FieldWidth(const QsoRecord& record, int item);
// The text of item 1..14 of record (the stored bytes up to the NUL).
std::string ItemText(const QsoRecord& record, int item);
// The same text in place, valid while record is.
std::string_view ItemView(const QsoRecord& record, int item);
// Points to item 1..14 of record; nullptr for other numbers.
const char* ItemField(const QsoRecord& record, int item);
char* ItemField(QsoRecord& record, int item);

} // namespace nubrix

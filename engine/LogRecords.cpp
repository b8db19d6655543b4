/*
 * Lays out the variable fields of QSO records and log blocks, and reads the 14 numbered items as
 * pointers, views, strings and widths. The field widths come first: offsets are derived from them,
 * and the item functions reach the variable texts through those offsets, so the offsets must be
 * set before such an item is read. The bounded view underlies the string copies and the cached
 * rows.
 */
#include "engine/LogRecords.h"

#include <algorithm>

namespace nubrix {

bool QsoRecord::SetWidths(const std::uint8_t (&w)[kVarFields])
{
    int sum = 0;
    for (auto x : w)
        sum += x;
    // Only the widths are summed: eight fields totalling 756 also need eight NULs, which fills the
    // 764 bytes of VarArea exactly. Checking before the copy leaves widths and offsets untouched
    // on refusal.
    if (sum > kRawFieldArea)
        return false;
    std::memcpy(FieldWidth, w, sizeof FieldWidth);
    PointFields();
    return true;
}

void QsoRecord::PointFields()
{
    // VarArea starts at 57 and each field takes its width plus a NUL. Widths 3, 3, 7 put My at 61,
    // Freq at 65 and Mode at 73.
    std::uint32_t at = 57u + FieldWidth[0] + 1u;
    for (int k = 1; k < kVarFields; ++k) {
        FieldAddr[k - 1] = at;
        at += FieldWidth[k] + 1u;
    }
}

void LogBlock::PointFields()
{
    Qso.PointFields();
    // Raw fields lie side by side without NULs, so widths 3, 3, 7 give 903, 906 and 913, counted
    // from the block start.
    std::uint32_t at = 900u + Qso.FieldWidth[0];
    for (int k = 1; k < kVarFields; ++k) {
        RawFieldAddr[k - 1] = at;
        at += Qso.FieldWidth[k];
    }
}

void CopyLogContext(const LogBlock& source, LogBlock& target)
{
    // memcpy must not get overlapping ranges, so a copy onto itself is skipped.
    if (&source != &target)
        std::memcpy(&target, &source, sizeof(LogBlock));
}

void CopyQsoRecord(const QsoRecord& source, QsoRecord& target)
{
    if (&source != &target)
        std::memcpy(&target, &source, sizeof(QsoRecord));
}

namespace {

// A NUL-terminated field that may not be terminated inside its room.
std::string_view fieldView(const char* p, std::size_t room) { return std::string_view(p, strnlen(p, room)); }

std::size_t varRoom(const QsoRecord& r, int k)
{
    // Each field may run to the end of the variable area at most.
    const std::size_t start = r.VarOffset(k);
    // 821 is the end of VarArea: a field starting at 61 is scanned for at most 760 bytes, whatever
    // its width.
    return start < 821 ? 821 - start : 0;
}

} // namespace

const char* ItemField(const QsoRecord& r, int item)
{
    switch (item) {
    case ItCall: return r.Call;
    case ItDate: return r.Date;
    case ItTime: return r.Time;
    case ItHis: return r.Var(VHis);
    case ItMy: return r.Var(VMy);
    case ItFreq: return r.Var(VFreq);
    case ItMode: return r.Var(VMode);
    case ItCode: return r.Code;
    case ItGL: return r.GL;
    case ItQSL: return r.QSL;
    case ItName: return r.Var(VName);
    case ItQTH: return r.Var(VQth);
    case ItRemarks1: return r.Var(VRemarks1);
    case ItRemarks2: return r.Var(VRemarks2);
    default: return nullptr;
    }
}

char* ItemField(QsoRecord& r, int item)
{
    return const_cast<char*>(ItemField(static_cast<const QsoRecord&>(r), item));
}

std::string_view ItemView(const QsoRecord& r, int item)
{
    switch (item) {
    case ItCall: return fieldView(r.Call, sizeof r.Call);
    case ItDate: return fieldView(r.Date, sizeof r.Date);
    case ItTime: return fieldView(r.Time, sizeof r.Time);
    case ItCode: return fieldView(r.Code, sizeof r.Code);
    case ItGL: return fieldView(r.GL, sizeof r.GL);
    case ItQSL: return fieldView(r.QSL, sizeof r.QSL);
    case ItHis: return fieldView(r.Var(VHis), varRoom(r, VHis));
    case ItMy: return fieldView(r.Var(VMy), varRoom(r, VMy));
    case ItFreq: return fieldView(r.Var(VFreq), varRoom(r, VFreq));
    case ItMode: return fieldView(r.Var(VMode), varRoom(r, VMode));
    case ItName: return fieldView(r.Var(VName), varRoom(r, VName));
    case ItQTH: return fieldView(r.Var(VQth), varRoom(r, VQth));
    case ItRemarks1: return fieldView(r.Var(VRemarks1), varRoom(r, VRemarks1));
    case ItRemarks2: return fieldView(r.Var(VRemarks2), varRoom(r, VRemarks2));
    default: return {};
    }
}

std::string ItemText(const QsoRecord& r, int item) { return std::string(ItemView(r, item)); }

std::uint16_t QsoRecordToStrings(const QsoRecord& record, ViewRow& row)
{
    for (int item = ItCall; item <= ItRemarks2; ++item)
        row.Items[static_cast<std::size_t>(item - 1)] = ItemText(record, item);
    row.Flags = record.Flags;
    return row.Flags;
}

void MoveViewRows(ViewRow* source, ViewRow* target, std::size_t count)
{
    if (source == target || count == 0)
        return;
    // Rows are moved one at a time, so overlap dictates the direction: towards lower addresses
    // from the front, otherwise from the back. The wrong one would overwrite rows not yet moved.
    if (target < source)
        std::move(source, source + count, target);
    else
        std::move_backward(source, source + count, target + count);
}

int FieldWidth(const QsoRecord& r, int item)
{
    switch (item) {
    case ItCall: return 20;
    case ItDate: return 8;
    case ItQSL: return 3;
    case ItHis: return r.FieldWidth[VHis];
    case ItMy: return r.FieldWidth[VMy];
    case ItFreq: return r.FieldWidth[VFreq];
    case ItMode: return r.FieldWidth[VMode];
    case ItName: return r.FieldWidth[VName];
    case ItQTH: return r.FieldWidth[VQth];
    case ItRemarks1: return r.FieldWidth[VRemarks1];
    case ItRemarks2: return r.FieldWidth[VRemarks2];
    // Numbers outside 1..14 also end here, so a 6 does not prove that the item exists.
    default: return 6;
    }
}

} // namespace nubrix

/*
 * Checks how log records are laid out in memory, with no file involved. A record's text fields
 * have variable widths: setting the widths fixes the offsets, and the accessors find each field
 * through them. A log block also has a raw area with the same fields packed closer, whose offsets
 * are laid out in a second step. The later tests build on this layout to copy records, turn them
 * into rows of strings, ask for widths by item and move rows.
 */
#include <memory>
#include <vector>
#include "engine/LogRecords.h"

#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Takes exactly kVarFields widths: fewer would leave part of the array unset, more would run past
// it. PointFields comes second because the raw offsets follow from the widths in the record. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void setWidths(LogBlock& b, std::initializer_list<std::uint8_t> w)
{
    std::uint8_t a[kVarFields];
    std::copy(w.begin(), w.end(), a);
    ASSERT_TRUE(b.Qso.SetWidths(a));
    b.PointFields();
}

} // namespace

TEST(LogRecords, FieldOffsetsFollowTheWidths)
{
    LogBlock b{};
    setWidths(b, {3, 3, 7, 4, 12, 28, 54, 54});
    // Record: each field takes its width + 1; raw area: widths only.
    const std::uint32_t record[kVarFields] = {57, 61, 65, 73, 78, 91, 120, 175};
    // For example, the third field is 7 wide: the next one starts 8 bytes on in the record, 65 to
    // 73, but 7 bytes on in the raw area, 906 to 913.
    const std::uint32_t raw[kVarFields] = {900, 903, 906, 913, 917, 929, 957, 1011};
    for (int k = 0; k < kVarFields; ++k) {
        EXPECT_EQ(b.Qso.VarOffset(k), record[k]) << "field " << k;
        EXPECT_EQ(b.RawOffset(k), raw[k]) << "field " << k;
    }
    EXPECT_EQ(b.Qso.My() - reinterpret_cast<char*>(&b.Qso), 61);
    // Raw area: packed without terminators.
    EXPECT_EQ(b.RawFieldAddr[0], 903u);
    EXPECT_EQ(b.Raw(VRemarks2) - reinterpret_cast<char*>(&b), 900 + 3 + 3 + 7 + 4 + 12 + 28 + 54);
}

TEST(LogRecords, WidthsThatDoNotFitAreRefused)
{
    QsoRecord r{};
    std::uint8_t w[kVarFields] = {255, 255, 255, 1, 0, 0, 0, 0};
    EXPECT_FALSE(r.SetWidths(w));
    // These widths add up to 756. With the start at 57 and seven terminators before it, the last
    // field lands on 820. The refused widths add up to 766 and would put it at 830.
    std::uint8_t fit[kVarFields] = {255, 255, 246, 0, 0, 0, 0, 0};
    EXPECT_TRUE(r.SetWidths(fit));
    EXPECT_EQ(r.VarOffset(VRemarks2), 820u);
}

TEST(LogRecords, DamagedOffsetsStayInsideTheRecord)
{
    QsoRecord r{};
    r.FieldAddr[2] = 5000;
    r.FieldAddr[3] = 3;
    // An offset beyond the record and one that points into the fixed fields before 57 both give
    // 820, the last place a field can start. The record is zeroed, so the text read there is
    // empty.
    EXPECT_EQ(r.VarOffset(VMode), 820u);
    EXPECT_EQ(r.VarOffset(VName), 820u);
    EXPECT_EQ(ItemText(r, ItMode), "");

    LogBlock b{};
    b.RawFieldAddr[0] = 0;
    b.RawFieldAddr[6] = 4000;
    // RawFieldAddr[0] belongs to the second field, as the first starts at 900 without a stored
    // offset. Too small and too large values both end up at 1655.
    EXPECT_EQ(b.RawOffset(VMy), 1655u);
    EXPECT_EQ(b.RawOffset(VRemarks2), 1655u);
}

TEST(LogRecords, CopyIsIndependentOfItsSource)
{
    LogBlock a{};
    setWidths(a, {3, 3, 7, 4, 12, 28, 54, 54});
    std::strcpy(a.Qso.QTH(), "Tokyo");
    auto b = std::make_unique<LogBlock>();
    CopyLogContext(a, *b);
    // The accessor has to lead into the copy's own bytes. If it still led into the source, this
    // write would change the source's QTH to Osaka.
    std::strcpy(b->Qso.QTH(), "Osaka");
    EXPECT_STREQ(a.Qso.QTH(), "Tokyo");
    EXPECT_STREQ(b->Qso.QTH(), "Osaka");

    QsoRecord r{};
    CopyQsoRecord(a.Qso, r);
    std::strcpy(r.Name(), "Taro");
    EXPECT_STREQ(a.Qso.Name(), "");
    EXPECT_STREQ(r.QTH(), "Tokyo");
}

TEST(LogRecords, RecordToStringsInItemOrder)
{
    QsoRecord r{};
    std::uint8_t w[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
    // The widths have to be set before any text: His(), My() and the other accessors place their
    // text by the offsets laid down here.
    r.SetWidths(w);
    std::strcpy(r.Call, "JA1ABC");
    std::strcpy(r.Date, "24/05/01");
    std::strcpy(r.Time, "12:34J");
    std::strcpy(r.Code, "100101");
    std::strcpy(r.GL, "PM95UQ");
    std::strcpy(r.QSL, "J  ");
    std::strcpy(r.His(), "599");
    std::strcpy(r.My(), "579");
    std::strcpy(r.Freq(), "7");
    std::strcpy(r.Mode(), "CW");
    std::strcpy(r.Name(), "Taro");
    std::strcpy(r.QTH(), "Chiyoda");
    std::strcpy(r.Remarks1(), "r1");
    std::strcpy(r.Remarks2(), "r2");
    r.Flags = kFlagDx | kFlagCq;
    ViewRow row;
    // The flags come back as the return value; Items[0] to Items[13] hold items 1 to 14, with the
    // blanks of the QSL item kept.
    EXPECT_EQ(QsoRecordToStrings(r, row), kFlagDx | kFlagCq);
    const char* expected[14] = {"JA1ABC", "24/05/01", "12:34J", "599", "579", "7", "CW",
                                "100101", "PM95UQ", "J  ", "Taro", "Chiyoda", "r1", "r2"};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(row.Items[static_cast<std::size_t>(i)], expected[i]) << "item " << i + 1;
}

TEST(LogRecords, FieldWidthByItem)
{
    QsoRecord r{};
    std::uint8_t w[kVarFields] = {3, 4, 7, 5, 12, 28, 54, 55};
    r.SetWidths(w);
    // Variable items answer with the width set above, fixed ones with their own size. Items 0 and
    // 15 lie outside 1 to 14 and give 6.
    const std::pair<int, int> cases[] = {
        {ItCall, 20}, {ItDate, 8}, {ItTime, 6}, {ItHis, 3}, {ItMy, 4}, {ItFreq, 7}, {ItMode, 5},
        {ItCode, 6}, {ItGL, 6}, {ItQSL, 3}, {ItName, 12}, {ItQTH, 28}, {ItRemarks1, 54},
        {ItRemarks2, 55}, {0, 6}, {15, 6}};
    for (auto [item, width] : cases)
        EXPECT_EQ(FieldWidth(r, item), width) << "item " << item;
}

TEST(LogRecords, MoveViewRowsKeepsOverlappingRanges)
{
    struct Case { std::size_t from, to; std::vector<std::string> want; };
    // Only the target range and the untouched last row are defined afterwards.
    const Case cases[] = {
        {0, 2, {"0", "1", "2"}},   // target after source: back to front
        {2, 0, {"2", "3", "4"}},   // target before source: front to back
    };
    for (const auto& c : cases) {
        std::vector<ViewRow> rows(6);
        for (std::size_t i = 0; i < 6; ++i)
            rows[i].Items[0] = std::to_string(i);
        // Three rows move by two, so source and target share a row. Moving 0 to 2 front to back
        // would overwrite row 2 before its turn and give 0, 1, 0; moving 2 to 0 back to front
        // would give 4, 3, 4.
        MoveViewRows(&rows[c.from], &rows[c.to], 3);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(rows[c.to + i].Items[0], c.want[i]) << c.from << "->" << c.to << " row " << i;
        EXPECT_EQ(rows[5].Items[0], "5");
    }
}

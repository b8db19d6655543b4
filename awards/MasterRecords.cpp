/*
 * Turns master records into texts, finds them through the code and class indexes, and builds the
 * comma rows of the export. BuildClassOrderTable walks the class index once; FindClassOrderRow
 * then uses the table to turn a record number into a row, and MasterExportRows to follow its
 * order. No record data is kept between calls, so the caller must build the table again once the
 * records change.
 */
#include "awards/MasterRecords.h"

#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"
#include "awards/AreaCodeRules.h"

#include <cstring>
#include <memory>

namespace nubrix {

namespace {

std::string trimRight(std::string_view s) { return std::string(cp932::trimRight(s)); }

// A comma text field; quoted when it holds a comma or a quote.
std::string csvField(const std::string& s)
{
    // Both bytes searched for lie below 0x40, where CP932 trail bytes begin, so neither can be
    // half of a two-byte character.
    if (s.find_first_of(",\"") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

} // namespace

const char* MasterBandTitle(int band)
{
    static const char* const titles[17] = {"1.9", "3.5", "7",   "10",   "14",   "18",   "21",  "24", "28",
                                           "50",  "144", "430", "1200", "2400", "5600", "SAT", "ALL"};
    return band >= 0 && band <= 16 ? titles[band] : "";
}

const std::array<const char*, 21>& MasterColumnTitles()
{
    static const std::array<const char*, 21> t = [] {
        std::array<const char*, 21> a{};
        a[0] = "No";
        a[1] = "Code";
        a[2] = "ＱＴＨ";
        a[3] = "Flag";
        for (int i = 0; i < 16; ++i)
            a[std::size_t(4 + i)] = MasterBandTitle(i);
        a[20] = "緯度・経度";
        return a;
    }();
    return t;
}

MasterRowTexts MasterRowOf(const MasterRecord& rec)
{
    MasterRowTexts r;
    // The fields have fixed widths and need no closing zero, so the full width is taken and
    // padding stays in the text.
    r.Code.assign(rec.Code, sizeof rec.Code);
    r.Name.assign(rec.QTH, sizeof rec.QTH);
    r.Flag.assign(rec.Flag, sizeof rec.Flag);
    r.Marks = UnpackMarks(rec);
    r.Position = FormatLatLon(rec.Position);
    return r;
}

std::vector<std::int32_t> BuildClassOrderTable(const LogBlock& block)
{
    std::vector<std::int32_t> table{0};
    const int count = block.MasterDbf.RecordCount;
    table.reserve(std::size_t(std::max(0, count)) + 2);
    IndexSlot slot = block.Slot(MasterClassIdx);
    for (int n = idx_top(&slot); n > 0; n = idx_next(&slot))
        table.push_back(n);
    table.push_back(0);
    return table;
}

int FindCodePrefixRecord(const LogBlock& block, std::string_view code)
{
    const std::string key = trimRight(code);
    IndexSlot slot = block.Slot(MasterCodeIdx);
    // 1001 is tried as 1001, 100, 10 and 1; a blank code leaves an empty key and yields 0 at once.
    for (std::size_t k = key.size(); k >= 1; --k)
        if (const int n = idx_search(&slot, key.c_str(), int(k)); n > 0)
            return n;
    return 0;
}

int FindClassOrderRow(const LogBlock& block, const std::vector<std::int32_t>& table, int mode, std::string_view code)
{
    // Mode 4 with code 1001 gives the key 41001. The last try is the class character alone, so an
    // unknown code still lands in its class if that has records.
    std::string key = std::string(1, char('0' + mode)) + cp932::padRight(code, 6);
    key = trimRight(key);
    IndexSlot slot = block.Slot(MasterClassIdx);
    for (std::size_t k = std::min<std::size_t>(7, key.size()); k >= 1; --k) {
        const int n = idx_search(&slot, key.c_str(), int(k));
        if (n <= 0)
            continue;
        // Three records make a table of five entries and a rowCount of 4, so the highest row
        // returned is 3, even when n is not in the table.
        const int rowCount = int(table.size()) - 1; // entries 1..N and the row of titles
        std::size_t i = 1;
        while (i < table.size() && table[i] != 0 && table[i] != n)
            ++i;
        return std::max(0, std::min(int(i), rowCount - 1));
    }
    return -1;
}

std::vector<std::string> MasterExportRows(const LogBlock& block, const std::vector<std::int32_t>& table,
                                          const MasterExportFilter& filter)
{
    std::vector<std::string> rows;
    std::string head;
    for (const char* t : MasterColumnTitles())
        head += (head.empty() ? "" : ",") + cp932::fromUtf8(t);
    rows.push_back(head);
    int number = 0;
    MasterRecord rec;
    for (std::size_t i = 1;; ++i) {
        int n = int(i);
        if (!table.empty()) {
            if (i >= table.size() || table[i] == 0)
                break;
            n = table[i];
        }
        // Without a table the first failed read ends the loop; along a table it only drops that
        // one record.
        if (ReadMasterRecord(block, n, &rec) != 0) {
            if (table.empty())
                break;
            continue;
        }
        const std::string_view code(rec.Code, sizeof rec.Code);
        if (IsWardCityCopy(code))
            continue;
        if (filter.NoVanished && std::memchr(rec.QTH, '*', sizeof rec.QTH))
            continue;
        // A first flag character of 3 means DX, so setting both filters would leave no record at
        // all.
        if ((filter.NoDomestic && rec.Flag[0] != '3') || (filter.NoDx && rec.Flag[0] == '3'))
            continue;
        ++number;
        const MasterRowTexts t = MasterRowOf(rec);
        const std::string codeText = trimRight(t.Code);
        if (codeText.empty())
            continue;
        std::string row = std::to_string(number) + "," + csvField(codeText) + "," + csvField(trimRight(t.Name)) + "," +
            csvField(t.Flag);
        for (char m : t.Marks)
            row += std::string(",") + m;
        // The position holds commas of its own.
        row += "," + csvField(t.Position);
        rows.push_back(std::move(row));
    }
    return rows;
}

int MasterExportFlags(const MasterExportFilter& f)
{
    return (f.NoVanished ? 2 : 1) | (f.NoDomestic ? 4 : 0) | (f.NoDx ? 8 : 0);
}

MasterExportFilter MasterExportFilterOf(int flags)
{
    // 26 is 16 + 8 + 2, which sets NoVanished and NoDx and leaves NoDomestic off; the 16 is not
    // read here.
    if (flags == 0)
        flags = 26;
    return {(flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0};
}

} // namespace nubrix

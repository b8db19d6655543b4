/*
 * Turns the marks kept in the master records into totals by class and band, clears those marks,
 * and makes the texts for the grid and the export. Counting walks an index on a copy of the log
 * context, while resetting goes through the records by number on the block itself and writes back
 * what changed. The text functions work from the counts alone.
 */
#include "awards/WkdCfmCount.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"
#include "awards/MasterRecords.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace nubrix {

WkdCfmCounts CountWkdCfm(const LogBlock& block)
{
    WkdCfmCounts counts;
    auto walk = std::make_unique<LogBlock>();
    CopyLogContext(block, *walk);
    for (int k = 0; k < 6; ++k) {
        const char cls = char('3' + k);
        char key[2] = {cls, 0};
        if (ZVK_seek(walk.get(), key, 35) != 0)
            continue;
        do {
            // The index runs on into the next class, so the first higher character ends this one:
            // with k = 0 the walk for '3' stops at the first '4'.
            if (walk->Master.Flag[0] > cls)
                break;
            const std::string marks = UnpackMarks(walk->Master);
            bool worked = false, confirmed = false;
            for (int b = 0; b < 16; ++b) {
                // One comparison drops both ' ' and '-', since the letters lie above '-' in the
                // character set.
                if (marks[std::size_t(b)] <= '-')
                    continue;
                worked = true;
                ++counts.Wkd[std::size_t(k)][std::size_t(b)];
                if (marks[std::size_t(b)] == 'C') {
                    confirmed = true;
                    ++counts.Cfm[std::size_t(k)][std::size_t(b)];
                }
            }
            counts.Wkd[std::size_t(k)][16] += worked;
            counts.Cfm[std::size_t(k)][16] += confirmed;
        } while (ZVK_skip(walk.get(), 1, 35) == 0);
    }
    return counts;
}

int ResetWkdCfmMarks(LogBlock& block, const std::function<void(int)>& progress)
{
    int written = 0;
    MasterRecord rec;
    // Durable together, also when a write fails half way.
    MasterWriteBatch batch(block);
    for (int n = 1; ReadMasterRecord(block, n, &rec) == 0; ++n) {
        if (progress)
            progress(n);
        // Marks the tally must leave alone ('-') survive the reset.
        std::string marks = UnpackMarks(rec);
        for (char& m : marks)
            if (m != '-')
                m = ' ';
        std::uint8_t before[5];
        std::memcpy(before, rec.WkdCfm, 5);
        PackMarks(rec, marks);
        // Has to follow PackMarks, because it replaces the first of the five mark bytes.
        rec.WkdCfm[0] = ResetFirstByte(rec);
        // Unchanged records are not written again.
        if (std::memcmp(before, rec.WkdCfm, 5) != 0 && dbf_write2(&block.MasterDbf, n, rec.WkdCfm, 45, 5) != 0)
            break;
        // Unchanged records are counted too and a failed write leaves before this line, so the
        // result is the number of the last record dealt with.
        ++written;
    }
    return written;
}

std::string WkdCfmCellText(std::int32_t wkd, std::int32_t cfm)
{
    if (wkd == 0 && cfm == 0)
        return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%-d", wkd, cfm);
    return buf;
}

const std::array<const char*, 6>& WkdCfmClassTitles()
{
    static const std::array<const char*, 6> t = {"DX Wkd/Cfm", "市 Wkd/Cfm", "郡 Wkd/Cfm",
                                                 "区 Wkd/Cfm", "町 Wkd/Cfm", "村 Wkd/Cfm"};
    return t;
}

std::vector<std::string> WkdCfmExportRows(const WkdCfmCounts& counts)
{
    std::vector<std::string> rows;
    std::string head;
    for (const char* t : WkdCfmClassTitles())
        head += "," + cp932::fromUtf8(t);
    rows.push_back(head);
    for (int b = 0; b < 17; ++b) {
        std::string row = MasterBandTitle(b);
        // Rows 0 to 14 get an "M" after the band title, rows 15 and 16 do not.
        if (b < 15)
            row += "M";
        for (int k = 0; k < 6; ++k)
            row += "," +
                WkdCfmCellText(counts.Wkd[std::size_t(k)][std::size_t(b)], counts.Cfm[std::size_t(k)][std::size_t(b)]);
        rows.push_back(row);
    }
    return rows;
}

int ClampTallyStart(long long value, int recordCount)
{
    // The upper limit goes first so that an empty log still gives 1: 5 with a count of 0 becomes
    // 0, then 1.
    if (value > recordCount)
        value = recordCount;
    return value < 1 ? 1 : int(value);
}

} // namespace nubrix

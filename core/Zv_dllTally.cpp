// The Wkd/Cfm tally in one pass over the QSO file, with areas looked up once
// per distinct code and each master record written at most once.
#include "core/Zv_dllTally.h"

#include "core/Zv_dll.h"
#include "engine/LogRecords.h"
#include "engine/Nubrix50.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace nubrix {

namespace {

// Lends UnpackMarks and PackMarks a zeroed block, because Wget_bit and Wput_bit take a whole
// LogBlock and not a bare record. There is one per thread, so two threads packing at once do not
// overwrite each other's mark bytes.
LogBlock& scratchBlock()
{
    thread_local std::unique_ptr<LogBlock> b = [] {
        auto p = std::make_unique<LogBlock>();
        std::memset(p.get(), 0, sizeof(LogBlock));
        return p;
    }();
    return *b;
}

// Raw QSO record offsets (deletion byte at 0).
constexpr int kRawDateTime = 21, kRawCode = 27, kRawQsl = 39, kRawVar = 44;
// Mark slots of a master record: one per band index 0..15 (15 = satellite).
constexpr int kMarkSlots = 16;

// The copy takes six bytes whatever they hold, NULs too, and leaves the other two zero, so equal
// codes give equal keys. A code padded with blanks and one padded with NULs are two keys.
std::uint64_t key6(const char* code)
{
    std::uint64_t k = 0;
    std::memcpy(&k, code, 6);
    return k;
}

struct Area {
    std::string Marks;   // 16 marks
    int RecNo = 0;
    bool Changed = false;
    std::uint8_t First = 0;   // the first mark byte
};

// What one distinct QSO code leads to: its master areas and its parent's,
// for a ward of Tokyo also the city it became in April 2010.
struct CodeInfo {
    std::vector<int> Own, Parent, ParentLater;
    bool LaterDiffers = false;
    bool Blank = false;
};

// A small open-addressing table from 8-byte keys to values: the pass asks
// it once or twice per record, so it stays flat and probes linearly.
template <class V>
class FlatTable {
public:
    // Ends on an unused slot, which is there because insert keeps at least half the table free.
    // The pointer holds until an insert grows the table.
    V* find(std::uint64_t key)
    {
        if (keys_.empty())
            return nullptr;
        for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
            if (!used_[i])
                return nullptr;
            if (keys_[i] == key)
                return &values_[i];
        }
    }
    // The caller has found the key missing first, since a duplicate would get a second slot. With
    // 64 slots the 33rd key makes (32 + 1) * 2 = 66 > 64 and the table doubles to 128.
    V& insert(std::uint64_t key, V value)
    {
        if ((count_ + 1) * 2 > keys_.size())
            grow();
        std::size_t i = slot(key);
        while (used_[i])
            i = (i + 1) & mask_;
        used_[i] = 1;
        keys_[i] = key;
        values_[i] = std::move(value);
        ++count_;
        return values_[i];
    }

private:
    // Takes the bits of the product from 40 upwards and masks them. The mask needs a power-of-two
    // size, which grow() keeps by starting at 64 and doubling.
    std::size_t slot(std::uint64_t key) const { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 40) & mask_; }
    void grow()
    {
        std::vector<std::uint64_t> keys = std::move(keys_);
        std::vector<V> values = std::move(values_);
        std::vector<char> used = std::move(used_);
        const std::size_t size = std::max<std::size_t>(64, keys.size() * 2);
        keys_.assign(size, 0);
        values_.assign(size, V{});
        used_.assign(size, 0);
        mask_ = size - 1;
        // Reset because insert counts the moved keys again. The doubled table is at most a quarter
        // full, so insert does not call grow() from here.
        count_ = 0;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (used[i])
                insert(keys[i], std::move(values[i]));
    }
    std::vector<std::uint64_t> keys_;
    std::vector<V> values_;
    std::vector<char> used_;
    std::size_t mask_ = 0, count_ = 0;
};

std::string_view fieldText(const char* p, int width)
{
    std::string_view s(p, std::size_t(width));
    return s.substr(0, std::min(s.find('\0'), s.size()));
}

std::string_view uptoNul(std::string_view s) { return s.substr(0, std::min(s.find('\0'), s.size())); }

// The master areas met by the tally, loaded on first use.
class AreaTable {
public:
    // byRecord_ is indexed by record number, so entry 0 stays unused; -1 marks a record not loaded
    // yet.
    AreaTable(const LogBlock& block, bool fromBlank)
        : block_(block), fromBlank_(fromBlank), byRecord_(std::size_t(std::max(0, int(block.MasterDbf.RecordCount))) + 1, -1)
    {
        // From blank every area is reset, met or not.
        if (fromBlank)
            for (int n = 1; n < int(byRecord_.size()); ++n)
                load(n);
    }
    // The areas of a code (blank-padded to 6), along the master code index.
    std::vector<int> lookup(const std::string& code6)
    {
        std::vector<int> found;
        // A copy of the slot: idx_search and idx_next move its cursor, and the block's own
        // position in the master index stays.
        IndexSlot slot = block_.Slot(MasterCodeIdx);
        MasterRecord rec;
        // Codes can repeat in the index, so the walk goes on until a record's six code bytes
        // differ. idx_next steps on regardless of the key, hence the comparison.
        for (int n = idx_search(&slot, code6.c_str(), 6); n > 0; n = idx_next(&slot)) {
            if (ReadMasterRecord(block_, n, &rec) != 0 || std::memcmp(rec.Code, code6.data(), 6) != 0)
                break;
            if (const int i = load(n, &rec); i >= 0)
                found.push_back(i);
        }
        return found;
    }
    // Marks climb from ' ' to 'W' to 'C' and do not fall back: a 'C' after a 'W' replaces it, a
    // 'W' after a 'C' is ignored. The order of the QSOs therefore does not matter.
    void mark(const std::vector<int>& list, int band, char m)
    {
        for (int i : list) {
            Area& a = areas_[std::size_t(i)];
            if (a.Marks[1] == '-')
                continue;
            char& old = a.Marks[std::size_t(band)];
            if (old == 'C' || (old == 'W' && m == 'W'))
                continue;
            old = m;
            a.Changed = true;
        }
    }
    // Writes the areas whose mark bytes changed, durable together.
    void writeBack(LogBlock& block)
    {
        std::unique_ptr<MasterWriteBatch> batch;
        MasterRecord rec;
        for (const Area& a : areas_) {
            if (!a.Changed || ReadMasterRecord(block, a.RecNo, &rec) != 0)
                continue;
            std::uint8_t before[5];
            // The record is read afresh and its old bytes kept for comparison, so an area that was
            // reset and then marked the same way again costs no write.
            std::memcpy(before, rec.WkdCfm, 5);
            PackMarks(rec, a.Marks);
            rec.WkdCfm[0] = a.First;
            if (std::memcmp(before, rec.WkdCfm, 5) == 0)
                continue;
            // Begun at the first real change: a tally that changes nothing syncs nothing.
            if (!batch)
                batch = std::make_unique<MasterWriteBatch>(block);
            // Offset 45 counts the deletion byte, so the five bytes start at byte 44 of the
            // MasterRecord.
            if (dbf_write2(&block.MasterDbf, a.RecNo, rec.WkdCfm, 45, 5) != 0)
                break;
        }
    }

private:
    int load(int n, const MasterRecord* known = nullptr)
    {
        if (n < 1 || n >= int(byRecord_.size()))
            return -1;
        int& at = byRecord_[std::size_t(n)];
        if (at >= 0)
            return at;
        MasterRecord rec;
        if (known)
            rec = *known;
        else if (ReadMasterRecord(block_, n, &rec) != 0)
            return -1;
        Area a{UnpackMarks(rec), n, false, rec.WkdCfm[0]};
        if (fromBlank_) {
            for (char& m : a.Marks)
                if (m != '-')
                    m = ' ';
            a.First = ResetFirstByte(rec);
            a.Changed = true;
        }
        at = int(areas_.size());
        areas_.push_back(std::move(a));
        return at;
    }

    const LogBlock& block_;
    const bool fromBlank_;
    std::vector<int> byRecord_;
    std::vector<Area> areas_;
};

} // namespace

MasterWriteBatch::MasterWriteBatch(LogBlock& block) : block_(block)
{
    open_ = dbf_write_batch_begin(&block_.MasterDbf) == 0;
}

int MasterWriteBatch::End()
{
    if (!open_)
        return 0;
    // Cleared before the call, so the destructor does not end the batch a second time after an
    // explicit End().
    open_ = false;
    return dbf_write_batch_end(&block_.MasterDbf);
}

int ReadMasterRecord(const LogBlock& block, int n, void* buffer)
{
    // A private handle: the context's current master record stays put.
    DbfHandle h = block.MasterDbf;
    if (n < 1 || n > h.RecordCount)
        return kErrNoRecord;
    return dbf_read(&h, n, buffer) == 0 ? 0 : kErrNoRecord;
}

std::string UnpackMarks(const MasterRecord& rec)
{
    LogBlock& b = scratchBlock();
    std::memcpy(b.Master.WkdCfm, rec.WkdCfm, sizeof rec.WkdCfm);
    char out[17];
    Wget_bit(out, &b);
    return std::string(out, 16);
}

void PackMarks(MasterRecord& rec, std::string_view marks)
{
    LogBlock& b = scratchBlock();
    // Wput_bit fills bytes 1 to 4 alone. Loading the record's bytes first keeps byte 0 from coming
    // back as whatever the scratch block last held.
    std::memcpy(b.Master.WkdCfm, rec.WkdCfm, sizeof rec.WkdCfm);
    char m[17];
    std::memset(m, ' ', 16);
    std::memcpy(m, marks.data(), std::min<std::size_t>(16, marks.size()));
    m[16] = 0;
    Wput_bit(&b, m);
    std::memcpy(rec.WkdCfm, b.Master.WkdCfm, sizeof rec.WkdCfm);
}

std::uint8_t ResetFirstByte(const MasterRecord& rec) { return (rec.Code[0] > '4' && rec.Code[3] > 'A') ? 1 : 0; }

int TallyWkdCfmRecords(LogBlock& block, int first, int last, std::string_view modeFilter, char notReceived,
                       std::string_view excludedRoutes, const std::function<void(int)>& progress, bool fromBlank)
{
    first = std::max(first, 1);
    last = std::min(last, int(block.QsoDbf.RecordCount));
    modeFilter = uptoNul(modeFilter);
    excludedRoutes = uptoNul(excludedRoutes);
    const bool filtered = !IsBlank(modeFilter);

    // Built before the range is looked at: from blank, an empty range still resets the areas, and
    // writeBack below stores them.
    AreaTable areas(block, fromBlank);
    FlatTable<CodeInfo> codes;
    // The reference returned is good until the next insert into codes, which can move the values;
    // the loop below uses it within one record.
    auto infoOf = [&](const char* raw) -> const CodeInfo& {
        const std::uint64_t k = key6(raw);
        if (const CodeInfo* known = codes.find(k))
            return *known;
        CodeInfo info;
        const std::string code(raw, 6);
        info.Blank = code.find_first_not_of(std::string_view(" \0", 2)) == std::string::npos;
        if (!info.Blank) {
            info.Own = areas.lookup(code);
            const int cls = ChosonCheck(code.c_str());
            if (cls == 6) {
                // A class 6 code looks for its parent under its first four characters and two
                // blanks, class 7 under five and one. The blanks count, since lookup compares six
                // bytes.
                info.Parent = areas.lookup(code.substr(0, 4) + "  ");
                const long ward = std::strtol(code.c_str(), nullptr, 10);
                // 100101 becomes 1051 and 100123 becomes 1073, looked up as "1051  " and "1073  ".
                if (ward >= 100101 && ward <= 100123) {
                    info.ParentLater = areas.lookup(std::to_string(ward - 99050) + "  ");
                    info.LaterDiffers = true;
                }
            } else if (cls == 7) {
                info.Parent = areas.lookup(code.substr(0, 5) + " ");
            }
        }
        return codes.insert(k, std::move(info));
    };

    int tallied = 0;
    if (first <= last) {
        const std::string path(block.QsoPath, strnlen(block.QsoPath, sizeof block.QsoPath));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const int recLen = block.QsoDbf.RecordLength;
        const long long header = block.QsoDbf.HeaderLength;
        int w[kVarFields];
        int off[kVarFields];
        // Each field starts where the one before ends: widths 3, 3 and 7 give offsets 44, 47 and
        // 50.
        for (int k = 0, o = kRawVar; k < kVarFields; ++k) {
            w[k] = block.Qso.FieldWidth[k];
            off[k] = o;
            o += w[k];
        }
        // Mode and frequency are the variable fields read below; checking them keeps the loop
        // inside one record. As they start at 44 or later, the fixed offsets fit too.
        if (recLen <= 0 || off[VMode] + w[VMode] > recLen || off[VFreq] + w[VFreq] > recLen) {
            ::close(fd);
            return -1;
        }
        const int perChunk = std::max(1, (1 << 20) / recLen);
        std::vector<char> buf(std::size_t(perChunk) * std::size_t(recLen));
        char freq[256];
        // Bands of the frequency texts met so far (texts up to 8 bytes).
        FlatTable<int> bands;
        // The width is the same for the whole pass, so the bytes alone can be the key; texts over
        // 8 bytes do not fit one and are checked afresh.
        auto bandOf = [&](const char* p) {
            std::memcpy(freq, p, std::size_t(w[VFreq]));
            freq[w[VFreq]] = '\0';
            if (w[VFreq] > 8)
                return FreqPCheck(freq);
            std::uint64_t k = 0;
            std::memcpy(&k, p, std::size_t(w[VFreq]));
            if (const int* known = bands.find(k))
                return *known;
            return bands.insert(k, FreqPCheck(freq));
        };
        for (int n = first; n <= last;) {
            const int count = std::min(perChunk, last - n + 1);
            // Record 1 begins right after the header, and the product is taken in 64 bits so that
            // a large file does not overflow int.
            const ssize_t got = ::pread(fd, buf.data(), std::size_t(count) * std::size_t(recLen),
                                        off_t(header + (long long)(n - 1) * recLen));
            if (got <= 0)
                break;
            const int have = int(got / recLen);
            for (int i = 0; i < have; ++i) {
                const char* r = buf.data() + std::size_t(i) * std::size_t(recLen);
                if (r[0] == '*')
                    continue;   // a deleted QSO was never worked
                const CodeInfo& info = infoOf(r + kRawCode);
                if (info.Blank)
                    continue;
                if (filtered) {
                    // The mode ends at the first blank or NUL; with a filter set, a QSO without a
                    // mode is not tallied.
                    std::string_view mode = fieldText(r + off[VMode], w[VMode]);
                    mode = mode.substr(0, std::min(mode.find(' '), mode.size()));
                    if (mode.empty() || !InCommaList(mode, modeFilter))
                        continue;
                }
                const char route = r[kRawQsl];
                if (route != '\0' && excludedRoutes.find(route) != std::string_view::npos)
                    continue;
                // Raw byte 41, the one QSL_Rcv writes.
                const char received = r[kRawQsl + 2];
                const char m = (received == ' ' || received == '\0' || received == notReceived) ? 'W' : 'C';
                // Unknown frequencies, and bands without a mark slot (10 GHz), are not tallied.
                const int band = bandOf(r + off[VFreq]);
                if (band < 0 || band >= kMarkSlots)
                    continue;
                areas.mark(info.Own, band, m);
                if (info.LaterDiffers) {
                    // Dates read as the record's two-digit year does (above 51: 19xx).
                    const int yy = std::uint8_t(r[kRawDateTime + 1]);
                    const int year = yy > 51 ? 1900 + yy : 2000 + yy;
                    const int md = std::uint8_t(r[kRawDateTime + 2]) * 100 + std::uint8_t(r[kRawDateTime + 3]);
                    // 31 March gives 331 and 1 April 401, so the later city counts from that day
                    // on. Before it a ward such as 100110 marks "1001  ", afterwards "1060  ".
                    const bool later = year > 2010 || (year == 2010 && md >= 401);
                    areas.mark(later ? info.ParentLater : info.Parent, band, m);
                } else {
                    areas.mark(info.Parent, band, m);
                }
                // Counts QSOs that passed the filters and have a band slot, even when no master
                // area carries their code.
                ++tallied;
            }
            n += have;
            if (progress)
                progress(n - 1);
            if (have < count)
                break;
        }
        ::close(fd);
    }
    areas.writeBack(block);
    return tallied;
}

} // namespace nubrix

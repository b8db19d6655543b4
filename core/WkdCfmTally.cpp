// The Wkd/Cfm tally in one pass over the QSO file, with areas looked up once
// per distinct code and each master record written at most once.
#include "core/WkdCfmTally.h"

#include "core/Helpers.h"
#include "engine/LogRecords.h"
#include "engine/Nubrix50.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace nubrix {

namespace {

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

std::uint64_t key6(const char* code)
{
    std::uint64_t k = 0;
    std::memcpy(&k, code, 6);
    return k;
}

struct Area {
    std::array<char, 16> Marks{};
    int RecNo = 0;
    bool Changed = false;
    std::uint8_t First = 0; // the first mark byte
};

// Where one distinct QSO code leads: its master areas with its parent's,
// and for a ward of Tokyo also with the city it became in April 2010 (the
// "later" set).
struct CodeInfo {
    int At[2] = {0, 0}, Count[2] = {0, 0}; // ranges of the pool: earlier, later
    bool LaterDiffers = false;
    bool Blank = false;
};

// A small open-addressing table from 8-byte keys to int values: the pass
// asks it twice per record, so a probe is one 16-byte slot.
class FlatTable {
public:
    const int* find(std::uint64_t key) const
    {
        if (slots_.empty())
            return nullptr;
        for (std::size_t i = slot(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (!s.Used)
                return nullptr;
            if (s.Key == key)
                return &s.Value;
        }
    }
    int insert(std::uint64_t key, int value)
    {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        std::size_t i = slot(key);
        while (slots_[i].Used)
            i = (i + 1) & mask_;
        slots_[i] = {key, value, 1};
        ++count_;
        return value;
    }

private:
    struct Slot {
        std::uint64_t Key = 0;
        int Value = 0;
        int Used = 0;
    };
    std::size_t slot(std::uint64_t key) const { return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 40) & mask_; }
    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const Slot& s : old)
            if (s.Used)
                insert(s.Key, s.Value);
    }
    std::vector<Slot> slots_;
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
    AreaTable(const LogBlock& block, bool fromBlank)
        : block_(block), fromBlank_(fromBlank),
          byRecord_(std::size_t(std::max(0, int(block.MasterDbf.RecordCount))) + 1, -1)
    {
        // From blank every area is reset, met or not.
        if (fromBlank)
            for (int n = 1; n < int(byRecord_.size()); ++n)
                load(n);
    }
    // Appends the areas of a code (blank-padded to 6), found along the
    // master code index, to pool; returns how many.
    int lookup(const std::string& code6, std::vector<int>& pool)
    {
        int found = 0;
        IndexSlot slot = block_.Slot(MasterCodeIdx);
        MasterRecord rec;
        for (int n = idx_search(&slot, code6.c_str(), 6); n > 0; n = idx_next(&slot)) {
            if (ReadMasterRecord(block_, n, &rec) != 0 || std::memcmp(rec.Code, code6.data(), 6) != 0)
                break;
            if (const int i = load(n, &rec); i >= 0) {
                pool.push_back(i);
                ++found;
            }
        }
        return found;
    }
    // Marks the areas of set `set` of info on band with m.
    void mark(const CodeInfo& info, const std::vector<int>& pool, int set, int band, char m)
    {
        const int* list = pool.data() + info.At[set];
        for (int k = 0; k < info.Count[set]; ++k) {
            Area& a = areas_[std::size_t(list[k])];
            // A '-' in the second slot marks an area that takes no marks.
            if (a.Marks[1] == '-')
                continue;
            char& old = a.Marks[std::size_t(band)];
            if (old == 'C' || (old == 'W' && m == 'W'))
                continue;
            old = m;
            a.Changed = true;
        }
    }
    // Writes the areas whose mark bytes changed, durable together. False
    // when a write or the batch's end failed.
    bool writeBack(LogBlock& block)
    {
        std::unique_ptr<MasterWriteBatch> batch;
        MasterRecord rec;
        for (const Area& a : areas_) {
            if (!a.Changed)
                continue;
            if (ReadMasterRecord(block, a.RecNo, &rec) != 0)
                return false;
            std::uint8_t before[5];
            std::memcpy(before, rec.WkdCfm, 5);
            PackMarks(rec, std::string_view(a.Marks.data(), a.Marks.size()));
            rec.WkdCfm[0] = a.First;
            if (std::memcmp(before, rec.WkdCfm, 5) == 0)
                continue;
            // Begun at the first real change: a tally that changes nothing syncs nothing.
            if (!batch)
                batch = std::make_unique<MasterWriteBatch>(block);
            if (dbf_write2(&block.MasterDbf, a.RecNo, rec.WkdCfm, 45, 5) != 0)
                return false;
        }
        return !batch || batch->End() == 0;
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
        Area a{{}, n, false, rec.WkdCfm[0]};
        const std::string marks = UnpackMarks(rec);
        std::memcpy(a.Marks.data(), marks.data(), a.Marks.size());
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

// What the pass needs to know of the QSO table and the filters.
struct ScanSetup {
    int Fd = -1;
    int RecLen = 0;
    long long Header = 0;
    int FreqAt = 0, FreqWidth = 0, ModeAt = 0, ModeWidth = 0;
    std::string_view ModeFilter, ExcludedRoutes;
    bool Filtered = false;
    char NotReceived = ' ';
};

// One slice of the QSO records read straight through. Marks only rise (C
// over W over none), so the order of the records does not matter: a slice
// keeps the highest mark per code, date side (before or from April 2010)
// and band, and the slices are merged into the areas afterwards.
class SliceScan {
public:
    std::vector<std::uint64_t> Keys; // the codes met, in order
    std::vector<std::array<std::uint8_t, 32>> Marks; // [side * 16 + band]: 0, 1 W, 2 C
    int Tallied = 0;

    // Records first..last; done, when given, adds the records read.
    void run(const ScanSetup& s, int first, int last, const std::function<void(int)>& done)
    {
        // Blocks that stay in the core's own cache while they are looked at.
        const int perChunk = std::max(1, (1 << 17) / s.RecLen);
        std::vector<char> buf(std::size_t(perChunk) * std::size_t(s.RecLen));
        for (int n = first; n <= last;) {
            const int count = std::min(perChunk, last - n + 1);
            const ssize_t got = ::pread(s.Fd, buf.data(), std::size_t(count) * std::size_t(s.RecLen),
                                        off_t(s.Header + (long long)(n - 1) * s.RecLen));
            const int have = got > 0 ? int(got / s.RecLen) : 0;
            for (int i = 0; i < have; ++i)
                take(s, buf.data() + std::size_t(i) * std::size_t(s.RecLen));
            n += have;
            if (done)
                done(have);
            if (have < count)
                break;
        }
    }

private:
    void take(const ScanSetup& s, const char* r)
    {
        if (r[0] == '*')
            return; // a deleted QSO was never worked
        const std::uint64_t key = key6(r + kRawCode);
        // Six blanks or NULs: no area code.
        if ((key & 0x0000DFDFDFDFDFDFull) == 0)
            return;
        if (s.Filtered) {
            std::string_view mode = fieldText(r + s.ModeAt, s.ModeWidth);
            mode = mode.substr(0, std::min(mode.find(' '), mode.size()));
            if (mode.empty() || !InCommaList(mode, s.ModeFilter))
                return;
        }
        const char route = r[kRawQsl];
        if (route != '\0' && s.ExcludedRoutes.find(route) != std::string_view::npos)
            return;
        const char received = r[kRawQsl + 2];
        const std::uint8_t m = (received == ' ' || received == '\0' || received == s.NotReceived) ? 1 : 2;
        // Unknown frequencies, and bands without a mark slot (10 GHz), are not tallied.
        const int band = bandOf(s, r + s.FreqAt);
        if (band < 0 || band >= kMarkSlots)
            return;
        // Dates read as the record's two-digit year does (above 51: 19xx).
        const int yy = std::uint8_t(r[kRawDateTime + 1]);
        const int year = yy > 51 ? 1900 + yy : 2000 + yy;
        const int md = std::uint8_t(r[kRawDateTime + 2]) * 100 + std::uint8_t(r[kRawDateTime + 3]);
        const int side = (year > 2010 || (year == 2010 && md >= 401)) ? 1 : 0;
        int at;
        if (const int* known = codes_.find(key)) {
            at = *known;
        } else {
            at = codes_.insert(key, int(Keys.size()));
            Keys.push_back(key);
            Marks.push_back({});
        }
        std::uint8_t& cell = Marks[std::size_t(at)][std::size_t(side * 16 + band)];
        cell = std::max(cell, m);
        ++Tallied;
    }
    int bandOf(const ScanSetup& s, const char* p)
    {
        std::uint64_t k = 0;
        if (s.FreqWidth <= 8) {
            std::memcpy(&k, p, std::size_t(s.FreqWidth));
            if (const int* known = bands_.find(k))
                return *known;
        }
        char freq[256];
        std::memcpy(freq, p, std::size_t(s.FreqWidth));
        freq[s.FreqWidth] = '\0';
        const int band = FreqPCheck(freq);
        return s.FreqWidth <= 8 ? bands_.insert(k, band) : band;
    }

    FlatTable codes_, bands_;
};

} // namespace

int WkdCfmSliceRecords = 200000;

MasterWriteBatch::MasterWriteBatch(LogBlock& block) : block_(block)
{
    open_ = dbf_write_batch_begin(&block_.MasterDbf) == 0;
}

int MasterWriteBatch::End()
{
    if (!open_)
        return 0;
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

    AreaTable areas(block, fromBlank);
    FlatTable codes;
    std::vector<CodeInfo> infos;
    std::vector<int> pool;
    auto infoOf = [&](const char* raw) -> CodeInfo& {
        const std::uint64_t k = key6(raw);
        if (const int* known = codes.find(k))
            return infos[std::size_t(*known)];
        CodeInfo info;
        const std::string code(raw, 6);
        info.Blank = code.find_first_not_of(std::string_view(" \0", 2)) == std::string::npos;
        if (!info.Blank) {
            // Earlier set: the area and its parent; later set: the area and the ward's city.
            info.At[0] = int(pool.size());
            const int own = areas.lookup(code, pool);
            const int cls = ChosonCheck(code.c_str());
            std::string parent, later;
            if (cls == 6) {
                parent = code.substr(0, 4) + "  ";
                const long ward = std::strtol(code.c_str(), nullptr, 10);
                if (ward >= 100101 && ward <= 100123)
                    later = std::to_string(ward - 99050) + "  ";
            } else if (cls == 7) {
                parent = code.substr(0, 5) + " ";
            }
            info.Count[0] = own + (parent.empty() ? 0 : areas.lookup(parent, pool));
            if (!later.empty()) {
                info.LaterDiffers = true;
                info.At[1] = int(pool.size());
                info.Count[1] = areas.lookup(code, pool) + areas.lookup(later, pool);
            }
        }
        infos.push_back(info);
        return infos[std::size_t(codes.insert(k, int(infos.size()) - 1))];
    };

    int tallied = 0;
    if (first <= last) {
        ScanSetup setup;
        setup.RecLen = block.QsoDbf.RecordLength;
        setup.Header = block.QsoDbf.HeaderLength;
        int at = kRawVar;
        for (int k = 0; k < kVarFields; ++k) {
            if (k == VFreq)
                setup.FreqAt = at, setup.FreqWidth = block.Qso.FieldWidth[k];
            if (k == VMode)
                setup.ModeAt = at, setup.ModeWidth = block.Qso.FieldWidth[k];
            at += block.Qso.FieldWidth[k];
        }
        if (setup.RecLen <= 0 || setup.ModeAt + setup.ModeWidth > setup.RecLen ||
            setup.FreqAt + setup.FreqWidth > setup.RecLen)
            return -1;
        setup.ModeFilter = modeFilter;
        setup.ExcludedRoutes = excludedRoutes;
        setup.Filtered = filtered;
        setup.NotReceived = notReceived;
        const std::string path(block.QsoPath, strnlen(block.QsoPath, sizeof block.QsoPath));
        setup.Fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (setup.Fd < 0)
            return -1;

        // A large log is read in slices side by side: copying the records
        // out of the file is most of the work. The caller's thread takes the
        // first slice and reports the progress of all.
        const int records = last - first + 1;
        const int threads =
            records < WkdCfmSliceRecords ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
        std::vector<SliceScan> slices(static_cast<std::size_t>(threads));
        std::atomic<int> read{0};
        std::vector<std::thread> helpers;
        const int per = (records + threads - 1) / threads;
        std::vector<int> leftOver; // slices no thread could be started for
        auto runSlice = [&](int t) {
            const int from = first + t * per, to = std::min(last, from + per - 1);
            slices[std::size_t(t)].run(setup, from, to, [&](int have) { read += have; });
        };
        for (int t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(runSlice, t);
            } catch (const std::system_error&) {
                leftOver.push_back(t);
            }
        }
        int reported = 0;
        slices[0].run(setup, first, std::min(last, first + per - 1), [&](int have) {
            read += have;
            // About a hundred reports for the whole log.
            if (progress && read.load() - reported >= records / 100) {
                reported = read.load();
                progress(first - 1 + reported);
            }
        });
        for (const int t : leftOver)
            runSlice(t);
        for (std::thread& h : helpers)
            h.join();
        ::close(setup.Fd);
        if (progress)
            progress(first - 1 + read.load());

        for (const SliceScan& slice : slices) {
            tallied += slice.Tallied;
            for (std::size_t i = 0; i < slice.Keys.size(); ++i) {
                char raw[8];
                std::memcpy(raw, &slice.Keys[i], 8);
                const CodeInfo& info = infoOf(raw);
                if (info.Blank)
                    continue;
                for (int cell = 0; cell < 32; ++cell)
                    if (const std::uint8_t m = slice.Marks[i][std::size_t(cell)])
                        areas.mark(info, pool, info.LaterDiffers ? cell / 16 : 0, cell % 16, m == 2 ? 'C' : 'W');
            }
        }
    }
    if (!areas.writeBack(block))
        return -1;
    return tallied;
}

} // namespace nubrix

/*
 * Produces made-up QSO logs for benchmarks and the temporary folder they can live in.
 * BenchQsoSource draws the texts of one QSO after another from a seeded generator, FillBenchQso
 * puts them into the record buffer of an open log, and WriteBenchLog appends them all in one
 * batch. Dates and times follow from the running number, most other fields from the generator, so
 * adding or moving a draw changes the QSOs that follow.
 */
#include "bench/BenchLog.h"

#include "engine/Nubrix50.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace nubrix::bench {

int BenchQsoCount(int def)
{
    const char* e = std::getenv("NUBRIX_BENCH_QSOS");
    // Text that is not a number gives 0 and is raised to 1000; the default is returned as it is.
    return e ? std::max(1000, std::atoi(e)) : def;
}

BenchQsoSource::BenchQsoSource(int n, unsigned seed) : rng_(seed)
{
    static const char* prefixes[] = {"JA", "JE", "JF", "JG", "JH", "JI", "JJ", "JK", "JL", "JM", "JN", "JO",
                                     "JP", "JR", "7K", "7L", "7M", "7N", "8J", "W", "K", "VK", "DL", "BV"};
    // About one callsign for 16 QSOs: 160000 QSOs draw on 10000 calls. The lower limit of 1000
    // also keeps the 500 regulars in Next inside the list.
    const int count = std::max(1000, n / 16);
    for (int i = 0; i < count; ++i) {
        std::string c = prefixes[rng_() % (sizeof prefixes / sizeof *prefixes)];
        c += char('0' + rng_() % 10);
        for (int k = 0; k < 3; ++k)
            c += char('A' + rng_() % 26);
        // One call in twenty carries a "/digit" ending.
        if (rng_() % 20 == 0)
            c += "/" + std::to_string(rng_() % 10);
        calls_.push_back(c);
    }
}

BenchQso BenchQsoSource::Next()
{
    static const char* freqs[] = {"1.910", "3.520", "7.026", "10.120", "14.074", "18.100", "21.074",
                                  "24.915", "28.074", "50.313", "144.10", "433.00", "1295.0", "435/145"};
    static const char* modes[] = {"CW", "SSB", "FT8", "FM", "RTTY", "FT4"};
    const int i = i_++;
    // One QSO in ten is with one of 500 regulars; the rest spread over every callsign.
    const std::size_t who = rng_() % 10 == 0 ? rng_() % 500 : rng_() % calls_.size();
    BenchQso q;
    q.call = calls_[who];
    const int day = i / 280;   // ten years of activity
    char d[16], t[16];
    // Months have 28 days here, so each date exists in the calendar. QSO 112000 falls on day 400,
    // which gives "16/03/09".
    std::snprintf(d, sizeof d, "%02d/%02d/%02d", (15 + day / 365) % 100, 1 + (day / 28) % 12, 1 + day % 28);
    // The running number is the minute of the day: 605 gives 10:05. Two in three times end in 'J',
    // the others in 'U'.
    std::snprintf(t, sizeof t, "%02d:%02d%c", (i / 60) % 24, i % 60, rng_() % 3 ? 'J' : 'U');
    q.date = d;
    q.time = t;
    q.code = std::to_string(1000 + rng_() % 4700);
    // One code in four is two digits longer, so that both lengths occur in the log.
    if (rng_() % 4 == 0)
        q.code += std::to_string(rng_() % 10) + std::to_string(rng_() % 10);
    q.gl = "PM" + std::to_string(50 + rng_() % 49);
    q.freq = freqs[rng_() % (sizeof freqs / sizeof *freqs)];
    q.mode = modes[rng_() % (sizeof modes / sizeof *modes)];
    q.name = "Op" + std::to_string(rng_() % 5000);
    q.qth = "City " + std::to_string(rng_() % 900);
    q.remarks = rng_() % 50 == 0 ? "QSL via bureau XYZZY" : "rig 100W ant dipole " + std::to_string(i % 97);
    return q;
}

namespace {

void put(char* dst, std::size_t size, const std::string& s)
{
    // Text that is too long is cut, with one byte kept for the closing zero; size must be at least
    // 1.
    const std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

void putVar(QsoRecord& q, int k, const std::string& s)
{
    // VarOffset counts from the start of the record, so the start of VarArea is taken off to get
    // an index into the array.
    const std::size_t at = q.VarOffset(k) - offsetof(QsoRecord, VarArea);
    // Three limits apply: the text, the width of the field in this table, and the room left in
    // VarArea with its closing zero.
    const std::size_t n = std::min({s.size(), std::size_t(q.FieldWidth[k]), sizeof q.VarArea - at - 1});
    std::memcpy(q.VarArea + at, s.data(), n);
    q.VarArea[at + n] = '\0';
}

} // namespace

// The block must already be open, because putVar cuts the texts to the field widths held in its
// record.
void FillBenchQso(LogBlock& b, const BenchQso& q)
{
    put(b.Qso.Call, sizeof b.Qso.Call, q.call);
    put(b.Qso.Date, sizeof b.Qso.Date, q.date);
    put(b.Qso.Time, sizeof b.Qso.Time, q.time);
    put(b.Qso.Code, sizeof b.Qso.Code, q.code);
    put(b.Qso.GL, sizeof b.Qso.GL, q.gl);
    put(b.Qso.QSL, sizeof b.Qso.QSL, q.qsl);
    b.Qso.Flags = q.dx ? kFlagDx : 0;
    putVar(b.Qso, VHis, q.his);
    putVar(b.Qso, VMy, q.my);
    putVar(b.Qso, VFreq, q.freq);
    putVar(b.Qso, VMode, q.mode);
    putVar(b.Qso, VName, q.name);
    putVar(b.Qso, VQth, q.qth);
    putVar(b.Qso, VRemarks1, q.remarks);
    // The same buffer serves for each record, so an unused field is emptied explicitly.
    putVar(b.Qso, VRemarks2, "");
}

bool CreateBenchLog(const std::string& dataPath)
{
    QsoTableLayout layout{};
    // The widths go by field index; putVar cuts longer texts to them.
    const int w[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
    for (int k = 0; k < kVarFields; ++k)
        layout.Field[k].Width = w[k];
    const std::filesystem::path p(dataPath);
    // Clears away files of the same stem, so that a new table does not meet indexes of an earlier
    // one. A file that does not exist is no error, which is why ec is not looked at.
    for (const char* ext : {".qdb", ".MST", ".qcx", ".qax", ".mcx", ".mkx", ".mfx"}) {
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(p).replace_extension(ext), ec);
    }
    return dbf_create(QsoDataPath(dataPath).c_str(), &layout) == 0;
}

bool WriteBenchLog(const std::string& dataPath, int n, unsigned seed,
                   const std::function<void(int i, BenchQso& q)>& adjust)
{
    if (!CreateBenchLog(dataPath))
        return false;
    auto b = std::make_unique<LogBlock>();
    if (NubrixOpen(nullptr, b.get(), dataPath.c_str(), 33) != 0)
        return false;
    BenchQsoSource source(n, seed);
    // Written as an import: one batch.
    bool ok = dbf_write_batch_begin(&b->QsoDbf) == 0;
    for (int i = 0; i < n && ok; ++i) {
        BenchQso q = source.Next();
        // The hook runs after the draws and before the record is filled, so a caller can change
        // single fields without disturbing the sequence.
        if (adjust)
            adjust(i, q);
        FillBenchQso(*b, q);
        ok = DB_append(b.get(), 0) == 0;
    }
    // The call stands before "&& ok" on purpose: ending the batch, flushing and closing run even
    // after an append has failed, and the earlier failure is still reported.
    ok = dbf_write_batch_end(&b->QsoDbf) == 0 && ok;
    ok = ZVK_flush(b.get()) == 0 && ok;
    return NubrixClose(b.get(), 0) == 0 && ok;
}

BenchDir::BenchDir(const std::string& prefix)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X in the string itself. When it fails, path_ stays empty.
    if (::mkdtemp(tmpl.data()))
        path_ = tmpl;
}

BenchDir::~BenchDir()
{
    // Without a folder of its own the object removes nothing. The error code form keeps a failed
    // removal from throwing out of the destructor.
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

} // namespace nubrix::bench

#pragma once
// Logs for the benchmarks and the big-log script: realistic QSOs (a long
// tail of callsigns, mixed bands and modes, ten years of dates) written
// through the engine, and a temporary folder that goes away with its owner.
#include "engine/LogRecords.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace nubrix::bench {

struct BenchQso {
    std::string call, date, time, code, gl, freq, mode, name, qth, remarks;
    // Left as they are by the source; a caller's adjust may set them.
    std::string his = "599", my = "599", qsl = "J  ";
    bool dx = false;
};

// NUBRIX_BENCH_QSOS when set (at least 1000), else def.
int BenchQsoCount(int def = 1000000);

// The QSOs of a log of n, one after the other; the same seed gives the same log.
class BenchQsoSource {
public:
    explicit BenchQsoSource(int n, unsigned seed = 2024);
    BenchQso Next();

private:
    std::mt19937 rng_;
    std::vector<std::string> calls_;
    int i_ = 0;
};

// Puts a QSO into the block's record (the block's widths must be set).
void FillBenchQso(LogBlock& block, const BenchQso& q);

// An empty log at dataPath ("<dir>/<name>.MST") with the default widths,
// replacing one that is there.
bool CreateBenchLog(const std::string& dataPath);
// A log of n QSOs from BenchQsoSource(n, seed), written with the engine and
// closed with its indexes saved; adjust (when given) changes QSO i first.
bool WriteBenchLog(const std::string& dataPath, int n, unsigned seed = 2024,
                   const std::function<void(int i, BenchQso& q)>& adjust = {});

// A folder under the temporary folder, removed with everything in it when
// the object ends.
class BenchDir {
public:
    explicit BenchDir(const std::string& prefix = "nubrix-bench");
    ~BenchDir();
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace nubrix::bench

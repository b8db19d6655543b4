// The data checker's walk: blocks of records checked on several threads,
// joined into the report in record order.
#include "maintenance/DataCheckRaw.h"
#include "maintenance/DataCheckRules.h"

#include "engine/Nubrix50.h"
#include "platform/WorkerThreads.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace nubrix {

namespace {

// One block of the walk as its thread left it.
struct CheckedBlock {
    QsoChecker::BlockLines Lines;
    QsoChecker::BlockEdge Edge;
    int Lowest = 0; // the lowest record checked
    bool Broken = false; // a record below Lowest could not be read: the walk ends there
    bool Done = false; // under the walk's mutex
};

// The master's codes with their area names, read once for a run and shared
// by its threads: a lookup takes no turn at the engine. A code's answer is
// its first live record's, as a seek by code finds it.
class MasterCodes {
public:
    explicit MasterCodes(LogBlock& ctx)
    {
        constexpr int kPerRead = 4096, kLength = 1 + 6 + 34; // deletion mark, code, QTH
        std::vector<char> rows(std::size_t(kPerRead) * kLength);
        for (int first = 1;; first += kPerRead) {
            int got = 0;
            if (dbf_read_column(&ctx.MasterDbf, first, kPerRead, 0, kLength, rows.data(), &got) != 0)
                break;
            for (int i = 0; i < got; ++i) {
                const char* r = rows.data() + std::size_t(i) * kLength;
                if (r[0] != '*')
                    names_.emplace(keyOf(r + 1), std::string(r + 7, strnlen(r + 7, 34)));
            }
            if (got < kPerRead)
                break;
        }
    }
    bool Find(const std::string& code, std::string& name) const
    {
        const std::string key = cp932::padRight(code, 6);
        const auto it = names_.find(keyOf(key.data()));
        if (it == names_.end())
            return false;
        name = it->second;
        return true;
    }

private:
    static std::uint64_t keyOf(const char* code6)
    {
        std::uint64_t k = 0;
        std::memcpy(&k, code6, 6);
        return k;
    }
    std::unordered_map<std::uint64_t, std::string> names_;
};

// What a thread checks blocks with: its own copy of the log block, its
// checker and its rows.
class BlockWalker {
public:
    // Reads of 256 KiB: the engine takes them from the file, not through
    // first touches of its map.
    static int PerRead(std::size_t length) { return std::max(32, int((256u << 10) / length)); }
    // Room for PerRead records and 64 bytes past them, for the texts' look
    // 64 bytes at a time.
    static std::size_t RowBytes(std::size_t length) { return std::size_t(PerRead(length)) * length + 64; }

    // Lines go to part of the run's report, whose lines it takes in place;
    // rows has RowBytes(length).
    BlockWalker(const LogBlock& log, const DataCheckOptions& options, const MasterCodes* master, const RawTextPlaces& raw,
                std::size_t length, DataCheckReport& report, std::size_t part, char* rows)
        : ctx_(std::make_unique<LogBlock>()), lines_(report.Part(part)),
          checker_(options, master ? MasterNameLookup([master](const std::string& code,
                                                               std::string& name) { return master->Find(code, name); })
                                   : MasterNameLookup()),
          raw_(raw), length_(length), perRead_(PerRead(length)), rows_(rows)
    {
        CopyLogContext(log, *ctx_);
    }

    // Checks records last down to first; a record that cannot be read ends the block.
    void Check(int first, int last, CheckedBlock& out)
    {
        checker_.BeginBlock();
        out.Lines.Begin = lines_.RunPlace();
        out.Lines.FirstLine = lines_.size();
        out.Lowest = last + 1;
        int step = perRead_;
        for (int top = last; top >= first;) {
            const int from = std::max(first, top - step + 1), want = top - from + 1;
            int got = 0;
            if (dbf_read_column(&ctx_->QsoDbf, from, want, 0, int(length_), rows_, &got) != 0) {
                out.Broken = true;
                break;
            }
            if (got < want) {
                // Records one by one up to the one that fails.
                if (step == 1) {
                    out.Broken = true;
                    break;
                }
                step = 1;
                continue;
            }
            checker_.CheckRaw(from, want, rows_, length_, raw_, lines_);
            out.Lowest = from;
            top = from - 1;
        }
        out.Edge = checker_.Edge();
        out.Lines.End = lines_.RunPlace();
        out.Lines.EndLine = lines_.size();
    }

private:
    std::unique_ptr<LogBlock> ctx_;
    DataCheckReport& lines_;
    QsoChecker checker_;
    const RawTextPlaces& raw_;
    std::size_t length_;
    int perRead_;
    char* rows_;
};

} // namespace

DataCheckReport RunDataCheck(const LogBlock& log, int start, const DataCheckOptions& options,
                             const std::function<bool(int)>& progress)
{
    auto ctx = std::make_unique<LogBlock>();
    CopyLogContext(log, *ctx);
    DataCheckReport report;
    for (const std::string& l : DataCheckHeader())
        report.Add(l);
    QsoRawLayout layout;
    if (!GetQsoRawLayout(*ctx, layout))
        return report;
    const RawTextPlaces raw(layout);
    const auto length = std::size_t(layout.RecordLength);
    const int low = std::max(start, 1), count = ctx->RecordCount();
    if (count < low)
        return report;
    // Blocks from the last record down; each thread takes the next one free,
    // and this one joins them in order (and checks blocks itself meanwhile).
    const int per = std::max(1, options.BlockRecords);
    const int blocks = int((std::int64_t(count) - low) / per + 1);
    std::unique_ptr<const MasterCodes> master;
    if (EffectiveCheckSet(options.Set) & kCheckCode)
        master = std::make_unique<const MasterCodes>(*ctx);
    std::unique_ptr<WorkerThreads> ownPool;
    WorkerThreads* pool = options.Pool;
    if (!pool) {
        ownPool = std::make_unique<WorkerThreads>(
            std::min(options.Threads > 0 ? options.Threads : UsableProcessors(), blocks));
        pool = ownPool.get();
    }
    const int threads = std::clamp(options.Threads > 0 ? options.Threads : pool->Count(), 1,
                                   std::min({blocks, 64, pool->Count()}));
    std::vector<CheckedBlock> checked(static_cast<std::size_t>(blocks));
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable blockDone;
    std::exception_ptr failure;

    // Checks the next free block; false when there is none or the walk stops.
    auto checkNext = [&](BlockWalker& walker) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        const int k = next.fetch_add(1);
        if (k >= blocks)
            return false;
        CheckedBlock& b = checked[std::size_t(k)];
        const int last = count - k * per;
        walker.Check(std::max(low, last - per + 1), last, b);
        if (b.Broken)
            stop = true;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            b.Done = true;
        }
        blockDone.notify_all();
        return true;
    };
    std::vector<char*> rows;
    bool started = false;
    // Waits for the threads: none may outlive what they use here.
    auto endPool = [&] {
        stop = true;
        if (started)
            pool->Wait();
    };
    try {
        // Each thread writes its blocks' lines to a part of its own.
        report.MakeParts(std::size_t(threads));
        for (int t = 0; t < threads; ++t)
            rows.push_back(pool->Rows(std::size_t(t), BlockWalker::RowBytes(length)));
        auto work = [&](std::size_t part) {
            if (part >= std::size_t(threads))
                return;
            try {
                BlockWalker walker(*ctx, options, master.get(), raw, length, report, part, rows[part]);
                while (checkNext(walker)) {
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
                blockDone.notify_all();
            }
        };
        pool->Start(work);
        started = true;
        BlockWalker own(*ctx, options, master.get(), raw, length, report, 0, rows[0]);
        long long laterKey = QsoChecker::kNoKey;
        for (int joined = 0; joined < blocks;) {
            CheckedBlock& b = checked[std::size_t(joined)];
            bool ready;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (failure)
                    break;
                ready = b.Done;
            }
            if (!ready) {
                if (!checkNext(own)) {
                    std::unique_lock<std::mutex> lock(mutex);
                    blockDone.wait(lock, [&] { return b.Done || failure; });
                }
                continue;
            }
            QsoChecker::JoinBlock(report, b.Lines, b.Edge, laterKey);
            ++joined;
            if (b.Broken || (progress && !progress(b.Lowest)))
                break;
        }
    } catch (...) {
        endPool();
        throw;
    }
    endPool();
    if (failure)
        std::rethrow_exception(failure);
    return report;
}

} // namespace nubrix

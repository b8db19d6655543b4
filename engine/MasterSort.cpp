// The master data put in code order: a table rewritten whole with its live
// records sorted by code.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/Engine.h"
#include "engine/Nubrix50.h"

namespace nubrix {

using namespace nubrix::engine;

int Table::sortLive(std::size_t offset, std::size_t length)
{
    if (length == 0 || offset + length > recLen_)
        return kErrArgument;
    // The callback lists the old record numbers to keep, in their new order; 0 asks for the
    // rewrite and -1 says there is nothing to do.
    return rewrite([&](const Table& t, std::vector<std::int32_t>& keep) {
        keep.reserve(std::size_t(t.count()));
        for (std::int32_t n = 1; n <= t.count(); ++n)
            if (t.record(n)[0] != '*')
                keep.push_back(n);
        std::stable_sort(keep.begin(), keep.end(), [&](std::int32_t a, std::int32_t b) {
            return std::memcmp(t.record(a) + offset, t.record(b) + offset, length) < 0;
        });
        // A dropped record already counts as a move. Otherwise the first number out of place
        // decides: for 1, 3, 2 that is position 2.
        bool moved = std::int32_t(keep.size()) != t.count();
        for (std::size_t i = 0; i < keep.size() && !moved; ++i)
            moved = keep[i] != std::int32_t(i + 1);
        return moved ? 0 : -1;
    });
}

extern "C" {

int MasterSort(LogBlock* block)
{
    std::lock_guard<EngineLock> g(engineMutex());
    if (!block)
        return kErrArgument;
    Table* t = tableOfHandle(&block->MasterDbf);
    if (!t)
        return kErrNotOpen;
    if (isQsoTable(*t))
        return kErrArgument;
    // Offset 1 steps over the deletion byte, and 6 is the length of the code.
    int rc = t->sortLive(1, 6);
    // An order that already fits is a success for the caller.
    if (rc == -1)
        rc = 0;
    // Sorting may renumber records, so the old position cannot be kept, and dropped records change
    // the count.
    block->MasterDbf.CurRecNo = -1;
    block->MasterDbf.RecordCount = t->count();
    std::memcpy(block->MasterDbf.UpdateDate, t->date(), 3);
    return rc;
}

} // extern "C"

} // namespace nubrix

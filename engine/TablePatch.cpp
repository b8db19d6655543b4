// Bytes changed in many records at once, all or nothing: the table is
// copied with the new bytes in place and the copy renamed over it, so a cut
// leaves the old table or the new one. A bulk replace runs this way.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <numeric>
#include <vector>

#include "engine/Engine.h"
#include "engine/Nubrix50.h"

namespace nubrix {

using namespace nubrix::engine;

int Table::patch(std::size_t offset, std::size_t length, const std::vector<std::int32_t>& recnos,
                 const std::uint8_t* bytes)
{
    if (length == 0 || offset + length > recLen_ || (!recnos.empty() && !bytes))
        return kErrArgument;
    if (recnos.empty())
        return 0;
    // The changes in record order; of two for one record the later wins.
    std::vector<std::size_t> order(recnos.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return recnos[a] < recnos[b]; });
    std::size_t next = 0;
    RewritePatch p;
    p.offset = offset;
    p.length = length;
    p.apply = [&](std::int32_t n, std::uint8_t* raw) {
        while (next < order.size() && recnos[order[next]] < n)
            ++next;
        for (; next < order.size() && recnos[order[next]] == n; ++next)
            std::memcpy(raw + offset, bytes + order[next] * length, length);
    };
    return rewrite(
        [&](const Table& t, std::vector<std::int32_t>& keep) {
            if (recnos[order.front()] < 1 || recnos[order.back()] > t.count())
                return int(kErrNoRecord);
            keep.resize(std::size_t(t.count()));
            std::iota(keep.begin(), keep.end(), 1);
            return 0;
        },
        &p);
}

extern "C" {

int dbf_patch(DbfHandle* handle, int offset, int length, int count, const int* recnos, const void* bytes)
{
    std::lock_guard<EngineLock> g(engineMutex());
    if (!handle || offset < 0 || length <= 0 || count < 0 || (count > 0 && (!recnos || !bytes)))
        return kErrArgument;
    Table* t = tableOfHandle(handle);
    if (!t)
        return kErrNotOpen;
    const std::vector<std::int32_t> numbers(recnos, recnos + count);
    const int rc = t->patch(std::size_t(offset), std::size_t(length), numbers, static_cast<const std::uint8_t*>(bytes));
    syncHandle(*handle, *t);
    return rc;
}

} // extern "C"

} // namespace nubrix

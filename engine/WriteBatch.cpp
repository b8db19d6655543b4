// Batches of in-place writes: opened and closed through a table handle.
#include <mutex>

#include "engine/Engine.h"
#include "engine/Nubrix50.h"

namespace nubrix {

using namespace nubrix::engine;

extern "C" {

int dbf_write_batch_begin(DbfHandle* h)
{
    std::lock_guard<EngineLock> g(engineMutex());
    Table* t = tableOfHandle(h);
    if (!t)
        return kErrNotOpen;
    t->beginBatch(h->FileHandle);
    return 0;
}

int dbf_write_batch_end(DbfHandle* h)
{
    std::lock_guard<EngineLock> g(engineMutex());
    Table* t = tableOfHandle(h);
    if (!t)
        return kErrNotOpen;
    const int rc = t->endBatch(h->FileHandle);
    // A refused import takes its records back.
    h->RecordCount = t->count();
    return rc;
}

} // extern "C"

} // namespace nubrix

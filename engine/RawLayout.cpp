// Where a log's QSO table keeps the parts of its raw records, for callers
// that read raw records in bulk and decode only what they need.
#include <mutex>

#include "engine/Engine.h"
#include "engine/Nubrix50.h"

namespace nubrix {

bool GetQsoRawLayout(const LogBlock& block, QsoRawLayout& layout)
{
    std::lock_guard<engine::EngineLock> g(engine::engineMutex());
    const engine::Table* t = engine::tableOfHandle(&block.QsoDbf);
    if (!t || !engine::isQsoTable(*t))
        return false;
    const engine::QsoShape shape = engine::shapeOf(*t);
    layout.RecordLength = int(t->recordLength());
    for (int k = 0; k < kVarFields; ++k) {
        layout.Offset[k] = shape.from[k];
        layout.Width[k] = shape.width[k];
    }
    return true;
}

void QsoStampText(const void* stamp, char* date, char* time)
{
    engine::decodeStamp(static_cast<const std::uint8_t*>(stamp), date, time);
}

} // namespace nubrix

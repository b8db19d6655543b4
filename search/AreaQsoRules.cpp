// The area-code QSO search: keys by find mode and the walk of the code index.
#include "search/AreaQsoRules.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <cstring>
#include <memory>

namespace nubrix {

std::string AreaQsoKey(std::string_view code, int mode)
{
    std::string key = cp932::padRight(code.substr(0, std::min(code.find('\0'), code.size())), 6);
    key.resize(6);
    if (mode < 4) {
        const int cls = ChosonCheck(std::string(cp932::trimRight(key)).c_str());
        key.resize(cls == 4 || cls == 6 ? 4 : 5);
    }
    return key;
}

AreaQsoHits FindAreaQsos(const LogBlock& log, const AreaQsoQuery& q, const std::function<bool(int)>& tick)
{
    AreaQsoHits hits;
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(log, *copy);
    const std::string& key = q.key;
    IndexSlot& codes = copy->Slot(SecondIdx);
    int recno = key.empty() ? 0 : idx_search(&codes, key.c_str(), int(key.size()));
    if (recno <= 0)
        return hits;
    hits.found = true;
    const std::size_t n = key.size();
    int seen = 0;
    QsoRecord r{};
    const bool needRecord = q.mode % 4 != 0;
    // The code index gives the record numbers in code order and their codes;
    // a record is read only when its band or mode is asked.
    for (; recno > 0; recno = idx_next(&codes)) {
        char code[20] = {};
        if (Idx_KeyRead(code, copy.get(), 17) != 0)
            break;
        if (std::strncmp(code, key.c_str(), n) != 0)
            break;
        if (++seen % 100 == 0 && tick && tick(seen)) {
            hits.stopped = true;
            break;
        }
        const int cls = ChosonCheck(std::string(cp932::trimRight(std::string_view(code, strnlen(code, 6)))).c_str());
        // A city key leaves counties, towns and villages; a county key cities and wards.
        if ((n == 4 && (cls == 5 || cls == 7)) || (n == 5 && (cls == 4 || cls == 6)))
            continue;
        if (needRecord && ZVK_readv(copy.get(), recno, &r) != 0)
            break;
        const int m = q.mode % 4;
        if ((m == 1 || m == 3) && FreqPCheck(std::string(cp932::trimRight(r.Freq())).c_str()) != q.band)
            continue;
        if ((m == 2 || m == 3) && std::string(cp932::trimRight(r.Mode())) != q.modeText)
            continue;
        hits.records.push_back(recno);
    }
    return hits;
}

} // namespace nubrix

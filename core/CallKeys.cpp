// The callsign keys of a log, read a block of records at a time.
#include "core/CallKeys.h"

#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <vector>

namespace nubrix {

void ForEachCallKey(LogBlock& log, const std::function<void(std::string_view, int)>& each,
                    const std::function<void(int)>& between)
{
    constexpr int kBlock = 16384; // short enough to serve events between blocks
    std::vector<char> column(std::size_t(kBlock) * kCallKeyLength);
    const int count = log.RecordCount();
    for (int first = 1; first <= count; first += kBlock) {
        int got = 0;
        if (dbf_read_column(&log.QsoDbf, first, std::min(kBlock, count - first + 1), 1, kCallKeyLength, column.data(),
                            &got) != 0 ||
            got <= 0)
            break;
        for (int i = 0; i < got; ++i)
            each(cp932::trimRight(std::string_view(column.data() + std::size_t(i) * kCallKeyLength, kCallKeyLength)),
                 first + i);
        if (between)
            between(first + got - 1);
    }
}

} // namespace nubrix

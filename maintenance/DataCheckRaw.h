#pragma once
// Where a raw QSO record's texts lie for the data checker, worked out once a
// run from the log's layout, and the look at a record's bytes for plain text.
#include "engine/Nubrix50.h"

#include <cstddef>
#include <cstdint>

namespace nubrix {

// Sets bit i of out[w] when byte 64 w + i of rec is not plain text (below
// 0x20 as a signed byte), for words 64-byte words.
using OddBytesScan = void (*)(const char* rec, std::size_t words, std::uint64_t* out);
// The fastest the processor runs.
OddBytesScan PickOddBytesScan();

// Each byte's item (0 for bytes of no text) and, for each 64 bytes of the
// record, the bits of its text bytes.
struct RawTextPlaces {
    static constexpr int kItems = ItRemarks2 + 1;
    // Words of bits for the longest record (eight texts of 255 bytes).
    static constexpr std::size_t kWords = (44 + 8 * 255 + 63) / 64;
    std::size_t At[kItems] = {}, Width[kItems] = {}, Words = 0;
    // The same, as a record's texts copy them in one go.
    std::uint32_t At32[16] = {};
    std::uint16_t Width16[16] = {};
    std::uint64_t TextBits[kWords] = {};
    std::uint8_t ItemAt[kWords * 64] = {};
    OddBytesScan Odd = PickOddBytesScan();

    explicit RawTextPlaces(const QsoRawLayout& layout);

private:
    void place(int item, std::size_t at, std::size_t width);
};

} // namespace nubrix

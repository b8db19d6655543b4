// The versions 1..40 of QR Code Model 2: error-correction levels, block layouts
// (Ecb, EcBlocks) and alignment-pattern centres (QrVersion).
#pragma once

#include <array>
#include <cstdint>

namespace qrenc {

// Error-correction levels in the order of the block table.
enum class ErrorCorrectionLevel : uint8_t { L = 0, M = 1, Q = 2, H = 3 };

// The two format bits of a level (L = 01, M = 00, Q = 11, H = 10).
int FormatBits(ErrorCorrectionLevel level);

struct Ecb {
    int count = 0; // blocks in this group
    int dataCodewords = 0; // data codewords per block
};

struct EcBlocks {
    int ecCodewordsPerBlock = 0;
    std::array<Ecb, 2> groups{}; // second group may be empty (count 0)
    int numBlocks() const { return groups[0].count + groups[1].count; }
    int totalDataCodewords() const
    {
        return groups[0].count * groups[0].dataCodewords + groups[1].count * groups[1].dataCodewords;
    }
};

struct QrVersion {
    int number = 0;
    std::array<uint8_t, 7> alignmentCentres{};
    int numAlignmentCentres = 0;
    std::array<EcBlocks, 4> ecBlocks{};
    int totalCodewords = 0;

    int side() const { return 17 + 4 * number; }
    const EcBlocks& ecBlocksFor(ErrorCorrectionLevel level) const { return ecBlocks[static_cast<int>(level)]; }
    int dataCodewords(ErrorCorrectionLevel level) const
    {
        return totalCodewords - ecBlocksFor(level).ecCodewordsPerBlock * ecBlocksFor(level).numBlocks();
    }
};

// Version 1..40; callers check the range first.
const QrVersion& VersionForNumber(int number);

} // namespace qrenc

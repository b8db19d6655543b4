// Drawing a symbol: format and version information, function patterns and the
// placement of the codewords.
#pragma once

#include <cstdint>
#include <vector>

#include "qrcode/ByteMatrix.h"
#include "qrcode/QrVersion.h"

namespace qrenc {

struct MatrixUtil {
    // 15-bit format information (level, mask, BCH, xor mask) and 18-bit version information.
    static uint32_t FormatInfoBits(ErrorCorrectionLevel level, int mask);
    static uint32_t VersionInfoBits(int version);
    static void BuildMatrix(const std::vector<uint8_t>& codewords, ErrorCorrectionLevel level, int mask,
                            const QrVersion& version, ByteMatrix& matrix);
};

// The steps of BuildMatrix, also used by the mask choice (Encoder::SelectMaskPattern).
void placeFormatInfo(ByteMatrix& m, uint32_t bits);
void placeFunctionPatterns(ByteMatrix& m, ErrorCorrectionLevel level, int mask, const QrVersion& version);
void placeData(ByteMatrix& m, const std::vector<uint8_t>& codewords, int mask, std::vector<int>* dataCells);

} // namespace qrenc

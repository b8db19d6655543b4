// The eight data masks and the penalty rules that choose between them.
#pragma once

#include "qrcode/ByteMatrix.h"

namespace qrenc {

struct MaskUtil {
    static bool MaskCondition(int mask, int row, int column);
    // Penalty rules over a finished square matrix (cells 0 or 1).
    static int PenaltyRule1(const ByteMatrix& m);
    static int PenaltyRule2(const ByteMatrix& m);
    static int PenaltyRule3(const ByteMatrix& m);
    static int PenaltyRule4(const ByteMatrix& m);
    static int CalculateMaskPenalty(const ByteMatrix& m);
};

} // namespace qrenc

#pragma once
// The band matrix of one area code without widgets: which bands and modes
// were worked ("W") or confirmed ("C"), from the QSOs filed under the code.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct LogBlock;

// Rows at most (the title row included) and columns at most (the band column included).
inline constexpr int kMatrixRows = 31;
inline constexpr int kMatrixColumns = 99;

struct BandMatrixRequest {
    std::string Code; // as typed; padded to 6 inside
    int StartNo = 1; // QSOs below this record number do not count
    std::string NoWkdRoutes; // QSL route characters left out (TheEnvSettings.NoWkd)
    std::string NoRcvMarks; // received characters left out ("BandWkd")
    char NonRcv = ' '; // the received mark that means not received
};

struct BandMatrixMarks {
    int Counted = 0; // QSOs that counted
    std::string Caption; // master code and name (CP932), empty when not in the master data
    std::vector<std::vector<std::string>> Cells; // [row][column]; row 0 the modes, column 0 the bands
};

// Name of a band in the matrix: fixed names for band numbers 8..15 and 17,
// otherwise the frequency text cut at its '.' (1.9 and 3.5 keep one decimal).
std::string MatrixBandName(int band, std::string_view freq);
// The number of leading code characters that select the QSOs (0 = the
// code's class has no matrix).
int MatrixCompareLength(std::string_view code6);

// Builds the matrix; nullopt-like empty result (Counted 0, no cells) when
// the class has no matrix or nothing counted. keepGoing is asked every few
// records and stops the walk when it returns false (Counted is then -1).
// The block does not move.
BandMatrixMarks BuildBandMatrix(const LogBlock& block, const BandMatrixRequest& request,
                                const std::function<bool()>& keepGoing = {});

} // namespace nubrix

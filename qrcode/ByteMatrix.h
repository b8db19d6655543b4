// ByteMatrix: the cells of a symbol under construction.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qrenc {

// Width x height cells indexed by row then column: -1 empty, 0 light, 1 dark.
class ByteMatrix {
public:
    ByteMatrix() = default;
    ByteMatrix(int width, int height) { reset(width, height); }
    void reset(int width, int height)
    {
        width_ = width;
        height_ = height;
        cells_.assign(static_cast<size_t>(width) * height, -1);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    int8_t get(int row, int column) const { return cells_[static_cast<size_t>(row) * width_ + column]; }
    void set(int row, int column, int8_t v) { cells_[static_cast<size_t>(row) * width_ + column] = v; }
    void clear(int8_t v) { std::fill(cells_.begin(), cells_.end(), v); }
    int8_t* data() { return cells_.data(); }
    const int8_t* data() const { return cells_.data(); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<int8_t> cells_;
};

} // namespace qrenc

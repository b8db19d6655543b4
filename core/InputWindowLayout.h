#pragma once
// Where the input window's controls go, worked out from the item widths
// and the heights the fonts give; plain numbers, no widgets.
#include <array>

namespace nubrix {

struct LayoutRect {
    int X = 0, Y = 0, W = 0, H = 0;
    int Right() const { return X + W; }
    int Bottom() const { return Y + H; }
    bool Intersects(const LayoutRect& o) const
    {
        return X < o.Right() && o.X < Right() && Y < o.Bottom() && o.Y < Bottom();
    }
};

struct InputLayoutMetrics {
    std::array<int, 15> EditWidth{}; // items 1..14
    std::array<int, 15> EditHeight{};
    std::array<int, 15> ButtonWidth{}; // items 11..14 (1..10 follow their edits)
    std::array<int, 15> ButtonHeight{};
    int ClearWidth = 75, ClearHeight = 25;
    int DxWidth = 40, DxHeight = 20;
    int SmallBoxWidth = 40, SmallBoxHeight = 20; // "CQ", "1", "2"
    int LabelHeight = 16;
    int ScrollWidth = 17;
};

struct InputLayout {
    std::array<LayoutRect, 15> Edit{}, Button{};
    LayoutRect Clear, Next, Save, Bevel, Scroll, Dx, CQ, Check1, Check2, Paint1, Ins, Ichi, First;
    int ColumnStart = 0;
    int ClientWidth = 0, ClientHeight = 0;
};

InputLayout ComputeInputLayout(const InputLayoutMetrics& m);

} // namespace nubrix

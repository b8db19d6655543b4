#include "core/InputWindowLayout.h"

#include <algorithm>

namespace nubrix {

namespace {

constexpr int kTopRow = 30;
constexpr int kLeft = 15;
constexpr int kBevelLeft = 8, kBevelTop = 22;

std::size_t u(int i) { return static_cast<std::size_t>(i); }

} // namespace

InputLayout ComputeInputLayout(const InputLayoutMetrics& m)
{
    InputLayout l;
    // Top row: items 1 to 10, each button above its edit.
    const int callButtonH = m.ButtonHeight[1];
    const int editTop = callButtonH + 36;
    l.Edit[1] = {kLeft, editTop, m.EditWidth[1], m.EditHeight[1]};
    // The "DX" box sits right of the Call button; with a narrow Call edit
    // the button gives way so that the box stays clear of Date.
    const int callButtonW = std::min(m.EditWidth[1] * 18 / 28 - 4, m.EditWidth[1] + 21 - 2 - m.DxWidth - 20);
    l.Button[1] = {kLeft, kTopRow, std::max(8, callButtonW), callButtonH};
    l.Dx = {l.Button[1].W + 20, kTopRow, m.DxWidth, m.DxHeight};
    auto placeTop = [&](int firstX, int gap) {
        int x = firstX;
        for (int i = 2; i <= 10; ++i) {
            l.Edit[u(i)] = {x, editTop, m.EditWidth[u(i)], m.EditHeight[u(i)]};
            l.Button[u(i)] = {x, kTopRow, m.EditWidth[u(i)], m.ButtonHeight[u(i)]};
            x += m.EditWidth[u(i)] + gap;
        }
    };
    placeTop(m.EditWidth[1] + 21, 6);

    const int bevelH = m.EditHeight[1] + callButtonH + 22;
    l.Bevel = {kBevelLeft, kBevelTop, l.Edit[10].Right() + 7 - kBevelLeft, bevelH};

    // Lower rows: Name and QTH, Remarks1, Remarks2, the buttons at the right.
    const int y2 = bevelH + 30;
    const int y3 = y2 + m.EditHeight[11] + 8;
    const int y4 = y3 + m.EditHeight[13] + 8;
    auto besideButton = [&](int item, int y) {
        l.Button[u(item)] = {kLeft, y, m.ButtonWidth[u(item)], m.EditHeight[u(item)]};
        l.Edit[u(item)] = {l.Button[u(item)].Right() + 13, y, m.EditWidth[u(item)], m.EditHeight[u(item)]};
    };
    besideButton(11, y2);
    besideButton(13, y3);
    besideButton(14, y4);
    // QTH's button sits left of its edit and must stay clear of Name.
    const int qthX = std::max(l.Edit[13].Right() - m.EditWidth[12],
                              l.Edit[11].Right() + std::max(73, 7 + m.ButtonWidth[12] + 6));
    l.Edit[12] = {qthX, y2, m.EditWidth[12], m.EditHeight[12]};
    l.Button[12] = {qthX - 6 - m.ButtonWidth[12], y2, m.ButtonWidth[12], m.EditHeight[12]};

    int col = std::max(l.Bevel.W - m.ClearWidth + 8, l.Edit[13].Right() + 8);
    col = std::max(col, l.Edit[12].Right() + 9);
    // Remarks2 may reach further than Remarks1 when its font is wider.
    col = std::max(col, l.Edit[14].Right() + 8);
    l.ColumnStart = col;
    l.Clear = {col, y2, m.ClearWidth, m.ClearHeight};
    l.Next = {col, y3, m.ClearWidth, m.ClearHeight};
    l.Save = {col, y4, m.ClearWidth, m.ClearHeight};
    l.Scroll = {col + 8, y2 - 2, m.ScrollWidth, m.EditHeight[12] + 4};
    l.ClientWidth = col + m.ClearWidth + 6;
    l.ClientHeight = std::max(y4 + m.EditHeight[14], l.Save.Bottom()) + 8;

    // A window wider than the top row spreads the top row over it.
    if (l.Bevel.W < l.ClientWidth - 8 - 6) {
        l.Bevel.W = l.ClientWidth - 8 - 6;
        int sum = 0;
        for (int i = 1; i <= 10; ++i)
            sum += m.EditWidth[u(i)];
        int gap = (l.Bevel.W - sum) / 11;
        if (gap > 7)
            gap += (l.Bevel.W - sum) / 85;
        // The last item stays inside the frame whatever the rounding.
        while (gap > 6 && kLeft + sum + 9 * gap + 7 > l.Bevel.Right())
            --gap;
        placeTop(kLeft + m.EditWidth[1] + gap, gap);
    }

    // The small controls on the line above the top row, from the right:
    // the bearing arrow (it may reach over the frame's edge), "2", "1",
    // "CQ", the Ins label; the prompt and the position text at the left.
    const int smallY = 2;
    const int right = l.ClientWidth - 6;
    l.Paint1 = {right - 29, 0, 29, 29};
    l.Check2 = {l.Paint1.X - 4 - m.SmallBoxWidth, smallY, m.SmallBoxWidth, m.SmallBoxHeight};
    l.Check1 = {l.Check2.X - 4 - m.SmallBoxWidth, smallY, m.SmallBoxWidth, m.SmallBoxHeight};
    l.CQ = {l.Check1.X - 4 - m.SmallBoxWidth, smallY, m.SmallBoxWidth, m.SmallBoxHeight};
    l.Ins = {l.CQ.X - 34, smallY, 30, m.LabelHeight};
    const int firstW = std::max(0, std::min(260, (l.Ins.X - 8 - kLeft) / 2));
    l.First = {kLeft, smallY, firstW, m.LabelHeight};
    l.Ichi = {l.First.Right() + 4, smallY, std::max(0, l.Ins.X - 4 - (l.First.Right() + 4)), m.LabelHeight};
    return l;
}

} // namespace nubrix

#pragma once

#include <algorithm>
#include <cstdint>

#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

// A dotted outline of `r`, `line` pixels thick, the focus cue of the
// standard controls: the outline is cut into line x line dots, and a dot is
// drawn wherever its place from the top-left corner, across plus down, is
// even, so dots never touch, not even round a corner. The last dot of a row
// or column sits on the outline's edge.
inline void DrawFocusRect(TCanvas& canvas, const TRect& r, TColor dot, int32_t line) {
    if (r.IsEmpty()) return;
    const auto across = int32_t(std::max<int64_t>(1, r.Width() / line));
    const auto down = int32_t(std::max<int64_t>(1, r.Height() / line));
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(dot);
    const auto plot = [&](int32_t i, int32_t j) {
        if ((int64_t(i) + j) % 2 != 0) return;
        const int32_t x = i == across - 1 ? r.Right - line : r.Left + i * line;
        const int32_t y = j == down - 1 ? r.Bottom - line : r.Top + j * line;
        canvas.FillRect(Intersect(TRect{x, y, x + line, y + line}, r));
    };
    for (int32_t i = 0; i < across; ++i) {
        plot(i, 0);
        plot(i, down - 1);
    }
    for (int32_t j = 1; j < down - 1; ++j) {
        plot(0, j);
        plot(across - 1, j);
    }
}

}  // namespace gleam

#include "TooltipPlacement.h"

#include <algorithm>

namespace gleam {

TPoint PlaceTooltip(const TRect& anchor, TSize size, const TRect& screen) {
    // 64-bit, so that no edge plus a size can overflow.
    const auto fit = [](int64_t at, int64_t extent, int64_t low, int64_t high) {
        return int32_t(std::max(low, std::min(at, high - extent)));
    };
    int64_t top = anchor.Bottom;
    if (top + size.cy > screen.Bottom && int64_t(anchor.Top) - size.cy >= screen.Top) top = int64_t(anchor.Top) - size.cy;
    return {fit(anchor.Left, size.cx, screen.Left, screen.Right), fit(top, size.cy, screen.Top, screen.Bottom)};
}

}  // namespace gleam

#pragma once

#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

// The top-left corner, on a screen whose usable area is `screen`, of a
// tooltip of `size` for `anchor` (TWindowOptions::Anchor in screen
// coordinates): below the anchor from its left edge, as toolkits place
// them; above it when there is no room below; moved left to stay on the
// screen. A tooltip larger than the screen starts at its top-left edge.
TPoint PlaceTooltip(const TRect& anchor, TSize size, const TRect& screen);

}  // namespace gleam

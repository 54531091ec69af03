// Where a tooltip goes on the screen: below its anchor, flipped above it
// when there is no room below, moved left to stay on the screen.

#include <gtest/gtest.h>

#include "platform/core/TooltipPlacement.h"

namespace gleam {
namespace {

TEST(TooltipPlacement, BelowTheAnchorAndOnTheScreen) {
    const TRect screen{0, 0, 1920, 1080};
    struct TCase {
        const char* What;
        TRect Anchor;
        TSize Size;
        TPoint Expected;
    };
    const TCase cases[] = {
        {"room everywhere: below, from the anchor's left", {100, 200, 101, 220}, {80, 24}, {100, 220}},
        {"touching the bottom edge still fits", {100, 1036, 101, 1056}, {80, 24}, {100, 1056}},
        {"one row short at the bottom: above", {100, 1037, 101, 1057}, {80, 24}, {100, 1013}},
        {"at the right edge: moved left", {1900, 200, 1901, 220}, {80, 24}, {1840, 220}},
        {"bottom-right corner: above and left", {1919, 1079, 1920, 1099}, {80, 24}, {1840, 1055}},
        {"left of the screen: moved right", {-50, 200, -49, 220}, {80, 24}, {0, 220}},
        {"no room above or below: kept on the screen", {100, 10, 101, 1075}, {80, 24}, {100, 1056}},
        {"wider than the screen: at its left edge", {500, 200, 501, 220}, {2500, 24}, {0, 220}},
        {"near the 32-bit limit: no overflow", {INT32_MAX - 1, 200, INT32_MAX, 220}, {80, 24}, {1840, 220}},
    };
    for (const TCase& c : cases) EXPECT_EQ(PlaceTooltip(c.Anchor, c.Size, screen), c.Expected) << c.What;

    // A second monitor right of the first, whose area starts at 1920.
    EXPECT_EQ(PlaceTooltip({1930, 5, 1931, 25}, {80, 24}, {1920, 0, 3840, 1200}), (TPoint{1930, 25}));
    EXPECT_EQ(PlaceTooltip({1800, 5, 1801, 25}, {80, 24}, {1920, 0, 3840, 1200}), (TPoint{1920, 25}));
}

}  // namespace
}  // namespace gleam

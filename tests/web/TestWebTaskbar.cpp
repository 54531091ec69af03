// A page's title and icon as its task bar button: the progress before the
// caption, and the icon's bar filled for the fraction in the state's colour.

#include <gtest/gtest.h>

#include <cmath>

#include "WebTaskbar.h"

namespace gleam {
namespace {

using S = TTaskbarState;

TEST(WebTaskbar, TitleShowsTheProgressBeforeTheCaption) {
    struct TCase {
        TTaskbarProgress Progress;
        const char* Expected;
    };
    const TCase cases[] = {
        {{S::tsNone, 0.3}, "Copying"},
        {{S::tsNormal, 0.3}, "(30%) Copying"},
        {{S::tsNormal, 0.57}, "(57%) Copying"},  // 0.57 x 100 is 56.99999... in doubles
        {{S::tsNormal, 0.999}, "(99%) Copying"},  // not done: not 100%
        {{S::tsNormal, 1.0}, "(100%) Copying"},
        {{S::tsNormal, 0.0}, "(0%) Copying"},
        {{S::tsNormal, -2.0}, "(0%) Copying"},
        {{S::tsNormal, 7.0}, "(100%) Copying"},
        {{S::tsNormal, std::nan("")}, "(0%) Copying"},
        {{S::tsPaused, 0.3}, "(30%, paused) Copying"},
        {{S::tsError, 0.3}, "(30%, error) Copying"},
        {{S::tsIndeterminate, 0.3}, "(busy) Copying"},
    };
    for (const TCase& c : cases) EXPECT_EQ(TitleWithProgress("Copying", c.Progress), c.Expected) << c.Expected;
}

// The 32 x 32 icon: the bar covers rows 8 .. 23, its frame the outer
// pixels; the inside is columns 1 .. 30, 30 wide, so 0.3 fills columns 1 .. 9.
TEST(WebTaskbar, IconBarIsFilledForTheFraction) {
    struct TRgba {
        int r, g, b, a;
        bool operator==(const TRgba&) const = default;
    };
    const TRgba clear{0, 0, 0, 0}, frame{64, 64, 64, 255}, track{224, 224, 224, 255};
    const TRgba green{0, 170, 0, 255}, yellow{230, 180, 0, 255}, red{210, 0, 0, 255};
    const auto at = [](const TIconImage& icon, int x, int y) {
        const uint8_t* p = &icon.Rgba[(size_t(y) * size_t(icon.Width) + size_t(x)) * 4];
        return TRgba{p[0], p[1], p[2], p[3]};
    };
    const TIconImage normal = TaskbarIcon({S::tsNormal, 0.3}, 32);
    ASSERT_EQ(normal.Width, 32);
    ASSERT_EQ(normal.Height, 32);
    ASSERT_EQ(normal.Rgba.size(), 32u * 32u * 4u);
    EXPECT_EQ(at(normal, 5, 7), clear) << "above the bar";
    EXPECT_EQ(at(normal, 5, 24), clear) << "below the bar";
    EXPECT_EQ(at(normal, 5, 8), frame);
    EXPECT_EQ(at(normal, 5, 23), frame);
    EXPECT_EQ(at(normal, 0, 16), frame);
    EXPECT_EQ(at(normal, 31, 16), frame);
    EXPECT_EQ(at(normal, 1, 16), green);
    EXPECT_EQ(at(normal, 9, 9), green);
    EXPECT_EQ(at(normal, 10, 16), track);

    EXPECT_EQ(at(TaskbarIcon({S::tsPaused, 0.3}, 32), 9, 16), yellow);
    EXPECT_EQ(at(TaskbarIcon({S::tsError, 0.3}, 32), 1, 16), red);
    EXPECT_EQ(at(TaskbarIcon({S::tsNormal, 1.0}, 32), 30, 16), green) << "full";
    EXPECT_EQ(at(TaskbarIcon({S::tsNone, 0.3}, 32), 1, 16), track) << "no progress, no fill";
    // Without a known end: the middle third, inside columns 10 .. 19.
    const TIconImage busy = TaskbarIcon({S::tsIndeterminate, 0}, 32);
    EXPECT_EQ(at(busy, 10, 16), track);
    EXPECT_EQ(at(busy, 11, 16), green);
    EXPECT_EQ(at(busy, 20, 16), green);
    EXPECT_EQ(at(busy, 21, 16), track);
}

}  // namespace
}  // namespace gleam

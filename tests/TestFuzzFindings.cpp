// Faults the gauge fuzzer found, each as the smallest program that shows it.
// The fuzzer's own input for each is kept in fuzz/regressions/.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "MemoryTesting.h"
#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/FontEngine.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {
namespace {

constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

// Drawing on a control's canvas far outside it: the canvas adds the
// control's place to the offset, which then lies beyond the 32-bit range.
// Nothing may be drawn, and no pixel of the window may change.
TEST(FuzzFindings, DrawFarOutsideAControlCanvasDrawsNothing) {
    struct TCase {
        int32_t X, Y;
    };
    for (const TCase c : {TCase{Int32Max, 0}, TCase{0, Int32Max}, TCase{Int32Max - 4, Int32Max - 4}}) {
        SCOPED_TRACE("at " + std::to_string(c.X) + ", " + std::to_string(c.Y));
        TWinControl window(nullptr);
        window.SetClientSize(64, 32);
        auto* gauge = TComponent::Create<TGleamGauge>(&window);
        gauge->SetParent(&window);
        gauge->SetBounds(8, 8, 40, 17);
        testing::Fill(window.Surface(), {1, 2, 3});

        gauge->Draw(gauge->Canvas(), c.X, c.Y, gauge->Position(), gauge->Max());

        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(testing::PixelAt(window.Surface(), x, y), (testing::Rgb{1, 2, 3}));
    }
}

// Each font height the engine meets costs a sized face and its glyphs, about
// 11 KiB a height only to measure a short text: a program that goes through
// many heights (a zoom, or the fuzzer) must not keep them all.
TEST(FuzzFindings, ManyFontHeightsKeepTheFontCacheBounded) {
    TFont font;
    auto measure = [&](int32_t from, int32_t to) {
        for (int32_t h = from; h < to; ++h) {
            font.SetHeight(-h);
            TFontEngine::Instance().TextExtent(font, "25%");
        }
    };
    measure(1, 200);
    const int64_t before = testing::AllocatedBytes();
    measure(200, 2200);
    const int64_t after = testing::AllocatedBytes();
    EXPECT_LT(after - before, 4 * 1024 * 1024) << "2000 heights took " << (after - before) << " bytes";
}

}  // namespace
}  // namespace gleam

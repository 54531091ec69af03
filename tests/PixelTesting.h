#pragma once

// Helpers for pixel tests: readable pixels, whole-image comparison that
// writes the two images and a diff (wrong pixels in red) when they differ.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam::testing {

// A pixel as red, green, blue, for readable expectations.
struct Rgb {
    int R, G, B;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Rgb& p) {
        return os << "(" << p.R << ", " << p.G << ", " << p.B << ")";
    }
};

inline Rgb Grey(int v) { return {v, v, v}; }

inline Rgb PixelAt(const TBitmap& bitmap, int32_t x, int32_t y) {
    const TRGB p = bitmap.Row(y)[x];
    return {p.r, p.g, p.b};
}

inline void Fill(TBitmap& bitmap, Rgb colour) {
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            bitmap.Row(y)[x] = {uint8_t(colour.B), uint8_t(colour.G), uint8_t(colour.R)};
}

// Compares every pixel; on a difference writes <name>-actual.png,
// <name>-expected.png and <name>-diff.png to the test output folder.
::testing::AssertionResult SameImage(const TBitmap& actual, const TBitmap& expected, const std::string& name);

}  // namespace gleam::testing

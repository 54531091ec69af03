#pragma once

// What the gauge's renderers (Renderers.cpp) share with the composition of
// its image (GleamGauge.cpp): channel arithmetic, runs of one pixel, and the
// gloss painted straight into a bitmap.

#include <cstddef>
#include <cstdint>

#include <gleamgauge/gauge/GleamGauge.h>

namespace gleam::render {

// One colour as three signed channels, so that differences can go negative.
struct TChannels {
    int32_t R;
    int32_t G;
    int32_t B;
};

inline TChannels channelsOf(TColor color) {
    TColor rgb = ColorToRGB(color);
    return {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
}

inline TRGB toRGB(TChannels c) { return {uint8_t(c.B), uint8_t(c.G), uint8_t(c.R)}; }

// Writes count copies of pixel from at on.
void fillRun(TRGB* at, size_t count, TRGB pixel);

// The gloss image's size for Rect, as DrawGloss takes it: false when there is none.
bool glossSize(const TRect& Rect, int32_t& w, int32_t& h);

// The w x h gloss with its top-left pixel at (left, top) of target, written
// straight into its rows, cut to the bitmap, from column fromColumn of the
// target on.
void paintGloss(TBitmap& target, int64_t left, int64_t top, int32_t w, int32_t h, TColor color, bool track,
                int64_t fromColumn);

}  // namespace gleam::render

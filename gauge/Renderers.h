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

// An image of Width x Height pixels in memory: row y starts at First +
// y x Stride bytes (Stride is negative for rows stored bottom-up). What is
// painted into it is cut to it.
struct TImageArea {
    uint8_t* First;
    ptrdiff_t Stride;
    int32_t Width;
    int32_t Height;

    // The whole bitmap, or its part of w x h at (left, top), which lies inside it.
    static TImageArea Whole(TBitmap& b) { return In(b, 0, 0, b.Width(), b.Height()); }
    static TImageArea In(TBitmap& b, int32_t left, int32_t top, int32_t w, int32_t h) {
        if (w <= 0 || h <= 0) return {nullptr, 0, 0, 0};
        return {b.ScanLine(top) + size_t(left) * sizeof(TRGB), b.RowStride(), w, h};
    }
    TRGB* Row(int32_t y) const { return reinterpret_cast<TRGB*>(First + y * Stride); }
    ptrdiff_t RowStride() const { return Stride; }
};

// The w x h gloss with its top-left pixel at (left, top) of the image,
// written straight into its rows, cut to the image, from column fromColumn
// of the image on.
void paintGloss(const TImageArea& target, int64_t left, int64_t top, int32_t w, int32_t h, TColor color, bool track,
                int64_t fromColumn);

// DrawMarqueeBand on an image: the band's length follows the image's width,
// and every row of the image is tinted.
void paintBand(const TImageArea& image, const TRect& rect, TColor color, uint8_t size, uint8_t fade);

}  // namespace gleam::render

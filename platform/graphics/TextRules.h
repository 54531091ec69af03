#pragma once

// What every font engine of the tree computes the same way, whatever
// rasterises its glyphs: the em size and the cell of a font height, the
// underline and strike-out rows, and how coverage is blended into a bitmap.
// Offsets are whole pixels from the baseline, y growing downwards.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Font.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam::text {

// Em sizes are at most this many pixels; larger heights are drawn and
// measured at it. (HarfBuzz reads FreeType's advances as 16.16 values in an
// int, so no advance may reach 32768 pixels: this leaves room for glyphs two
// ems wide.)
constexpr int32_t MaxEmPixels = 16384;

// round(n / d) for d > 0, halves up, also for negative n.
inline int64_t roundDiv(int64_t n, int64_t d) {
    const int64_t twice = 2 * n + d;
    const int64_t q = twice / (2 * d);
    return (twice % (2 * d) < 0) ? q - 1 : q;
}

inline int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Round-half-up of a 26.6 value to whole pixels. Right shifts of negative
// values are arithmetic (floor) since C++20.
inline int64_t roundPixels(int64_t v) { return (v + 32) >> 6; }

// The design metrics of a face, in font units: the OS/2 table's winAscent
// and winDescent (hhea's ascender and descender when there is no OS/2
// table), the underline's centre and thickness, and the OS/2 strike-out.
struct TDesignMetrics {
    int64_t UnitsPerEm = 0;
    int64_t Ascent = 0;  // above the baseline
    int64_t Descent = 0; // below the baseline, positive
    int64_t UnderlinePosition = 0;  // centre of the line, negative below the baseline
    int64_t UnderlineThickness = 0;
    std::optional<std::pair<int64_t, int64_t>> Strike;  // top above the baseline, thickness
};

// Per-em metrics in whole pixels; offsets are from the baseline, downwards.
struct TSizeMetrics {
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t UnderlineTop = 1;
    int32_t UnderlineThickness = 1;
    int32_t StrikeTop = 0;
    int32_t StrikeThickness = 1;
};

// Metrics of a scalable face at `em` pixels: ascent and descent each scaled
// and rounded on its own.
inline TSizeMetrics scaledMetrics(const TDesignMetrics& d, int64_t em) {
    TSizeMetrics m;
    const int64_t upem = std::max<int64_t>(d.UnitsPerEm, 1);
    m.Ascent = saturate(roundDiv(d.Ascent * em, upem));
    m.Descent = saturate(roundDiv(d.Descent * em, upem));
    if (d.UnderlineThickness > 0) {
        m.UnderlineThickness = saturate(std::max<int64_t>(1, roundDiv(d.UnderlineThickness * em, upem)));
        // The line's centre lies at -position below the baseline: its top is
        // half a thickness above that.
        const int64_t centre64 = roundDiv(-d.UnderlinePosition * em * 64, upem);
        m.UnderlineTop = saturate(roundPixels(centre64 - int64_t(m.UnderlineThickness) * 32));
    }
    if (d.Strike) {
        m.StrikeThickness = saturate(std::max<int64_t>(1, roundDiv(d.Strike->second * em, upem)));
        m.StrikeTop = saturate(-roundDiv(d.Strike->first * em, upem));
    } else {
        // Without the OS/2 table: a third of the ascent above the baseline.
        m.StrikeThickness = m.UnderlineThickness;
        m.StrikeTop = -(m.Ascent / 3) - m.StrikeThickness / 2;
    }
    return m;
}

// A font height as the em size and cell of a scalable face. A negative
// height h gives an em of -h pixels, 0 stands for the default; a positive h
// is the cell height itself: the em becomes round(h * unitsPerEm /
// (ascent + descent)) and the cell is exactly h, split in the face's
// proportion of ascent to descent.
struct TCell {
    int32_t Em = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    TSizeMetrics Metrics;  // at Em
};
inline TCell cellOf(const TDesignMetrics& d, int32_t fontHeight) {
    const int64_t height = fontHeight == 0 ? TFont::DefaultHeight : fontHeight;
    int64_t em = -height;
    if (height > 0) em = roundDiv(height * d.UnitsPerEm, std::max<int64_t>(1, d.Ascent + d.Descent));
    const bool clamped = em < 1 || em > MaxEmPixels;
    em = std::clamp<int64_t>(em, 1, MaxEmPixels);
    TCell c;
    c.Em = int32_t(em);
    c.Metrics = scaledMetrics(d, em);
    c.Ascent = c.Metrics.Ascent;
    c.Descent = c.Metrics.Descent;
    if (height > 0 && !clamped) {
        c.Ascent = saturate(roundDiv(height * d.Ascent, d.Ascent + d.Descent));
        c.Descent = saturate(height - c.Ascent);
    }
    return c;
}

// The underline's top row below the baseline, kept inside the cell when the
// descent leaves room for it.
inline int32_t underlineTop(const TSizeMetrics& m, int32_t descent) {
    return descent >= m.UnderlineThickness ? std::min(m.UnderlineTop, descent - m.UnderlineThickness)
                                           : m.UnderlineTop;
}

// p' = p + round((c - p) * a / 255) per channel, for coverage a in 0..255:
// 255 being odd, no quotient ends in a half, so a full coverage gives
// exactly c and zero leaves p.
inline uint8_t mix(uint8_t p, uint8_t c, int a) {
    const int d = (int(c) - int(p)) * a;
    // Truncating division after adding half the divisor with the quotient's sign.
    return uint8_t(int(p) + (d >= 0 ? d + 127 : d - 127) / 255);
}

// Blends `coverage` (rows of `stride` bytes whose first pixel sits at
// (left, top) in the bitmap) into the part `area` of the bitmap, which the
// caller has clipped to both.
inline void blend(TBitmap& target, const uint8_t* coverage, int64_t stride, int64_t left, int64_t top,
                  const TRect& area, TRGB colour) {
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        TRGB* row = target.Row(y);
        const uint8_t* src = coverage + (y - top) * stride + (area.Left - left);
        for (int32_t x = area.Left; x < area.Right; ++x, ++src) {
            const int a = *src;
            if (a == 0) continue;
            TRGB& p = row[x];
            p = {mix(p.b, colour.b, a), mix(p.g, colour.g, a), mix(p.r, colour.r, a)};
        }
    }
}

// The part of the box x0 .. x1 - 1, y0 .. y1 - 1 inside `area`.
inline TRect within(const TRect& area, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return {saturate(std::max<int64_t>(x0, area.Left)), saturate(std::max<int64_t>(y0, area.Top)),
            saturate(std::min<int64_t>(x1, area.Right)), saturate(std::min<int64_t>(y1, area.Bottom))};
}

// A solid band in the font colour, for underline and strike-out.
inline void fillBand(TBitmap& target, const TRect& area, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     TRGB colour) {
    const TRect r = within(area, x0, y0, x1, y1);
    if (r.IsEmpty()) return;
    for (int32_t y = r.Top; y < r.Bottom; ++y) std::fill(target.Row(y) + r.Left, target.Row(y) + r.Right, colour);
}

// The underline and strike-out of a text whose cell's top-left is at x, y,
// across `advance` pixels.
inline void drawLines(TBitmap& target, const TRect& area, const TFont& font, const TCell& cell, int64_t x, int64_t y,
                      int64_t advance, TRGB colour) {
    const int64_t baseline = y + cell.Ascent;
    const int64_t right = x + std::max<int64_t>(0, advance);
    const TSizeMetrics& m = cell.Metrics;
    if (font.Style() & FontStyleBit(TFontStyle::fsUnderline)) {
        const int64_t top = underlineTop(m, cell.Descent);
        fillBand(target, area, x, baseline + top, right, baseline + top + m.UnderlineThickness, colour);
    }
    if (font.Style() & FontStyleBit(TFontStyle::fsStrikeOut))
        fillBand(target, area, x, baseline + m.StrikeTop, right, baseline + m.StrikeTop + m.StrikeThickness, colour);
}

}  // namespace gleam::text

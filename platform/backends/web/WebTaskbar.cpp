/*
 * Builds the two forms in which a tab shows progress: text put before the caption, and an icon
 * painted pixel by pixel into an RGBA buffer. Both get their share of the fraction from
 * wholeShare, so percent and bar round down alike. Nothing is kept between calls.
 */
#include "WebTaskbar.h"

#include <algorithm>
#include <cmath>

namespace gleam {

namespace {

// Whole units of `of` that `fraction` covers, rounded down; the slack keeps
// a product such as 0.57 x 100 (56.99999...) at 57.
int32_t wholeShare(double fraction, int32_t of) {
    // Negated so that NaN, which fails every comparison, gives 0 too.
    if (!(fraction > 0)) return 0;
    return int32_t(std::floor(std::min(fraction, 1.0) * of + 1e-9));
}

struct TRgba {
    uint8_t r, g, b, a;
};

}  // namespace

std::string TitleWithProgress(const std::string& caption, const TTaskbarProgress& progress) {
    using S = TTaskbarState;
    const std::string percent = std::to_string(wholeShare(progress.Fraction, 100)) + "%";
    switch (progress.State) {
    case S::tsNone: return caption;
    case S::tsNormal: return "(" + percent + ") " + caption;
    case S::tsPaused: return "(" + percent + ", paused) " + caption;
    case S::tsError: return "(" + percent + ", error) " + caption;
    case S::tsIndeterminate: return "(busy) " + caption;
    }
    // Reached only by a state value outside the enumerators.
    return caption;
}

TIconImage TaskbarIcon(const TTaskbarProgress& progress, int32_t size) {
    using S = TTaskbarState;
    size = std::max(size, 8);
    TIconImage icon;
    icon.Width = icon.Height = size;
    icon.Rgba.assign(size_t(size) * size_t(size) * 4, 0);
    const TRgba frame{64, 64, 64, 255};
    const TRgba track{224, 224, 224, 255};
    const TRgba fill = progress.State == S::tsPaused ? TRgba{230, 180, 0, 255}
                       : progress.State == S::tsError ? TRgba{210, 0, 0, 255}
                                                      : TRgba{0, 170, 0, 255};
    // The bar: rows top .. top + height - 1, the frame its outer pixels.
    const int32_t height = size / 2;
    const int32_t top = (size - height) / 2;
    // For size 16 the bar is rows 4 to 11 with 14 inner columns; a fraction of 0.5 fills 7 of
    // them, x from 1 to 7.
    const int32_t inner = size - 2;
    int32_t fillFrom = 0;
    int32_t fillTo = 0;  // exclusive, in columns of the inside
    if (progress.State == S::tsIndeterminate) {
        fillFrom = inner / 3;
        // Cutting the same third off both ends keeps the block centred: of 14 columns, 4 to 9 are
        // filled.
        fillTo = inner - inner / 3;
    } else if (progress.State != S::tsNone) {
        fillTo = wholeShare(progress.Fraction, inner);
    }
    for (int32_t y = top; y < top + height; ++y) {
        uint8_t* row = &icon.Rgba[size_t(y) * size_t(size) * 4];
        for (int32_t x = 0; x < size; ++x) {
            const bool edge = y == top || y == top + height - 1 || x == 0 || x == size - 1;
            // The edge is tested first, so the fill never covers the frame; x - 1 turns an image
            // column into an inner one.
            const TRgba c = edge ? frame : (x - 1 >= fillFrom && x - 1 < fillTo) ? fill : track;
            uint8_t* p = row + size_t(x) * 4;
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    }
    return icon;
}

}  // namespace gleam

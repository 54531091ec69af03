// The gauge's renderers: BlendColor, the gloss (DrawGloss) and the marquee
// band (DrawMarqueeBand), each a free function over a bitmap and a rectangle,
// with the vector code they use.
//
// Index:
//   [SECTION] Colour channels and BlendColor
//   [SECTION] Gloss renderer (DrawGloss)
//   [SECTION] Marquee band renderer (DrawMarqueeBand)

#include <gleamgauge/gauge/GleamGauge.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "Proportions.h"
#include "Renderers.h"

// The marquee band's tint in vector lanes where the processor has them
// (SSE2 on every x86-64, AVX2 where present); elsewhere the compiler
// vectorises the portable loop.
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define GLEAM_TINT_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#define GLEAM_TINT_AVX2 1
#endif
#endif

namespace gleam {

using namespace render;

//-----------------------------------------------------------------------------
// [SECTION] Colour channels and BlendColor
//-----------------------------------------------------------------------------

TColor BlendColor(TColor Color, TColor Base, uint8_t Percent) {
    const int32_t d = BlendFactor(Percent);
    const TChannels c = channelsOf(Color);
    const TChannels b = channelsOf(Base);
    // An arithmetic shift is floor division by 256, as the blend requires.
    auto mix = [d](int32_t color, int32_t base) { return base + (((color - base) * d) >> 8); };
    return RGB(uint8_t(mix(c.R, b.R)), uint8_t(mix(c.G, b.G)), uint8_t(mix(c.B, b.B)));
}

//-----------------------------------------------------------------------------
// [SECTION] Gloss renderer (DrawGloss)
//-----------------------------------------------------------------------------

namespace {

struct TGlossAnchors {
    TChannels C1, C2, C3, C4;  // top row, upper band end, lower band start, lower band end
    TChannels E1, E2;          // edge shade at the outermost column, and from column 25 inwards
};

TGlossAnchors glossAnchors(TColor color, bool track) {
    if (track) {
        return {{253, 253, 253}, {218, 218, 218}, {160, 160, 160},
                {213, 213, 213}, {200, 200, 200}, {253, 253, 253}};
    }
    return {channelsOf(BlendColor(color, clWhite, 5)),  channelsOf(BlendColor(color, clWhite, 50)),
            channelsOf(BlendColor(color, clBlack, 60)), channelsOf(BlendColor(color, clBlack, 80)),
            channelsOf(BlendColor(color, clBlack, 50)), channelsOf(BlendColor(color, clWhite, 50))};
}

// Columns closer than this to either end are shaded toward the edge colour.
constexpr int32_t GlossEdgeColumns = 25;

// Outer-ring pixel: a 2^-shift step from C toward E, rounding toward minus
// infinity (an arithmetic shift).
TRGB ringPixel(TChannels c, TChannels e, int shift) {
    return toRGB({c.R + ((e.R - c.R) >> shift), c.G + ((e.G - c.G) >> shift), c.B + ((e.B - c.B) >> shift)});
}

// Body pixel: halfway from C to E, rounded toward C.
TRGB bodyPixel(TChannels c, TChannels e) {
    return toRGB({c.R + (e.R - c.R) / 2, c.G + (e.G - c.G) / 2, c.B + (e.B - c.B) / 2});
}

}  // namespace

// Writes count copies of pixel. Sixteen pixels are 48 bytes, a whole number
// of 16-byte words: the block is built once in registers (the b g r pattern
// repeats every 3 bytes, so every 24) and stored in a few wide stores. A run
// of at least 16 pixels that is not a whole number of blocks ends with one
// block over its last 16 pixels, which rewrites some with the same value.
void render::fillRun(TRGB* at, size_t count, TRGB pixel) {
    auto* bytes = reinterpret_cast<uint8_t*>(at);
    size_t done = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t p = uint64_t(pixel.b) | (uint64_t(pixel.g) << 8) | (uint64_t(pixel.r) << 16);
        const uint64_t w0 = p | (p << 24) | (p << 48);
        const uint64_t w1 = (p >> 16) | (p << 8) | (p << 32) | (p << 56);
        const uint64_t w2 = (p >> 8) | (p << 16) | (p << 40);
        const uint64_t block[6] = {w0, w1, w2, w0, w1, w2};
        if (count >= 16) {
            const size_t total = count * sizeof pixel;
            // A long run is copied from its own start in doubling pieces: the
            // library's copy stores as wide as the machine allows, where
            // the blocks here stay within what every x86-64 has.
            if (total >= 64 * sizeof block) {
                std::memcpy(bytes, block, sizeof block);
                size_t filled = sizeof block;  // a multiple of 3: the pattern goes on
                while (filled < total) {
                    const size_t piece = std::min(filled, total - filled);
                    std::memcpy(bytes + filled, bytes, piece);
                    filled += piece;
                }
                return;
            }
            for (; done + 16 <= count; done += 16) std::memcpy(bytes + done * sizeof pixel, block, sizeof block);
            if (done < count) std::memcpy(bytes + (count - 16) * sizeof pixel, block, sizeof block);
            return;
        }
    }
    for (; done < count; ++done) std::memcpy(bytes + done * sizeof pixel, &pixel, sizeof pixel);
}

namespace {


// from + (to - from) x n div den on each channel, truncated toward zero, for
// n = first, first + 1, ...: each channel's quotient and remainder go on from
// one n to the next, so that only the first costs a division.
// |to - from| <= 255 and n < 2^31, so nothing overflows.
class TInterpolation {
public:
    TInterpolation(TChannels from, TChannels to, int64_t first, int64_t den)
        : FR(from.R, to.R, first, den), FG(from.G, to.G, first, den), FB(from.B, to.B, first, den), FDen(den) {}
    TChannels Value() const { return {FR.Value(), FG.Value(), FB.Value()}; }
    void Next() {
        FR.Next(FDen);
        FG.Next(FDen);
        FB.Next(FDen);
    }

private:
    // from + sign x (|d| x n div den): truncation toward zero of d x n / den.
    struct TChannel {
        TChannel(int32_t from, int32_t to, int64_t first, int64_t den)
            : From(from), Negative(to < from), Step(std::abs(int64_t(to) - from)) {
            // Divisions are what a gloss's set-up costs most: none where the
            // operands say the answer, 32-bit ones otherwise.
            if (first != 0) {
                Q = Step * first / den;
                R = Step * first % den;
            }
            if (Step < den) {
                StepR = Step;
            } else {
                StepQ = uint32_t(Step) / uint32_t(den);
                StepR = uint32_t(Step) % uint32_t(den);
            }
        }
        int32_t Value() const { return int32_t(Negative ? From - Q : From + Q); }
        void Next(int64_t den) {
            Q += StepQ;
            R += StepR;
            if (R >= den) {
                R -= den;
                ++Q;
            }
        }
        int32_t From;
        bool Negative;
        int64_t Step;
        int64_t Q = 0, R = 0, StepQ = 0, StepR = 0;
    };
    TChannel FR, FG, FB;
    int64_t FDen;
};

}  // namespace

// The gloss image of w x h, as DrawGloss builds it, written straight into
// `target` with its top-left pixel at (left, top): clipped to the target, and
// only from target column `fromColumn` on. Each pixel depends on its row and
// its distance d = min(x, w - 1 - x) from the nearer end: the ring shades the
// outermost column (d = 0), the edge shades columns d < 25, and past those
// every column of a row is alike, one fill.
void render::paintGloss(const TImageArea& target, int64_t left, int64_t top, int32_t w, int32_t h, TColor color,
                        bool track, int64_t fromColumn) {
    const int64_t xs = std::max<int64_t>(0, std::max<int64_t>(fromColumn, 0) - left);
    const int64_t xe = std::min<int64_t>(w, int64_t(target.Width) - left);
    const int64_t ys = std::max<int64_t>(0, -top);
    const int64_t ye = std::min<int64_t>(h, int64_t(target.Height) - top);
    if (xs >= xe || ys >= ye) return;

    const TGlossAnchors a = glossAnchors(color, track);
    const int32_t split = GlossBandSplit(h);
    const int32_t half = w / 2 + w % 2;
    const int32_t last = w - 1;
    const int32_t shaded = std::min(half, GlossEdgeColumns);
    // The edge shades as bytes in memory order (b, g, r for each distance),
    // and the same with the distances mirrored, for the right end: each row's
    // edge pixels are then one loop over bytes that the compiler vectorises.
    // All 25 distances are shaded (a narrower gloss uses the first ones), and
    // the lanes are padded to a whole number of vectors.
    constexpr size_t lanes = 80;
    constexpr size_t used = 3 * GlossEdgeColumns;
    alignas(16) std::array<int16_t, lanes> edgeLane{};
    alignas(16) std::array<int16_t, lanes> mirroredLane{};
    // interpolate(E1, E2, d, 25): the divisor is a constant, which the
    // compiler turns into a multiplication.
    auto edgeAt = [&a](int32_t d) {
        auto step = [d](int32_t from, int32_t to) { return from + (to - from) * d / GlossEdgeColumns; };
        return TChannels{step(a.E1.R, a.E2.R), step(a.E1.G, a.E2.G), step(a.E1.B, a.E2.B)};
    };
    const TChannels edge0 = a.E1;
    for (size_t d = 0; d < GlossEdgeColumns; ++d) {
        const TChannels e = edgeAt(int32_t(d));
        const size_t at = 3 * d;
        const size_t mirror = 3 * (GlossEdgeColumns - 1 - d);
        edgeLane[at] = mirroredLane[mirror] = int16_t(e.B);
        edgeLane[at + 1] = mirroredLane[mirror + 1] = int16_t(e.G);
        edgeLane[at + 2] = mirroredLane[mirror + 2] = int16_t(e.R);
    }

    // Columns [0, shaded) are d = x, [rightStart, w) are d = last - x, and
    // the run between them (wider than 2 x 25 only) is the middle.
    const int64_t rightStart = std::max<int64_t>(shaded, int64_t(w) - shaded);
    // (No row lies above the split of a gloss two rows high; its stepper is never read.)
    TInterpolation upper(a.C1, a.C2, std::min<int64_t>(ys, split), std::max(split, 1));
    TInterpolation lower(a.C3, a.C4, std::max<int64_t>(ys, split), h);
    const ptrdiff_t stride = target.RowStride();
    auto* line = reinterpret_cast<uint8_t*>(target.Row(int32_t(top + ys)));
    alignas(16) std::array<int16_t, lanes> colorLane{};
    alignas(16) std::array<uint8_t, lanes> shade{};
    alignas(16) std::array<uint8_t, lanes> mirrored{};
    for (int64_t y = ys; y < ye; ++y) {
        TChannels c;
        if (y < split) {
            c = upper.Value();
            upper.Next();
        } else {
            c = lower.Value();
            lower.Next();
        }
        const bool ring = y < split || y == h - 1;
        // The row colour in every lane: eight pixels, then copies of them.
        for (size_t at = 0; at < 24; at += 3) {
            colorLane[at] = int16_t(c.B);
            colorLane[at + 1] = int16_t(c.G);
            colorLane[at + 2] = int16_t(c.R);
        }
        std::memcpy(colorLane.data() + 24, colorLane.data(), 24 * sizeof(int16_t));
        std::memcpy(colorLane.data() + 48, colorLane.data(), 24 * sizeof(int16_t));
        std::memcpy(colorLane.data() + 72, colorLane.data(), 8 * sizeof(int16_t));
        // ringPixel (a 2^-2 step) and bodyPixel, lane by lane.
        if (ring) {
            for (size_t i = 0; i < lanes; ++i) {
                shade[i] = uint8_t(colorLane[i] + ((edgeLane[i] - colorLane[i]) >> 2));
                mirrored[i] = uint8_t(colorLane[i] + ((mirroredLane[i] - colorLane[i]) >> 2));
            }
        } else {
            // c + (e - c) / 2 rounds toward c: (c + e + (e < c)) >> 1, in 16 bits.
            auto body = [](int16_t from, int16_t to) { return uint8_t(int16_t(from + to + int16_t(to < from)) >> 1); };
            for (size_t i = 0; i < lanes; ++i) {
                shade[i] = body(colorLane[i], edgeLane[i]);
                mirrored[i] = body(colorLane[i], mirroredLane[i]);
            }
        }
        // The outermost column, distance 0, takes a 2^-3 step on every row.
        const TRGB outer = ringPixel(c, edge0, 3);
        std::memcpy(shade.data(), &outer, sizeof outer);
        std::memcpy(mirrored.data() + used - 3, &outer, sizeof outer);

        TRGB* row = reinterpret_cast<TRGB*>(line) + left;
        line += stride;
        // Left end: column x is distance x.
        const int64_t leftTo = std::min<int64_t>(xe, shaded);
        if (xs < leftTo) std::memcpy(row + xs, shade.data() + 3 * xs, size_t(leftTo - xs) * sizeof(TRGB));
        const int64_t middleFrom = std::max<int64_t>(xs, shaded);
        const int64_t middleTo = std::min(xe, rightStart);
        if (middleFrom < middleTo)
            fillRun(row + middleFrom, size_t(middleTo - middleFrom), ring ? ringPixel(c, a.E2, 2) : bodyPixel(c, a.E2));
        // Right end: column x is distance last - x, at pixel 24 - (last - x) of mirrored.
        const int64_t rightFrom = std::max(xs, rightStart);
        if (rightFrom < xe)
            std::memcpy(row + rightFrom, mirrored.data() + 3 * (GlossEdgeColumns - 1 - (last - rightFrom)),
                        size_t(xe - rightFrom) * sizeof(TRGB));
    }
}

namespace {


}  // namespace

// The gloss image's size for Rect, as DrawGloss takes it: false when there is none.
bool render::glossSize(const TRect& Rect, int32_t& w, int32_t& h) {
    const int64_t width = Rect.Width() - 1;
    const int64_t height = Rect.Height() - 1;
    if (width <= 0 || height <= 1) return false;
    // A side beyond the 32-bit range is refused by the bitmap as too large.
    w = int32_t(std::min<int64_t>(width, std::numeric_limits<int32_t>::max()));
    h = int32_t(std::min<int64_t>(height, std::numeric_limits<int32_t>::max()));
    return true;
}

namespace {


}  // namespace

void DrawGloss(TCanvas& Canvas, const TRect& Rect, TColor Color, bool Track) {
    int32_t w = 0;
    int32_t h = 0;
    if (!glossSize(Rect, w, h)) return;
    TBitmap image;
    image.SetPixelFormat(pf24bit);
    // Every column of every row is written, so the memory need not be cleared.
    image.SetSize(w, h, TBitmap::TContents::Undefined);
    paintGloss(TImageArea::Whole(image), 0, 0, w, h, Color, Track, 0);
    Canvas.Draw(Rect.Left, Rect.Top, image);
}

//-----------------------------------------------------------------------------
// [SECTION] Marquee band renderer (DrawMarqueeBand)
//-----------------------------------------------------------------------------

namespace {

// The share of the underlying pixel, in 256ths, that the band's middle keeps.
constexpr int32_t BandMiddleWeight = 95;

// The weights of a band of n columns with feathered ends f columns long:
// 95 in the middle, rising toward 254 across each end; columns that no step
// reaches stay 0 (pure colour). Step i = 0 .. n - f - 1 sets column i (its
// feather value when i < f, else 95) and, when i < f, column n - 1 - i as
// well. With m = min(f, n - f) feathered steps (0 when n - f <= 0), that
// makes three runs: columns 0 .. m - 1 take the feather weight of step j,
// columns n - m .. n - 1 that of step n - 1 - j, and the columns between
// them 95 when f <= n - f (set by their own step) or 0 (never set). A
// feather weight comes from its step's T = truncate(159 / f x (f - i)).
uint8_t featherWeight(int64_t t) { return uint8_t((t + 96) * 255 / 256); }

// One tinted byte: it keeps weight/256 of its distance from the band
// colour's channel, rounding toward minus infinity (the result lies between
// the colour and the old value): c + floor(w (p - c) / 256), which is
// floor((w p + (256 - w) c) / 256). In that form every term is unsigned and
// below 2^16, and (256 - w) c is the same on every row: `base`.
inline uint8_t tint(uint16_t pixel, uint16_t weight, uint16_t base) {
    return uint8_t(uint16_t(uint16_t(weight * pixel) + base) >> 8);
}

// Tints one block of Block bytes in place, each with its weight and base.
// The portable form goes through a local copy: the compiler then knows the
// row does not overlap the weights and handles it in 16-bit vector lanes.
template <size_t Block>
inline void tintBlock(uint8_t* at, const uint16_t* weight, const uint16_t* base) {
    uint8_t block[Block];
    std::memcpy(block, at, sizeof block);
    for (size_t k = 0; k < Block; ++k) block[k] = tint(block[k], weight[k], base[k]);
    std::memcpy(at, block, sizeof block);
}

#if defined(GLEAM_TINT_SSE2)
// The same in SSE2 lanes: eight 16-bit products at a time, the quotient by
// 256 is below 256, so packing back to bytes never saturates.
template <>
inline void tintBlock<16>(uint8_t* at, const uint16_t* weight, const uint16_t* base) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i bytes, size_t k) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(bytes, w), b), 8);
    };
    const __m128i low = half(_mm_unpacklo_epi8(p, zero), 0);
    const __m128i high = half(_mm_unpackhi_epi8(p, zero), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(low, high));
}

// Processors with AVX2 tint 32 bytes in one step; the choice is made once,
// at the first band. The 256-bit pack works within each 128-bit half, so
// the halves are put back in order afterwards.
#if defined(GLEAM_TINT_AVX2)
template <>
__attribute__((target("avx2"))) inline void tintBlock<32>(uint8_t* at, const uint16_t* weight, const uint16_t* base) {
    auto half = [&](size_t k) __attribute__((target("avx2"))) {
        const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + k)));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + k));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(p, w), b), 8);
    };
    const __m256i packed = _mm256_packus_epi16(half(0), half(16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_permute4x64_epi64(packed, 0xD8));
}
#endif
#endif

// Tints `bytes` bytes of a row in blocks of Block bytes. A run that is not a
// whole number of blocks ends with one block that overlaps the one before
// it: that last block is tinted from the untouched bytes before the others
// and stored after them, so that no byte is tinted twice.
template <size_t Block>
inline void tintRun(uint8_t* run, const uint16_t* weight, const uint16_t* base, size_t bytes) {
    if (bytes < Block) {
        if constexpr (Block > 16) {
            tintRun<Block / 2>(run, weight, base, bytes);
        } else {
            for (size_t i = 0; i < bytes; ++i) run[i] = tint(run[i], weight[i], base[i]);
        }
        return;
    }
    const size_t lastAt = bytes - Block;
    uint8_t last[Block];
    std::memcpy(last, run + lastAt, sizeof last);
    tintBlock<Block>(last, weight + lastAt, base + lastAt);
    for (size_t i = 0; i < lastAt; i += Block) tintBlock<Block>(run + i, weight + i, base + i);
    std::memcpy(run + lastAt, last, sizeof last);
}

// Tints the run of `bytes` bytes at `offset` in every row of the image.
template <size_t Block>
inline void tintRows(const TImageArea& image, size_t offset, const uint16_t* weight, const uint16_t* base,
                     size_t bytes) {
    if (image.Height <= 0) return;
    const ptrdiff_t stride = image.RowStride();
    auto* line = reinterpret_cast<uint8_t*>(image.Row(0)) + offset;
    for (int32_t y = 0; y < image.Height; ++y, line += stride) tintRun<Block>(line, weight, base, bytes);
}

#if defined(GLEAM_TINT_AVX2)
__attribute__((target("avx2"), flatten)) void tintRowsAvx2(const TImageArea& image, size_t offset,
                                                           const uint16_t* weight, const uint16_t* base,
                                                           size_t bytes) {
    tintRows<32>(image, offset, weight, base, bytes);
}

bool haveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

void tintBand(const TImageArea& image, size_t offset, const uint16_t* weight, const uint16_t* base, size_t bytes) {
#if defined(GLEAM_TINT_AVX2)
    static const bool avx2 = haveAvx2();
    if (avx2) return tintRowsAvx2(image, offset, weight, base, bytes);
#endif
    tintRows<16>(image, offset, weight, base, bytes);
}

// The band's middle, whose bytes all keep the same weight: a row that is
// one pixel repeated there (the track past its shaded ends) becomes one
// tinted pixel repeated, written at the speed of a fill.
void tintMiddle(const TImageArea& image, size_t offset, const uint16_t* weight, const uint16_t* base, size_t bytes) {
    const ptrdiff_t stride = image.RowStride();
    auto* line = reinterpret_cast<uint8_t*>(image.Row(0)) + offset;
    for (int32_t y = 0; y < image.Height; ++y, line += stride) {
        if (std::memcmp(line, line + 3, bytes - 3) == 0) {
            const TRGB pixel{tint(line[0], weight[0], base[0]), tint(line[1], weight[1], base[1]),
                             tint(line[2], weight[2], base[2])};
            fillRun(reinterpret_cast<TRGB*>(line), bytes / 3, pixel);
        } else {
            tintRun<16>(line, weight, base, bytes);
        }
    }
}

}  // namespace

void DrawMarqueeBand(TBitmap& Bitmap, const TRect& Rect, TColor Color, uint8_t Size, uint8_t Fade) {
    paintBand(TImageArea::Whole(Bitmap), Rect, Color, Size, Fade);
}

void render::paintBand(const TImageArea& image, const TRect& Rect, TColor Color, uint8_t Size, uint8_t Fade) {
    if (Rect.Width() - 1 <= 0 || Rect.Height() - 1 <= 1) return;
    const int32_t bw = image.Width;
    // The length follows the bitmap's width, not the rectangle's.
    const auto n = int32_t(TruncScaled({bw, 100}, Size));
    if (n <= 0) return;
    const auto f = int32_t(TruncScaled({n, 100}, Fade));

    // Band column j lies at x = Rect.Left + j; clip the run to the bitmap once.
    const int64_t left = Rect.Left;
    const auto first = int32_t(std::max<int64_t>(0, -left));
    const auto end = int32_t(std::min<int64_t>(n, int64_t(bw) - left));
    if (first >= end) return;

    // The visible run as bytes in memory order (b, g, r per pixel): each
    // byte's weight and base (from the band colour's matching channel), so
    // that each row is tinted by one plain loop over its bytes. A band of up
    // to SmallRun visible columns needs no heap memory.
    const size_t columns = size_t(end - first);
    const size_t bytes = columns * 3;
    constexpr size_t SmallRun = 512;
    std::array<uint16_t, 2 * 3 * SmallRun> small;
    std::array<int64_t, SmallRun> smallSteps;
    const bool fits = columns <= SmallRun;
    std::vector<uint16_t> large(fits ? 0 : 2 * bytes);
    std::vector<int64_t> largeSteps(fits ? 0 : columns);
    uint16_t* const byteWeight = fits ? small.data() : large.data();
    uint16_t* const byteBase = byteWeight + bytes;
    int64_t* const steps = fits ? smallSteps.data() : largeSteps.data();
    const TChannels c = channelsOf(Color);
    auto put = [&](int32_t j, uint8_t w) {
        const size_t at = size_t(j - first) * 3;
        byteWeight[at] = byteWeight[at + 1] = byteWeight[at + 2] = w;
        byteBase[at] = uint16_t((256 - w) * c.B);
        byteBase[at + 1] = uint16_t((256 - w) * c.G);
        byteBase[at + 2] = uint16_t((256 - w) * c.R);
    };
    // The three runs, clipped to the visible columns. Steps lo .. hi - 1
    // cover both feathered runs (never more steps than visible columns),
    // each step's T computed once for its two columns, in one pass over the
    // shared quotient 159 / f: T of f - i for i = hi - 1 down to lo.
    const int32_t m = std::max(0, std::min(f, n - f));
    const auto middle = uint8_t(f <= n - f ? BandMiddleWeight : 0);
    const int32_t leftTo = std::min(end, m);
    const int32_t rightFrom = std::max(first, n - m);
    const int32_t lo = std::min(first < leftTo ? first : m, rightFrom < end ? n - end : m);
    const int32_t hi = std::max(first < leftTo ? leftTo : 0, rightFrom < end ? n - rightFrom : 0);
    if (lo < hi) TScaledRatio({159, f}).TruncEach(f - hi + 1, size_t(hi - lo), steps);
    auto featherOf = [&](int32_t i) { return featherWeight(steps[size_t(hi - 1 - i)]); };
    for (int32_t j = first; j < leftTo; ++j) put(j, featherOf(j));
    for (int32_t j = std::max(first, m); j < std::min(end, n - m); ++j) put(j, middle);
    for (int32_t j = rightFrom; j < end; ++j) put(j, featherOf(n - 1 - j));
    const size_t offset = size_t(left + first) * sizeof(TRGB);
    const int32_t middleFrom = std::max(first, m);
    const int32_t middleTo = std::min(end, n - m);
    if (middleTo - middleFrom < 64) {
        tintBand(image, offset, byteWeight, byteBase, bytes);
        return;
    }
    // The ends as they are; the middle, one weight throughout, apart.
    const size_t leftBytes = size_t(middleFrom - first) * 3;
    const size_t middleBytes = size_t(middleTo - middleFrom) * 3;
    tintBand(image, offset, byteWeight, byteBase, leftBytes);
    tintBand(image, offset + leftBytes + middleBytes, byteWeight + leftBytes + middleBytes,
             byteBase + leftBytes + middleBytes, bytes - leftBytes - middleBytes);
    tintMiddle(image, offset + leftBytes, byteWeight + leftBytes, byteBase + leftBytes, middleBytes);
}


}  // namespace gleam

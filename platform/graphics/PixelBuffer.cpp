/*
 * Converts the bitmap's TRGB pixels into the layouts that display buffers use, either bytes in a
 * fixed order or 32-bit words with chosen channel shifts. ConvertPixels walks an area row by row
 * and hands each row to the matching ConvertRow. That copies or reorders the channels itself, or
 * passes four-byte pixels to the kernels in namespace pixels, where quads picks the vector or the
 * portable one. CheckPixelBuffer is not called by the converters, so a buffer has to be checked
 * before it is passed in.
 */
#include <gleamgauge/platform/graphics/PixelBuffer.h>

#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

#include "PixelKernels.h"

#if defined(GLEAM_PIXELS_SSSE3)
#include <immintrin.h>
#endif

namespace gleam {

//-----------------------------------------------------------------------------
// Kernels
//-----------------------------------------------------------------------------

namespace pixels {

// Also finishes the pixels that quadsSsse3 leaves over, so both must give the same bytes for the
// same input.
void quadsPortable(const TRGB* from, uint8_t* to, int32_t count, TOrder order, uint8_t fourth) {
    if (order == TOrder::BGR) {
        for (int32_t x = 0; x < count; ++x, ++from, to += 4) {
            to[0] = from->b;
            to[1] = from->g;
            to[2] = from->r;
            to[3] = fourth;
        }
        return;
    }
    for (int32_t x = 0; x < count; ++x, ++from, to += 4) {
        to[0] = from->r;
        to[1] = from->g;
        to[2] = from->b;
        to[3] = fourth;
    }
}

#if defined(GLEAM_PIXELS_SSSE3)
// Three 16-byte loads hold 16 pixels; each quarter is moved to the bottom of
// a register and spread to four 4-byte pixels with one shuffle. The loads
// read exactly the 48 bytes of the round, never past the row.
__attribute__((target("ssse3"))) void quadsSsse3(const TRGB* from, uint8_t* to, int32_t count, TOrder order,
                                                 uint8_t fourth) {
    const auto* in = reinterpret_cast<const uint8_t*>(from);
    // Each index names the source byte for that output byte, and -1 writes a zero, which leaves
    // the fourth byte free for the OR with fill.
    const __m128i spread = order == TOrder::BGR
                               ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                               : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    // On x86 the top byte of a 32-bit lane is the last in memory, so the shift by 24 puts `fourth`
    // at offset 3 of each pixel.
    const __m128i fill = _mm_set1_epi32(int32_t(uint32_t(fourth) << 24));
    int32_t done = 0;
    // With 37 pixels this makes two rounds and leaves 5 for the portable loop.
    for (; count - done >= 16; done += 16, in += 48, to += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        const __m128i p0 = _mm_shuffle_epi8(a, spread);
        // Pixels 4 to 7 are bytes 12 to 23 and straddle the first two loads. The shift by 12
        // brings them to the bottom; the next two lines do the same for bytes 24 to 35 and 36 to
        // 47.
        const __m128i p1 = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread);
        const __m128i p2 = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread);
        const __m128i p3 = _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(p0, fill));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_or_si128(p1, fill));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), _mm_or_si128(p2, fill));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), _mm_or_si128(p3, fill));
    }
    // `to` has already moved with the rounds, while `from` still points at the start of the row
    // and needs the offset.
    quadsPortable(from + done, to, count - done, order, fourth);
}

bool haveSsse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#else
bool haveSsse3() { return false; }
#endif

namespace {

void quads(const TRGB* from, uint8_t* to, int32_t count, TOrder order, uint8_t fourth) {
#if defined(GLEAM_PIXELS_SSSE3)
    // The processor is asked once, on the first call, and the answer is kept for the whole run.
    static const bool ssse3 = haveSsse3();
    if (ssse3) return quadsSsse3(from, to, count, order, fourth);
#endif
    quadsPortable(from, to, count, order, fourth);
}

}  // namespace

}  // namespace pixels

//-----------------------------------------------------------------------------
// Rows and areas
//-----------------------------------------------------------------------------

int32_t BytesPerPixel(TPixelLayout Layout) {
    return Layout == TPixelLayout::BGR24 || Layout == TPixelLayout::RGB24 ? 3 : 4;
}

void CheckPixelBuffer(const TPixelBuffer& Buffer) {
    if (Buffer.Width < 0 || Buffer.Height < 0)
        throw EInvalidOperation("Pixel buffer of " + std::to_string(Buffer.Width) + " x " +
                                std::to_string(Buffer.Height) + " pixels");
    // An empty buffer passes even with a null pointer or a short stride, as it has no rows to
    // address.
    if (Buffer.Width == 0 || Buffer.Height == 0) return;
    if (!Buffer.Pixels) throw EInvalidOperation("Pixel buffer without pixels");
    // 64 bits, because a width of 1,000,000,000 at 4 bytes would overflow 32.
    const int64_t rowBytes = int64_t(Buffer.Width) * BytesPerPixel(Buffer.Layout);
    // A negative stride is allowed: Pixels then points at row 0 and later rows lie at lower
    // addresses. Widening comes before abs, since the lowest 32-bit value has no positive
    // counterpart.
    if (std::abs(int64_t(Buffer.Stride)) < rowBytes)
        throw EInvalidOperation("Pixel buffer stride " + std::to_string(Buffer.Stride) + " is shorter than its " +
                                std::to_string(rowBytes) + "-byte rows");
}

void ConvertRow(const TRGB* From, uint8_t* To, int32_t Count, TPixelLayout Layout) {
    using pixels::TOrder;
    switch (Layout) {
        // TRGB holds b, g, r in that order, so the row is already in the target's format.
        case TPixelLayout::BGR24: std::memcpy(To, From, size_t(Count) * sizeof(TRGB)); return;
        case TPixelLayout::RGB24:
            for (int32_t x = 0; x < Count; ++x, ++From, To += 3) {
                To[0] = From->r;
                To[1] = From->g;
                To[2] = From->b;
            }
            return;
        case TPixelLayout::BGRA32: pixels::quads(From, To, Count, TOrder::BGR, 255); return;
        case TPixelLayout::RGBA32: pixels::quads(From, To, Count, TOrder::RGB, 255); return;
    }
}

void ConvertRow(const TRGB* From, uint32_t* To, int32_t Count, const TPixelWord& Format) {
    using pixels::TOrder;
    // A word whose bytes in memory are three channels and a pad or alpha
    // byte goes through the byte kernels.
    const bool fourthOnly = (Format.Fill & 0x00FFFFFFu) == 0;
    // The kernels overwrite the fourth byte and cannot merge fill bits into the channels, so a
    // Fill with any of its low 24 bits set must take the general loop below.
    if (std::endian::native == std::endian::little && !Format.SwapBytes && fourthOnly && Format.GreenShift == 8) {
        auto* bytes = reinterpret_cast<uint8_t*>(To);
        const auto fourth = uint8_t(Format.Fill >> 24);
        // On a little-endian machine blue at shift 0 is the first byte in memory, which gives the
        // order b, g, r.
        if (Format.RedShift == 16 && Format.BlueShift == 0)
            return pixels::quads(From, bytes, Count, TOrder::BGR, fourth);
        if (Format.RedShift == 0 && Format.BlueShift == 16)
            return pixels::quads(From, bytes, Count, TOrder::RGB, fourth);
    }
    for (int32_t x = 0; x < Count; ++x, ++From, ++To) {
        // With shifts 16, 8, 0 and Fill 0xFF000000, r 0x12, g 0x34, b 0x56 give 0xFF123456, or
        // 0x563412FF when swapped.
        const uint32_t pixel = (uint32_t(From->r) << Format.RedShift) | (uint32_t(From->g) << Format.GreenShift) |
                               (uint32_t(From->b) << Format.BlueShift) | Format.Fill;
        *To = Format.SwapBytes ? __builtin_bswap32(pixel) : pixel;
    }
}

void ConvertPixels(const TBitmap& Source, const TRect& Area, const TPixelBuffer& Target, int32_t X, int32_t Y) {
    if (Area.IsEmpty()) return;
    assert(Area.Left >= 0 && Area.Top >= 0 && Area.Right <= Source.Width() && Area.Bottom <= Source.Height());
    assert(X >= 0 && Y >= 0 && X + Area.Width() <= Target.Width && Y + Area.Height() <= Target.Height);
    const int32_t bytes = BytesPerPixel(Target.Layout);
    for (int32_t y = Area.Top; y < Area.Bottom; ++y) {
        // The area's first row lands on target row Y: with Area.Top 10 and Y 3, source row 12 goes
        // to row 5. The product is taken in ptrdiff_t so that large buffers and negative strides
        // work.
        uint8_t* row = Target.Pixels + ptrdiff_t(Y + (y - Area.Top)) * Target.Stride + ptrdiff_t(X) * bytes;
        ConvertRow(Source.Row(y) + Area.Left, row, int32_t(Area.Width()), Target.Layout);
    }
}

void ConvertPixels(const TBitmap& Source, const TRect& Area, uint32_t* Target, ptrdiff_t Stride, int32_t X,
                   int32_t Y, const TPixelWord& Format) {
    if (Area.IsEmpty()) return;
    // Only the source is checked here. The target comes without a size, so the caller must make
    // sure that the area fits at X, Y.
    assert(Area.Left >= 0 && Area.Top >= 0 && Area.Right <= Source.Width() && Area.Bottom <= Source.Height());
    auto* base = reinterpret_cast<uint8_t*>(Target);
    for (int32_t y = Area.Top; y < Area.Bottom; ++y) {
        // Stride counts bytes and is applied before the cast; X counts words, so an X of 5 moves
        // 20 bytes.
        auto* row = reinterpret_cast<uint32_t*>(base + ptrdiff_t(Y + (y - Area.Top)) * Stride) + X;
        ConvertRow(Source.Row(y) + Area.Left, row, int32_t(Area.Width()), Format);
    }
}

}  // namespace gleam

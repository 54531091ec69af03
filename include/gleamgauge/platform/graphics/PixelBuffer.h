#pragma once

// Pixels in other people's memory: the layouts a bitmap's 24-bit rows are
// converted to for a window system's buffer, an SDL surface or a caller's
// texture. One converter serves them all, in vector lanes where the
// processor has them.

#include <gleamgauge/Config.h>

#include <cstddef>
#include <cstdint>

#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

class TBitmap;
struct TRGB;

// The byte order of one pixel in memory. The 32-bit layouts carry an alpha
// byte of 255 (the pixels are opaque); the byte order does not depend on the
// machine's endianness.
//   BGRA32  b, g, r, a   SDL_PIXELFORMAT_BGRA32 (ARGB8888 on little-endian machines)
//   RGBA32  r, g, b, a   SDL_PIXELFORMAT_RGBA32, OpenGL's GL_RGBA with GL_UNSIGNED_BYTE
//   BGR24   b, g, r      SDL_PIXELFORMAT_BGR24; the platform's own pf24bit rows
//   RGB24   r, g, b      SDL_PIXELFORMAT_RGB24, PPM and PNG rows
enum class TPixelLayout : uint8_t { BGRA32, RGBA32, BGR24, RGB24 };

// Bytes per pixel of a layout: 4 or 3.
int32_t BytesPerPixel(TPixelLayout Layout);

// The caller's pixels: Width x Height pixels in Layout. Pixels points to the
// first byte of the top row; Stride is the distance in bytes from one row to
// the one below it, at least Width x BytesPerPixel, and negative for an image
// stored bottom row first (Pixels then points into the last row in memory).
// Rows may be padded; padding bytes are never written.
struct TPixelBuffer {
    uint8_t* Pixels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    ptrdiff_t Stride = 0;
    TPixelLayout Layout = TPixelLayout::BGRA32;
};

// Throws EInvalidOperation, naming the bad value, for a buffer that cannot
// hold its own size: a negative size, no pixels, or |Stride| shorter than a
// row. An empty buffer (a side of 0) passes.
void CheckPixelBuffer(const TPixelBuffer& Buffer);

// A 32-bit pixel as a machine word, the way X11 visuals and SDL formats
// describe it: each 8-bit channel sits at its shift, Fill is or-ed in (an
// alpha mask, or 0 for a pad byte), and SwapBytes stores the word in the
// other byte order (an X server of the other endianness). The default is
// 0xFFRRGGBB, Wayland's ARGB8888.
struct TPixelWord {
    uint8_t RedShift = 16;
    uint8_t GreenShift = 8;
    uint8_t BlueShift = 0;
    uint32_t Fill = 0xFF000000u;
    bool SwapBytes = false;
};

// One row of Count 24-bit pixels into To, in Layout or as words of Format.
// The rows must not overlap.
void ConvertRow(const TRGB* From, uint8_t* To, int32_t Count, TPixelLayout Layout);
void ConvertRow(const TRGB* From, uint32_t* To, int32_t Count, const TPixelWord& Format);

// Copies Area of Source into Target so that Area's top-left pixel lands at
// (X, Y) of Target. The caller has clipped: Area lies inside Source and its
// copy inside Target.
void ConvertPixels(const TBitmap& Source, const TRect& Area, const TPixelBuffer& Target, int32_t X, int32_t Y);
// The same into 32-bit words; Stride is in bytes.
void ConvertPixels(const TBitmap& Source, const TRect& Area, uint32_t* Target, ptrdiff_t Stride, int32_t X,
                   int32_t Y, const TPixelWord& Format);

}  // namespace gleam

#include <gleamgauge/platform/graphics/Canvas.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/FontEngine.h>

// Every drawing operation has the same shape: acquire the target once,
// translate by its origin, intersect with its clip once, return when nothing
// is left, then walk the rows through ScanLine and the row stride with no
// further bounds checks, and finally report the touched area.

namespace gleam {

namespace {

// Line clipping multiplies two coordinate spans of up to 2^33 each.
__extension__ typedef __int128 int128;

TRGB toPixel(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return {GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
}

void putPixel(uint8_t* at, TRGB pixel) {
    at[0] = pixel.b;
    at[1] = pixel.g;
    at[2] = pixel.r;
}

// Writes `count` copies of `pixel` from `at` on: one pixel, then copies of
// what is already written, doubling each time.
void fillPixels(uint8_t* at, size_t count, TRGB pixel) {
    if (count == 0) return;
    putPixel(at, pixel);
    size_t done = 1;
    while (done < count) {
        const size_t chunk = std::min(done, count - done);
        std::memcpy(at + done * 3, at, chunk * 3);
        done += chunk;
    }
}

int64_t magnitude(int64_t value) { return value < 0 ? -value : value; }

int32_t saturate(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// The part of the rectangle left .. right - 1 x top .. bottom - 1 (bitmap
// coordinates, 64-bit so that translating cannot overflow) inside `clip`.
TRect clipped(int64_t left, int64_t top, int64_t right, int64_t bottom, const TRect& clip) {
    // Every edge is brought inside the clip before it is narrowed to 32 bits,
    // so edges far outside the 32-bit range cannot wrap around into it.
    auto inside = [](int64_t v, int32_t low, int32_t high) { return int32_t(std::clamp<int64_t>(v, low, high)); };
    const TRect r{inside(left, clip.Left, clip.Right), inside(top, clip.Top, clip.Bottom),
                  inside(right, clip.Left, clip.Right), inside(bottom, clip.Top, clip.Bottom)};
    return r.IsEmpty() ? TRect{} : r;
}

// A target checked once per operation: a bitmap, and a clip that lies inside it.
TCanvasTarget checked(TCanvasTarget target) {
    if (!target.Bitmap) throw EInvalidOperation("The canvas has no bitmap to draw on");
    target.Clip = Intersect(target.Clip, TRect{0, 0, target.Bitmap->Width(), target.Bitmap->Height()});
    return target;
}

uint8_t* pixelAddress(TBitmap& bitmap, int32_t x, int32_t y) { return bitmap.ScanLine(y) + size_t(x) * 3; }

// Copies `count` bytes from `from` to `to` (apart) and returns the bytes
// [First, Last) that changed, from the first to the last one; First == Last
// when none did. One pass, as fast as a copy: the target is read once, and
// written where it differs.
struct TSpan {
    size_t First = 0;
    size_t Last = 0;
};
// The bytes [First, Last) in which `a` and `b` differ, from the first to
// the last differing one; First == Last when they are equal.
TSpan differingBytes(const uint8_t* a, const uint8_t* b, size_t count) {
    const auto blockDiffers = [&](size_t at) {
        uint64_t x[4], y[4];
        std::memcpy(x, a + at, 32);
        std::memcpy(y, b + at, 32);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) != 0;
    };
    size_t first = 0;
    while (first + 32 <= count && !blockDiffers(first)) first += 32;
    while (first < count && a[first] == b[first]) ++first;
    if (first == count) return {};
    size_t last = count;
    while (last - first >= 32 && !blockDiffers(last - 32)) last -= 32;
    while (a[last - 1] == b[last - 1]) --last;
    return {first, last};
}

TSpan copyChanges(uint8_t* to, const uint8_t* from, size_t count) {
    constexpr bool little = std::endian::native == std::endian::little;
    // Byte offsets of the first and the last differing byte within a word.
    const auto firstByte = [](uint64_t d) { return size_t(little ? std::countr_zero(d) : std::countl_zero(d)) / 8; };
    const auto lastByte = [](uint64_t d) { return 7 - size_t(little ? std::countl_zero(d) : std::countr_zero(d)) / 8; };
    size_t first = count, last = 0;
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        uint64_t a[4], b[4];
        std::memcpy(a, to + i, 32);
        std::memcpy(b, from + i, 32);
        if (((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) == 0) continue;
        std::memcpy(to + i, b, 32);
        for (size_t w = 0; w < 4; ++w) {
            const uint64_t d = a[w] ^ b[w];
            if (!d) continue;
            if (first == count) first = i + w * 8 + firstByte(d);
            last = i + w * 8 + lastByte(d) + 1;
        }
    }
    for (; i < count; ++i) {
        if (to[i] == from[i]) continue;
        to[i] = from[i];
        if (first == count) first = i;
        last = i + 1;
    }
    return first == count ? TSpan{} : TSpan{first, last};
}

// Fills `area` (inside the bitmap) in one colour: the first row pixel by
// pixel, the others as copies of it.
void fillArea(TBitmap& bitmap, const TRect& area, TRGB pixel) {
    if (area.IsEmpty()) return;
    const size_t bytes = size_t(area.Width()) * 3;
    const uint8_t* first = pixelAddress(bitmap, area.Left, area.Top);
    fillPixels(pixelAddress(bitmap, area.Left, area.Top), size_t(area.Width()), pixel);
    for (int32_t y = area.Top + 1; y < area.Bottom; ++y) std::memcpy(pixelAddress(bitmap, area.Left, y), first, bytes);
}

std::string hex32(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "$%08X", unsigned(uint32_t(value)));
    return text;
}

}  // namespace

TCanvas::TCanvas(TBitmap* bitmap) : FBitmap(bitmap) {}

TCanvas::~TCanvas() = default;

TCanvasTarget TCanvas::AcquireTarget() {
    TCanvasTarget target;
    target.Bitmap = FBitmap;
    if (FBitmap) target.Clip = {0, 0, FBitmap->Width(), FBitmap->Height()};
    return target;
}

void TCanvas::Changed(const TRect& area) { (void)area; }

void TCanvas::SetCopyMode(TCopyMode mode) {
    if (mode != SRCCOPY) throw EInvalidOperation("Copy mode " + hex32(mode) + " is not supported; only SRCCOPY is");
    FCopyMode = mode;
}

//-----------------------------------------------------------------------------
// Areas
//-----------------------------------------------------------------------------

void TCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const TCanvasTarget target = checked(AcquireTarget());
    if (right <= left || bottom <= top) return;
    const int64_t outerLeft = int64_t(left) + target.Origin.X;
    const int64_t outerTop = int64_t(top) + target.Origin.Y;
    const int64_t outerRight = int64_t(right) + target.Origin.X;
    const int64_t outerBottom = int64_t(bottom) + target.Origin.Y;
    const TRect area = clipped(outerLeft, outerTop, outerRight, outerBottom, target.Clip);
    if (area.IsEmpty()) return;

    TBitmap& bitmap = *target.Bitmap;
    const TRGB pen = toPixel(FPen.Color());
    const TRGB brush = toPixel(FBrush.Color());
    const bool solid = FBrush.Style() == bsSolid;
    const size_t width = size_t(area.Width());
    const size_t bytes = width * 3;
    const bool leftEdgeShown = outerLeft == area.Left;
    const bool rightEdgeShown = outerRight == area.Right;
    // The columns strictly inside the outline, as offsets into the visible run.
    const int64_t innerFrom = std::max<int64_t>(outerLeft + 1, area.Left) - area.Left;
    const int64_t innerTo = std::min<int64_t>(outerRight - 1, area.Right) - area.Left;
    const size_t innerCount = size_t(std::max<int64_t>(innerTo - innerFrom, 0));

    // The first outline row and the first inside row are drawn pixel by
    // pixel; every later one of the same kind is a copy.
    const uint8_t* edgeRow = nullptr;
    const uint8_t* insideRow = nullptr;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        uint8_t* line = pixelAddress(bitmap, area.Left, y);
        if (y == outerTop || y == outerBottom - 1) {
            if (edgeRow) {
                std::memcpy(line, edgeRow, bytes);
            } else {
                fillPixels(line, width, pen);
                edgeRow = line;
            }
        } else if (solid && insideRow) {
            std::memcpy(line, insideRow, bytes);
        } else {
            if (solid) {
                fillPixels(line + innerFrom * 3, innerCount, brush);
                insideRow = line;
            }
            if (leftEdgeShown) putPixel(line, pen);
            if (rightEdgeShown) putPixel(line + (width - 1) * 3, pen);
        }
    }
    Changed(area);
}

void TCanvas::FillRect(const TRect& r) {
    const TCanvasTarget target = checked(AcquireTarget());
    const TRect area = clipped(int64_t(r.Left) + target.Origin.X, int64_t(r.Top) + target.Origin.Y,
                               int64_t(r.Right) + target.Origin.X, int64_t(r.Bottom) + target.Origin.Y, target.Clip);
    if (area.IsEmpty()) return;
    fillArea(*target.Bitmap, area, toPixel(FBrush.Color()));
    Changed(area);
}

//-----------------------------------------------------------------------------
// Lines and pixels
//-----------------------------------------------------------------------------

void TCanvas::MoveTo(int32_t x, int32_t y) { FPenPos = {x, y}; }

// The line steps one pixel at a time along its major axis (x when |dx| >=
// |dy|). At step i (0 .. n - 1, n = the major distance) the minor offset is
// k(i) = floor((2 i m + n) / 2n), m being the minor distance: the exact offset
// i m / n rounded, halves away from the start. Both coordinates are
// monotonic in i, so clipping is a matter of narrowing the range of i once.
void TCanvas::LineTo(int32_t x, int32_t y) {
    const TCanvasTarget target = checked(AcquireTarget());
    const TPoint from = FPenPos;
    FPenPos = {x, y};

    const int64_t x0 = int64_t(from.X) + target.Origin.X;
    const int64_t y0 = int64_t(from.Y) + target.Origin.Y;
    const int64_t dx = int64_t(x) - from.X;
    const int64_t dy = int64_t(y) - from.Y;
    if ((dx == 0 && dy == 0) || target.Clip.IsEmpty()) return;

    const bool xMajor = magnitude(dx) >= magnitude(dy);
    const int64_t n = xMajor ? magnitude(dx) : magnitude(dy);
    const int64_t m = xMajor ? magnitude(dy) : magnitude(dx);
    const int64_t majorSign = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int64_t minorSign = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const int64_t major0 = xMajor ? x0 : y0;
    const int64_t minor0 = xMajor ? y0 : x0;
    const TRect& clip = target.Clip;
    const int64_t majorLow = xMajor ? clip.Left : clip.Top;
    const int64_t majorHigh = (xMajor ? clip.Right : clip.Bottom) - 1;
    const int64_t minorLow = xMajor ? clip.Top : clip.Left;
    const int64_t minorHigh = (xMajor ? clip.Bottom : clip.Right) - 1;

    // Steps whose major coordinate lies in the clip.
    int64_t first = 0;
    int64_t last = n - 1;
    if (majorSign > 0) {
        first = std::max(first, majorLow - major0);
        last = std::min(last, majorHigh - major0);
    } else {
        first = std::max(first, major0 - majorHigh);
        last = std::min(last, major0 - majorLow);
    }
    // The first step whose minor offset k(i) is at least `offset`.
    const auto firstReaching = [n, m](int64_t offset) -> int64_t {
        if (offset <= 0) return 0;
        if (m == 0) return std::numeric_limits<int64_t>::max();
        const int128 numerator = int128(2 * offset - 1) * n;
        const int128 denominator = int128(2) * m;
        const int128 step = (numerator + denominator - 1) / denominator;
        return step > int128(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                   : int64_t(step);
    };
    // Steps whose minor coordinate lies in the clip.
    const int64_t offsetLow = minorSign > 0 ? minorLow - minor0 : minor0 - minorHigh;
    const int64_t offsetHigh = minorSign > 0 ? minorHigh - minor0 : minor0 - minorLow;
    if (offsetHigh < 0) return;
    first = std::max(first, firstReaching(offsetLow));
    last = std::min(last, firstReaching(offsetHigh + 1) - 1);
    if (first > last) return;

    const auto offsetAt = [n, m](int64_t step) { return int64_t((int128(2) * step * m + n) / (int128(2) * n)); };
    const auto pointAt = [&](int64_t step) {
        const int64_t major = major0 + majorSign * step;
        const int64_t minor = minor0 + minorSign * offsetAt(step);
        return xMajor ? TPoint{int32_t(major), int32_t(minor)} : TPoint{int32_t(minor), int32_t(major)};
    };
    const TPoint start = pointAt(first);
    const TPoint end = pointAt(last);
    TBitmap& bitmap = *target.Bitmap;
    const TRGB pen = toPixel(FPen.Color());

    if (m == 0 && xMajor) {
        // A horizontal line is one run of pixels.
        fillPixels(pixelAddress(bitmap, std::min(start.X, end.X), start.Y), size_t(last - first + 1), pen);
    } else {
        const ptrdiff_t stride = bitmap.RowStride();
        const ptrdiff_t majorStep = xMajor ? ptrdiff_t(3 * majorSign) : stride * ptrdiff_t(majorSign);
        const ptrdiff_t minorStep = xMajor ? stride * ptrdiff_t(minorSign) : ptrdiff_t(3 * minorSign);
        // Offsets from row 0, so that no pointer is formed outside the pixels.
        uint8_t* const origin = bitmap.ScanLine(0);
        ptrdiff_t at = ptrdiff_t(start.Y) * stride + ptrdiff_t(start.X) * 3;
        int64_t remainder = int64_t((int128(2) * first * m + n) % (int128(2) * n));
        for (int64_t step = first; step <= last; ++step) {
            putPixel(origin + at, pen);
            at += majorStep;
            remainder += 2 * m;
            if (remainder >= 2 * n) {
                remainder -= 2 * n;
                at += minorStep;
            }
        }
    }
    Changed({std::min(start.X, end.X), std::min(start.Y, end.Y), std::max(start.X, end.X) + 1,
             std::max(start.Y, end.Y) + 1});
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
    const TCanvasTarget target = checked(AcquireTarget());
    const int64_t bx = int64_t(x) + target.Origin.X;
    const int64_t by = int64_t(y) + target.Origin.Y;
    const TRect area = clipped(bx, by, bx + 1, by + 1, target.Clip);
    if (area.IsEmpty()) return;
    putPixel(pixelAddress(*target.Bitmap, area.Left, area.Top), toPixel(color));
    Changed(area);
}

TColor TCanvas::Pixel(int32_t x, int32_t y) {
    const TCanvasTarget target = checked(AcquireTarget());
    const int64_t bx = int64_t(x) + target.Origin.X;
    const int64_t by = int64_t(y) + target.Origin.Y;
    const TRect area = clipped(bx, by, bx + 1, by + 1, target.Clip);
    if (area.IsEmpty()) return clNone;
    const uint8_t* at = pixelAddress(*target.Bitmap, area.Left, area.Top);
    return RGB(at[2], at[1], at[0]);
}

//-----------------------------------------------------------------------------
// Text
//-----------------------------------------------------------------------------

TSize TCanvas::TextExtent(std::string_view text) { return TFontEngine::Instance().TextExtent(FFont, text); }

TRect TCanvas::TextInkBounds(std::string_view text) { return TFontEngine::Instance().InkBounds(FFont, text); }

void TCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
    const TCanvasTarget target = checked(AcquireTarget());
    const TSize extent = TextExtent(text);
    FPenPos = {saturate(int64_t(x) + extent.cx), y};
    if (target.Clip.IsEmpty()) return;
    const int64_t bx = int64_t(x) + target.Origin.X;
    const int64_t by = int64_t(y) + target.Origin.Y;
    if (FBrush.Style() == bsSolid)
        fillArea(*target.Bitmap, clipped(bx, by, bx + extent.cx, by + extent.cy, target.Clip),
                 toPixel(FBrush.Color()));
    TFontEngine::Instance().DrawText(*target.Bitmap, target.Clip, saturate(bx), saturate(by), FFont, text);
    // Glyphs may reach past their cell (overhangs, accents), but never past the clip.
    Changed(target.Clip);
}

//-----------------------------------------------------------------------------
// Bitmaps
//-----------------------------------------------------------------------------

void TCanvas::Draw(int32_t x, int32_t y, const TBitmap& source) {
    const TCanvasTarget target = checked(AcquireTarget());
    const int64_t left = int64_t(x) + target.Origin.X;
    const int64_t top = int64_t(y) + target.Origin.Y;
    const TRect area = clipped(left, top, left + source.Width(), top + source.Height(), target.Clip);
    if (area.IsEmpty()) return;
    TBitmap& bitmap = *target.Bitmap;
    const size_t bytes = size_t(area.Width()) * 3;
    const size_t sourceColumn = size_t(area.Left - left) * 3;
    if (!ComparesCopies() || &source == &bitmap) {
        for (int32_t row = area.Top; row < area.Bottom; ++row) {
            // memmove: the source may be the target itself.
            std::memmove(pixelAddress(bitmap, area.Left, row), source.ScanLine(int32_t(row - top)) + sourceColumn,
                         bytes);
        }
        Changed(area);
        return;
    }
    // Rows that stay as they were are not written, and the box around the
    // pixels that change is all that needs to reach the screen again.
    TRect differs;
    for (int32_t row = area.Top; row < area.Bottom; ++row) {
        uint8_t* to = pixelAddress(bitmap, area.Left, row);
        const uint8_t* from = source.ScanLine(int32_t(row - top)) + sourceColumn;
        if (row + 1 < area.Bottom) {
            // The surface's rows lie far apart: the next one is fetched
            // while this one is compared.
            const uint8_t* next = pixelAddress(bitmap, area.Left, row + 1);
            for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(next + at);
        }
        const TSpan span = copyChanges(to, from, bytes);
        if (span.First == span.Last) continue;
        differs = Union(differs, TRect{area.Left + int32_t(span.First / 3), row,
                                       area.Left + int32_t((span.Last + 2) / 3), row + 1});
    }
    Copied(area, differs);
}

void TCanvas::Copied(const TRect& area, const TRect& differs) {
    (void)differs;
    Changed(area);
}

bool TCanvas::PaintInPlace(int32_t x, int32_t y, int32_t w, int32_t h,
                           const std::function<void(TBitmap&, int32_t, int32_t)>& paint) {
    const TCanvasTarget target = checked(AcquireTarget());
    if (w <= 0 || h <= 0) return true;
    const int64_t left = int64_t(x) + target.Origin.X;
    const int64_t top = int64_t(y) + target.Origin.Y;
    const TRect area = clipped(left, top, left + w, top + h, target.Clip);
    if (area.IsEmpty()) return true;
    if (area.Left != left || area.Top != top || area.Width() != w || area.Height() != h) return false;
    TBitmap& bitmap = *target.Bitmap;
    if (!ComparesCopies()) {
        paint(bitmap, area.Left, area.Top);
        Changed(area);
        return true;
    }
    // The pixels as they were, so that only what the paint changed need
    // reach the screen again; read first, the paint then finds them cached.
    // One buffer a thread; a web build without threads has no thread-local storage.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    static std::vector<uint8_t> before;
#else
    thread_local std::vector<uint8_t> before;
#endif
    const size_t bytes = size_t(w) * 3;
    before.resize(bytes * size_t(h));
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(before.data() + size_t(row) * bytes, pixelAddress(bitmap, area.Left, area.Top + row), bytes);
    paint(bitmap, area.Left, area.Top);
    TRect differs;
    for (int32_t row = 0; row < h; ++row) {
        const TSpan span =
            differingBytes(pixelAddress(bitmap, area.Left, area.Top + row), before.data() + size_t(row) * bytes, bytes);
        if (span.First == span.Last) continue;
        differs = Union(differs, TRect{area.Left + int32_t(span.First / 3), area.Top + row,
                                       area.Left + int32_t((span.Last + 2) / 3), area.Top + row + 1});
    }
    Copied(area, differs);
    return true;
}

//-----------------------------------------------------------------------------
// Locking
//-----------------------------------------------------------------------------

void TCanvas::Lock() {
    FMutex.lock();
    ++FLockCount;
}

void TCanvas::Unlock() {
    // Unlocking a canvas that this thread has not locked is a programmer error.
    assert(FLockCount > 0);
    --FLockCount;
    FMutex.unlock();
}

bool TCanvas::TryLock() {
    if (!FMutex.try_lock()) return false;
    ++FLockCount;
    return true;
}

}  // namespace gleam

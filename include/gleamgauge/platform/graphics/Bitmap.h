#pragma once

#include <gleamgauge/Config.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gleam {

class TCanvas;

enum class TPixelFormat { pf24bit };
constexpr TPixelFormat pf24bit = TPixelFormat::pf24bit;

// How a bitmap lays out its rows in memory. Renderers must not care: they
// reach row y through ScanLine(y), or through ScanLine(0) and the row
// distance ScanLine(1) - ScanLine(0), which is negative for BottomUp.
enum class TRowOrder { TopDown, BottomUp };

// One pixel of a 24-bit row, in memory order.
struct TRGB {
    uint8_t b;
    uint8_t g;
    uint8_t r;
};
static_assert(sizeof(TRGB) == 3);

// An off-screen image of W x H pixels, three bytes (b, g, r) each. Rows are
// padded to a multiple of four bytes. A new bitmap is black; its canvas has a
// solid white brush and a black one-pixel pen.
class TBitmap {
public:
    // Larger images are refused with EInvalidGraphic rather than attempted.
    static constexpr int64_t MaxPixels = int64_t(1) << 28;
    static constexpr int32_t MaxSide = 1 << 20;

    // Gives back the pixel memory of freed bitmaps that this thread keeps for
    // reuse, and the allocator's free memory, to the system; called when a
    // window shrinks, so that memory follows the window.
    static void ReleaseKeptMemory();

    TBitmap();
    explicit TBitmap(TRowOrder order);
    TBitmap(int32_t width, int32_t height);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    // Moving hands over the pixels and the canvas (which then draws on the
    // new owner); the moved-from bitmap is left empty, 0 x 0.
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;

    TPixelFormat PixelFormat() const { return pf24bit; }
    void SetPixelFormat(TPixelFormat) {}

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // What a resized bitmap holds: black pixels, or whatever its memory held
    // before (for an image whose every pixel is written before any is read).
    enum class TContents { Black, Undefined };

    // Resizes to width x height, black unless asked otherwise. A negative side
    // counts as 0; a size beyond MaxPixels or MaxSide, or one whose memory
    // cannot be allocated, throws EInvalidGraphic and leaves the bitmap as it was.
    void SetSize(int32_t width, int32_t height, TContents contents = TContents::Black);
    void SetWidth(int32_t width) { SetSize(width, FHeight); }
    void SetHeight(int32_t height) { SetSize(FWidth, height); }

    TRowOrder RowOrder() const { return FOrder; }
    // Byte distance from row y to row y + 1; negative for BottomUp.
    ptrdiff_t RowStride() const;
    // The first byte of row y, counted from the top; y must be in 0 .. Height - 1.
    uint8_t* ScanLine(int32_t y);
    const uint8_t* ScanLine(int32_t y) const;
    TRGB* Row(int32_t y) { return reinterpret_cast<TRGB*>(ScanLine(y)); }
    const TRGB* Row(int32_t y) const { return reinterpret_cast<const TRGB*>(ScanLine(y)); }

    TCanvas& Canvas();

    // The row order of bitmaps created with the default constructor: TopDown.
    static TRowOrder DefaultRowOrder();

    // How many bitmaps are alive, and how many pixel bytes they hold.
    static int64_t LiveCount();
    static int64_t LiveBytes();

private:
    // The test support library switches the default row order and makes
    // pixel allocations fail; neither is for programs.
    friend class TTestHooks;
    static void SetDefaultRowOrder(TRowOrder order);
    static void FailAllocations(int count, int skip);

    TRowOrder FOrder;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    size_t FRowBytes = 0;
    std::unique_ptr<uint8_t[]> FBits;
    std::unique_ptr<TCanvas> FCanvas;
};

}  // namespace gleam

#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/graphics/Font.h>
#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

enum class TBrushStyle { bsSolid, bsClear };
constexpr TBrushStyle bsSolid = TBrushStyle::bsSolid;
constexpr TBrushStyle bsClear = TBrushStyle::bsClear;

// <windows.h> defines SRCCOPY (the same value) and TextOut (as TextOutA or
// TextOutW) as macros: ours are declared with the macros set aside, and
// TCanvas answers to the TextOutA and TextOutW that a call spelled TextOut
// becomes there.
#pragma push_macro("SRCCOPY")
#pragma push_macro("TextOut")
#undef SRCCOPY
#undef TextOut

// Raster operation of Draw. Only the plain copy is offered: the source
// pixels replace the destination's.
using TCopyMode = int32_t;
constexpr TCopyMode SRCCOPY = 0x00CC0020;
constexpr TCopyMode cmSrcCopy = SRCCOPY;

class TPen {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }
    // Always 1: every line and outline is one pixel wide.
    int32_t Width() const { return 1; }

private:
    TColor FColor = clBlack;
};

class TBrush {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle style) { FStyle = style; }

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = bsSolid;
};

// Where a canvas draws: a bitmap, the offset of the canvas's (0, 0) in it,
// and the clip rectangle in the bitmap's own coordinates.
struct TCanvasTarget {
    TBitmap* Bitmap = nullptr;
    TPoint Origin;
    TRect Clip;
};

// A 2-D drawing surface over a 24-bit bitmap. Coordinates are the canvas's
// own; everything is clipped to the target's clip rectangle, and an area that
// falls outside it is silently skipped. Edges: a rectangle covers Left ..
// Right - 1 and Top .. Bottom - 1; a line covers its start point but not its
// end point.
class TCanvas {
public:
    explicit TCanvas(TBitmap* bitmap = nullptr);
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen& Pen() { return FPen; }
    TBrush& Brush() { return FBrush; }
    TFont& Font() { return FFont; }
    void SetFont(const TFont& font) { FFont.Assign(font); }
    TCopyMode CopyMode() const { return FCopyMode; }
    // Throws EInvalidOperation for any mode other than SRCCOPY.
    void SetCopyMode(TCopyMode mode);
    TPoint PenPos() const { return FPenPos; }

    // Outline in the pen colour on the rectangle's outermost columns and rows;
    // with a solid brush the inside is filled in the brush colour.
    void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    // The whole rectangle in the brush colour, whatever the brush style.
    void FillRect(const TRect& r);
    void MoveTo(int32_t x, int32_t y);
    // A line in the pen colour from PenPos up to, not including, (x, y).
    void LineTo(int32_t x, int32_t y);
    void SetPixel(int32_t x, int32_t y, TColor color);
    // clNone for a pixel outside the clip rectangle.
    TColor Pixel(int32_t x, int32_t y);

    // Width and cell height (ascent plus descent) of a UTF-8 text in Font.
    TSize TextExtent(std::string_view text);
    // The box the glyphs' ink covers, relative to the cell's top-left corner
    // (see TFontEngine::InkBounds).
    TRect TextInkBounds(std::string_view text);
    int32_t TextWidth(std::string_view text) { return TextExtent(text).cx; }
    int32_t TextHeight(std::string_view text) { return TextExtent(text).cy; }
    // Draws text with its cell's top-left corner at (x, y), in the font's
    // colour; a solid brush first fills the cell. PenPos moves to the cell's
    // top-right corner, (x + text width, y).
    void TextOut(int32_t x, int32_t y, std::string_view text);
#ifdef _WIN32
    void TextOutA(int32_t x, int32_t y, std::string_view text) { TextOut(x, y, text); }
    void TextOutW(int32_t x, int32_t y, std::string_view text) { TextOut(x, y, text); }
#endif

    // Copies `source` with its top-left pixel at (x, y), opaque, clipped.
    void Draw(int32_t x, int32_t y, const TBitmap& source);

    // What Draw of a w x h image at (x, y) does, without the image: when all
    // of it lies inside the clip, paint(bitmap, left, top) writes it straight
    // into the bitmap under the canvas, its top-left pixel at (left, top),
    // and must write nothing outside it. Returns false, and writes nothing,
    // when only part of it would show; an image that would not show at all
    // is done without calling paint.
    bool PaintInPlace(int32_t x, int32_t y, int32_t w, int32_t h,
                      const std::function<void(TBitmap& bitmap, int32_t left, int32_t top)>& paint);

    // Re-entrant for the thread that holds it.
    void Lock();
    void Unlock();
    bool TryLock();
    int LockCount() const { return FLockCount; }

protected:
    // The bitmap to draw on for this operation. A control's canvas resolves
    // its parent window here and throws when there is none.
    virtual TCanvasTarget AcquireTarget();
    // Called after an operation changed `area` (bitmap coordinates, clipped).
    virtual void Changed(const TRect& area);
    // A canvas whose bitmap is on the screen: Draw and PaintInPlace then
    // compare what they write with what was there and call Copied instead
    // of Changed.
    virtual bool ComparesCopies() const { return false; }
    // Draw wrote `area`; only `differs` (inside it, empty when nothing)
    // holds other pixels than before.
    virtual void Copied(const TRect& area, const TRect& differs);

private:
    // A bitmap that is moved rebinds its canvas.
    friend class TBitmap;

    TBitmap* FBitmap;
    TPen FPen;
    TBrush FBrush;
    TFont FFont;
    TCopyMode FCopyMode = SRCCOPY;
    TPoint FPenPos;
    std::recursive_mutex FMutex;
    int FLockCount = 0;
};

// Holds a canvas's lock for a scope.
class TCanvasLock {
public:
    explicit TCanvasLock(TCanvas& canvas) : FCanvas(canvas) { FCanvas.Lock(); }
    ~TCanvasLock() { FCanvas.Unlock(); }
    TCanvasLock(const TCanvasLock&) = delete;
    TCanvasLock& operator=(const TCanvasLock&) = delete;

private:
    TCanvas& FCanvas;
};

}  // namespace gleam

#pragma pop_macro("TextOut")
#pragma pop_macro("SRCCOPY")

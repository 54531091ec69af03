#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Font.h>
#include <gleamgauge/platform/graphics/Types.h>

// <windows.h> defines DrawText as DrawTextA or DrawTextW: the engine answers
// to both, and is declared with the macro set aside.
#pragma push_macro("DrawText")
#undef DrawText

namespace gleam {

// Real text for the canvas: fontconfig picks the face for a font's name and
// style (its closest match when the name is not installed), FreeType
// rasterises antialiased glyphs, HarfBuzz shapes the UTF-8 string (invalid
// bytes come out as the replacement glyph). Loaded faces are cached. With no
// font at all, texts measure 0 x 0 and draw nothing.
class TFontEngine {
public:
    static TFontEngine& Instance();

    // Width (sum of advances) and cell height (ascent plus descent).
    TSize TextExtent(const TFont& font, std::string_view utf8);
    // Blends the glyphs' coverage in the font's colour into `target`, with
    // the text cell's top-left corner at (x, y) in the bitmap's coordinates,
    // touching only pixels inside `clip`.
    void DrawText(TBitmap& target, const TRect& clip, int32_t x, int32_t y, const TFont& font,
                  std::string_view utf8);
#ifdef _WIN32
    void DrawTextA(TBitmap& target, const TRect& clip, int32_t x, int32_t y, const TFont& font,
                   std::string_view utf8) {
        DrawText(target, clip, x, y, font, utf8);
    }
    void DrawTextW(TBitmap& target, const TRect& clip, int32_t x, int32_t y, const TFont& font,
                   std::string_view utf8) {
        DrawText(target, clip, x, y, font, utf8);
    }
#endif
    // The box the glyphs' ink covers, relative to the text cell's top-left
    // corner; it may reach past the cell (a glyph that overhangs its
    // advance). Empty when nothing would be drawn. Lines are not counted.
    TRect InkBounds(const TFont& font, std::string_view utf8);
    // The font file chosen for `font`; empty when there is none.
    std::string ResolvedFile(const TFont& font);

    // Loads fontconfig's configuration and resolves the regular face of each
    // of `families` on a thread of its own, so that this overlaps the rest
    // of start-up; the first call that needs text waits for it. Does nothing
    // once text has been used.
    void PrepareInBackground(std::vector<std::string> families);

    ~TFontEngine();

private:
    // The test support library can make the engine act as if no font were installed.
    friend class TTestHooks;
    void SetFontsAvailable(bool available);

    TFontEngine();
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace gleam

#pragma pop_macro("DrawText")

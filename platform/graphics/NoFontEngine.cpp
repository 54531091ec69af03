// The font engine of a build without font libraries: as if no font were
// installed, texts measure 0 x 0 and draw nothing. The portable tests show
// no text, so their pixels do not depend on it.

#include <gleamgauge/platform/graphics/FontEngine.h>

namespace gleam {

struct TFontEngine::TImpl {};

TFontEngine& TFontEngine::Instance() {
    static TFontEngine engine;
    return engine;
}

TFontEngine::TFontEngine() = default;
TFontEngine::~TFontEngine() = default;

TSize TFontEngine::TextExtent(const TFont&, std::string_view) { return {0, 0}; }

void TFontEngine::DrawText(TBitmap&, const TRect&, int32_t, int32_t, const TFont&, std::string_view) {}

TRect TFontEngine::InkBounds(const TFont&, std::string_view) { return {}; }

std::string TFontEngine::ResolvedFile(const TFont&) { return {}; }

void TFontEngine::SetFontsAvailable(bool) {}

}  // namespace gleam

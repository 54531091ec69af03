// The font engine of the Windows build. FIXME: no text yet (a DirectWrite
// engine is missing): as if no font were installed, texts measure 0 x 0 and
// draw nothing, which leaves every gauge without ShowPosText as on Linux.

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

void TFontEngine::PrepareInBackground(std::vector<std::string>) {}

void TFontEngine::SetFontsAvailable(bool) {}

}  // namespace gleam

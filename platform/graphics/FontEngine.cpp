// Text for the canvas, in four steps: fontconfig resolves a font description
// to a file, FreeType loads the face and rasterises glyphs, HarfBuzz shapes
// the UTF-8 text, and the coverage is blended into a 24-bit bitmap.
//
// Contents:
//   [SECTION] Numbers and owners   rounding in 26.6 units, RAII holders
//   [SECTION] Cached state         faces, sizes, glyphs, the resolution cache
//   [SECTION] Metrics              cell height, underline and strike-out rows
//   [SECTION] Resolving and sizes  fontconfig lookup, faces, em sizes
//   [SECTION] Glyphs               loading, synthetic styles, rasterising
//   [SECTION] Shaping              HarfBuzz in chunks, the short-text cache
//   [SECTION] Drawing              blending coverage into the bitmap
//   [SECTION] Public interface
//
// Metrics, stated once because TextExtent and DrawText must agree:
// - Em size: a negative font height h gives an em of -h pixels, 0 stands for
//   the default -11, and a positive h is a cell height: the em becomes
//   round(h * unitsPerEm / (winAscent + winDescent)) and the cell is exactly h.
//   Em sizes are at most 16384 pixels (see MaxEmPixels); larger heights are
//   drawn and measured at that em.
// - Cell: ascent + descent from the OS/2 table's winAscent and winDescent
//   (hhea's ascender and descender when there is no OS/2 table), each scaled
//   to the em and rounded to whole pixels on its own. In a well-made face
//   they bound every glyph, so the glyphs stay inside their cell vertically.
// - Width: HarfBuzz's advances (unhinted, 26.6 fixed point) are summed, and
//   the total is rounded to whole pixels once, halves up. Each glyph is drawn
//   at its own 26.6 pen position rounded the same way.
// - Blending: p' = p + round((c - p) * a / 255) per channel, for the coverage
//   a in 0..255 and the font colour c; 255 being odd, no quotient ends in a
//   half, so a full coverage gives exactly c and zero leaves p. Colour glyphs
//   (premultiplied b, g, r, a) keep their own colours: p' = c + round(p *
//   (255 - a) / 255), c being the glyph's premultiplied channel.
// - Fallback: each character is drawn by the font's own face when that face
//   has it, else by the first face of fontconfig's fallback list for the
//   font (FcFontSort) that has it. Emoji presentation (an emoji character,
//   or any character followed by U+FE0F) prefers a colour face, and every
//   other character a face without colour, so the digits of a colour emoji
//   font come from a text face with a text face's advances. Runs of
//   characters of one face are shaped together; the cell is the font's own.

#include <gleamgauge/platform/graphics/FontEngine.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/graphics/TextRules.h"

namespace gleam {

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Numbers and owners
//-----------------------------------------------------------------------------

// Debian's fonts-wine puts Wine's own Tahoma here, outside fontconfig's path.
constexpr const char* WineFontDir = "/usr/share/wine/fonts";

// Font descriptions whose resolution is kept.
constexpr size_t ResolvedCacheMaxEntries = 256;
// Sizes one face keeps at once; past it they are all let go and start again,
// so that a program going through many heights does not grow without end.
constexpr size_t SizesPerFaceMaxEntries = 16;
// Texts are shaped in pieces of at most this many bytes, so that the shaping
// buffer stays small and HarfBuzz's int lengths never overflow.
constexpr size_t ShapeChunkBytes = size_t(1) << 16;
// Bytes of neighbouring text handed to HarfBuzz as context around a piece.
constexpr size_t ShapeContextBytes = 16;
// Texts up to this length keep their shaped glyphs for the next call: a
// control measures and then draws the same text on every paint.
constexpr size_t ShapeCacheMaxBytes = 256;

// The rules every engine shares (TextRules.h): rounding, metrics, blending.
using text::blend;
using text::fillBand;
using text::MaxEmPixels;
using text::roundDiv;
using text::roundPixels;
using text::saturate;
using text::scaledMetrics;
using text::TDesignMetrics;
using text::TSizeMetrics;
using text::within;

// Floor and ceiling of a 26.6 value to whole pixels. Right shifts of
// negative values are arithmetic (floor) since C++20.
int64_t floorPixels(int64_t v) { return v >> 6; }
int64_t ceilPixels(int64_t v) { return (v + 63) >> 6; }

struct TLibraryDeleter {
    void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};
struct TFaceDeleter {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct THbFontDeleter {
    void operator()(hb_font_t* f) const { hb_font_destroy(f); }
};
struct THbBufferDeleter {
    void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
};
struct TFcConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct TFcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct TFcCharSetDeleter {
    void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct TFcFontSetDeleter {
    void operator()(FcFontSet* f) const { FcFontSetDestroy(f); }
};
using TLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, TLibraryDeleter>;
using TFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, TFaceDeleter>;
using THbFontPtr = std::unique_ptr<hb_font_t, THbFontDeleter>;
using THbBufferPtr = std::unique_ptr<hb_buffer_t, THbBufferDeleter>;
using TFcConfigPtr = std::unique_ptr<FcConfig, TFcConfigDeleter>;
using TFcPatternPtr = std::unique_ptr<FcPattern, TFcPatternDeleter>;
using TFcCharSetPtr = std::unique_ptr<FcCharSet, TFcCharSetDeleter>;
using TFcFontSetPtr = std::unique_ptr<FcFontSet, TFcFontSetDeleter>;

//-----------------------------------------------------------------------------
// [SECTION] Cached state
//-----------------------------------------------------------------------------

// What fontconfig adds when the file lacks the asked-for style: a slant
// matrix for italic, emboldening for bold.
struct TSynthesis {
    bool Embolden = false;
    bool Slant = false;
    FT_Matrix Matrix{0x10000, 0, 0, 0x10000};

    auto Key() const { return std::tuple(Embolden, Slant, Matrix.xx, Matrix.xy, Matrix.yx, Matrix.yy); }
};

// A rasterised glyph. The box is in pixels relative to the glyph's origin on
// the baseline, y growing downwards: columns X0 .. X1 - 1, rows Y0 .. Y1 - 1.
struct TGlyph {
    int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Drawable = false;         // false for empty glyphs and failed loads
    std::vector<uint8_t> Coverage;  // whole box, top row first; empty when not cached
    std::vector<uint8_t> Colour;    // a colour glyph's premultiplied b, g, r, a; empty otherwise
};

// Glyphs up to this many pixels keep their whole coverage in the cache;
// larger ones are rasterised again on each draw, only where the clip lets
// them show, so that a huge font never needs a huge glyph image.
constexpr int64_t CachedGlyphMaxPixels = 128 * 128;
// All glyph caches together hold at most this many bytes (coverage plus a
// guess at each entry's overhead); past it they are emptied and start again.
constexpr size_t GlyphCacheBudget = size_t(16) << 20;
constexpr size_t GlyphEntryOverhead = sizeof(TGlyph) + 32;

// One face at one em size with one synthesis. Its FT_Size lives in the face.
struct TSizedFace {
    FT_Size Size = nullptr;
    THbFontPtr HbFont;
    TSynthesis Synthesis;
    TSizeMetrics Metrics;
    // A bitmap-only face drawn at another size than its nearest strike:
    // glyphs, advances and metrics are scaled by StrikeScale.Num / Den (the
    // em asked for over the strike's). 1 / 1 for scalable faces.
    struct {
        int64_t Num = 1, Den = 1;
        bool Scaled() const { return Num != Den; }
        int64_t Apply(int64_t v) const { return roundDiv(v * Num, Den); }
    } StrikeScale;
    std::unordered_map<uint32_t, TGlyph> Glyphs;

    ~TSizedFace() {
        HbFont.reset();
        if (Size) FT_Done_Size(Size);
    }
};

// A loaded font file. The sizes are declared after the face so that they go
// first: an FT_Size must be released before its face.
struct TFace {
    TFacePtr Face;
    std::string File;
    TDesignMetrics Design;
    FT_Size Active = nullptr;  // the size FreeType and HarfBuzz currently use
    std::map<std::tuple<int32_t, bool, bool, FT_Fixed, FT_Fixed, FT_Fixed, FT_Fixed>, std::unique_ptr<TSizedFace>>
        Sizes;
};

// One face of a font's fallback list, loaded at its first use.
struct TFallbackFace {
    std::string File;
    int Index = 0;
    bool Colour = false;
    TFcCharSetPtr Chars;
    bool Tried = false;
    TFace* Face = nullptr;
};

// A font's fallback list, sorted by fontconfig when a character first needs it.
struct TFallbacks {
    TFcPatternPtr Pattern;  // the font's pattern, substituted
    bool Sorted = false;
    std::vector<TFallbackFace> Faces;
};

// What a font description resolves to: a face (null when there is none),
// the synthetic styles it needs, and its fallback list.
struct TResolved {
    TFace* Face = nullptr;
    TSynthesis Synthesis;
    std::shared_ptr<TFallbacks> Fallbacks;
};

// Everything one call needs: the sized face, made the face's active size,
// the cell metrics of the requested height, and what fallback faces need.
struct TRequest {
    TFace* Face = nullptr;
    TSizedFace* Sized = nullptr;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t Em = 0;
    TResolved* Resolved = nullptr;
};

// One shaped glyph: its index, its origin in 26.6 units from the text's
// start on the baseline, y growing upwards as in HarfBuzz, and the face and
// size that draw it.
struct TPlacedGlyph {
    uint32_t Id = 0;
    int64_t X = 0;
    int64_t Y = 0;
    TFace* Face = nullptr;
    TSizedFace* Sized = nullptr;
};

}  // namespace

struct TFontEngine::TImpl {
    std::mutex Mutex;
    bool Available = true;

    // The start-up thread of PrepareInBackground, joined by the first call
    // that needs text (never while holding Mutex, which the thread takes).
    std::mutex PreparerMutex;
    std::thread Preparer;
    std::atomic<bool> Preparing{false};
    void WaitPrepared() {
        if (!Preparing.load(std::memory_order_acquire)) return;
        const std::lock_guard lock(PreparerMutex);
        if (Preparer.joinable() && Preparer.get_id() != std::this_thread::get_id()) Preparer.join();
        Preparing.store(false, std::memory_order_release);
    }

    // Members go in reverse order: the faces before the library.
    TLibraryPtr Library;
    bool LibraryTried = false;
    TFcConfigPtr Config;
    bool ConfigTried = false;
    THbBufferPtr Buffer;

    std::map<std::pair<std::string, int>, std::unique_ptr<TFace>> Faces;  // null: failed to load
    std::map<std::pair<std::string, TFontStyles>, TResolved> Resolved;
    // Shaping runs: each character's face, and the run's own buffer.
    std::vector<std::pair<TFace*, TSizedFace*>> RunFaces;
    THbBufferPtr RunBuffer;
    // The last description looked up, so a repeated one costs one compare.
    std::string LastName;
    TFontStyles LastStyle = 0;
    TResolved* LastResolved = nullptr;

    // The short-text shaping cache.
    const TSizedFace* ShapedFor = nullptr;
    std::string ShapedText;
    std::vector<TPlacedGlyph> ShapedGlyphs;
    int64_t ShapedAdvance = 0;

    std::vector<uint8_t> Scratch;  // coverage of glyphs too big to cache
    size_t GlyphBytes = 0;         // what the glyph caches hold, against GlyphCacheBudget

    FT_Library library();
    FcConfig* config();
    TResolved& resolve(const std::string& name, TFontStyles style);
    // The face (sized at the request's em and made active) that draws
    // character `c`; `emoji`: in emoji presentation.
    std::pair<TFace*, TSizedFace*> faceFor(const TRequest& request, uint32_t c, bool emoji);
    bool activate(TFace& face, TSizedFace& sized);
    TFace* loadFace(const std::string& file, int index);
    TSizedFace* sizedFace(TFace& face, int32_t em, const TSynthesis& synthesis);
    // Lets go of every size of `face` (and the glyphs they hold).
    void dropSizes(TFace& face);
    std::optional<TRequest> prepare(const TFont& font);

    bool loadGlyph(TFace& face, const TSizedFace& sized, uint32_t id);
    const TGlyph& glyph(TFace& face, TSizedFace& sized, uint32_t id);
    void drawGlyph(TBitmap& target, const TRect& area, const TPlacedGlyph& placed, int64_t x, int64_t baseline,
                   TRGB colour);

    template <typename Visit>
    int64_t shape(const TRequest& request, std::string_view utf8, Visit&& visit);
    template <typename Visit>
    int64_t shapeCached(const TRequest& request, std::string_view utf8, Visit&& visit);
};

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Metrics
//-----------------------------------------------------------------------------

TDesignMetrics designMetrics(FT_Face face) {
    TDesignMetrics m;
    m.UnitsPerEm = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        m.Ascent = os2->usWinAscent;
        m.Descent = os2->usWinDescent;
        if (os2->yStrikeoutSize > 0)
            m.Strike = std::pair<int64_t, int64_t>(os2->yStrikeoutPosition, os2->yStrikeoutSize);
    } else {
        m.Ascent = face->ascender;
        m.Descent = -int64_t(face->descender);
    }
    m.UnderlinePosition = face->underline_position;
    m.UnderlineThickness = face->underline_thickness;
    return m;
}

// Metrics of a bitmap-only face, from the strike that was selected.
TSizeMetrics strikeMetrics(FT_Face face) {
    TSizeMetrics m;
    m.Ascent = saturate(roundPixels(face->size->metrics.ascender));
    m.Descent = saturate(roundPixels(-face->size->metrics.descender));
    m.StrikeTop = -(m.Ascent / 3);
    return m;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Resolving and sizes
//-----------------------------------------------------------------------------

FT_Library TFontEngine::TImpl::library() {
    if (!LibraryTried) {
        LibraryTried = true;
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) == 0) Library.reset(l);
    }
    return Library.get();
}

FcConfig* TFontEngine::TImpl::config() {
    if (!ConfigTried) {
        ConfigTried = true;
        // Our own configuration rather than fontconfig's shared one, so that
        // the extra directory stays our business.
        Config.reset(FcInitLoadConfigAndFonts());
        std::error_code ec;
        if (Config && std::filesystem::is_directory(WineFontDir, ec))
            FcConfigAppFontAddDir(Config.get(), reinterpret_cast<const FcChar8*>(WineFontDir));
    }
    return Config.get();
}

TFace* TFontEngine::TImpl::loadFace(const std::string& file, int index) {
    const auto key = std::pair(file, index);
    if (const auto found = Faces.find(key); found != Faces.end()) return found->second.get();
    std::unique_ptr<TFace>& slot = Faces[key];
    FT_Face ft = nullptr;
    if (library() && FT_New_Face(library(), file.c_str(), index, &ft) == 0) {
        slot = std::make_unique<TFace>();
        slot->Face.reset(ft);
        slot->File = file;
        slot->Design = designMetrics(ft);
        slot->Active = ft->size;
        // A scalable face whose cell would be empty cannot be sized.
        if (FT_IS_SCALABLE(ft) && (slot->Design.UnitsPerEm <= 0 || slot->Design.Ascent + slot->Design.Descent <= 0))
            slot.reset();
        if (!FT_IS_SCALABLE(ft) && ft->num_fixed_sizes <= 0) slot.reset();
    }
    return slot.get();
}

TResolved& TFontEngine::TImpl::resolve(const std::string& name, TFontStyles style) {
    style = TFontStyles(style & (FontStyleBit(TFontStyle::fsBold) | FontStyleBit(TFontStyle::fsItalic)));
    if (LastResolved && style == LastStyle && name == LastName) return *LastResolved;
    const auto key = std::pair(name, style);
    auto found = Resolved.find(key);
    if (found == Resolved.end()) {
        // Names may come from anywhere: forget them all rather than grow without end.
        if (Resolved.size() >= ResolvedCacheMaxEntries) {
            LastResolved = nullptr;
            Resolved.clear();
        }
        TResolved r;
        if (FcConfig* fc = config()) {
            TFcPatternPtr pattern(FcPatternCreate());
            // fontconfig reads the name up to its first NUL byte.
            if (!name.empty())
                FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
            FcPatternAddInteger(pattern.get(), FC_WEIGHT,
                                (style & FontStyleBit(TFontStyle::fsBold)) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pattern.get(), FC_SLANT,
                                (style & FontStyleBit(TFontStyle::fsItalic)) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcConfigSubstitute(fc, pattern.get(), FcMatchPattern);
            FcDefaultSubstitute(pattern.get());
            FcResult result = FcResultNoMatch;
            const TFcPatternPtr match(FcFontMatch(fc, pattern.get(), &result));
            FcChar8* file = nullptr;
            if (match && FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch && file) {
                int index = 0;
                FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
                FcBool embolden = FcFalse;
                if (FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
                    r.Synthesis.Embolden = embolden != FcFalse;
                FcMatrix* m = nullptr;
                if (FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &m) == FcResultMatch && m) {
                    const FT_Matrix fixed{FT_Fixed(m->xx * 65536.0), FT_Fixed(m->xy * 65536.0),
                                          FT_Fixed(m->yx * 65536.0), FT_Fixed(m->yy * 65536.0)};
                    r.Synthesis.Slant = fixed.xx != 0x10000 || fixed.xy != 0 || fixed.yx != 0 || fixed.yy != 0x10000;
                    if (r.Synthesis.Slant) r.Synthesis.Matrix = fixed;
                }
                r.Face = loadFace(reinterpret_cast<const char*>(file), index);
            }
            r.Fallbacks = std::make_shared<TFallbacks>();
            r.Fallbacks->Pattern = std::move(pattern);
        }
        found = Resolved.emplace(key, r).first;
    }
    LastName = name;
    LastStyle = style;
    LastResolved = &found->second;
    return found->second;
}

void TFontEngine::TImpl::dropSizes(TFace& face) {
    // The cached shaping may hold this face's sizes as a fallback's.
    ShapedFor = nullptr;
    for (const auto& [key, sized] : face.Sizes) {
        if (!sized) continue;
        for (const auto& [id, g] : sized->Glyphs)
            GlyphBytes -= std::min(GlyphBytes, g.Coverage.size() + g.Colour.size() + GlyphEntryOverhead);
    }
    face.Sizes.clear();
    face.Active = nullptr;
}

TSizedFace* TFontEngine::TImpl::sizedFace(TFace& face, int32_t em, const TSynthesis& synthesis) {
    const auto [embolden, slant, xx, xy, yx, yy] = synthesis.Key();
    const auto key = std::tuple(em, embolden, slant, xx, xy, yx, yy);
    if (const auto found = face.Sizes.find(key); found != face.Sizes.end()) return found->second.get();

    if (face.Sizes.size() >= SizesPerFaceMaxEntries) dropSizes(face);
    FT_Face ft = face.Face.get();
    std::unique_ptr<TSizedFace>& slot = face.Sizes[key];  // stays null if the size cannot be had
    auto sized = std::make_unique<TSizedFace>();
    // Whatever happens below changes FreeType's active size.
    face.Active = nullptr;
    if (FT_New_Size(ft, &sized->Size) != 0 || FT_Activate_Size(sized->Size) != 0) return nullptr;
    sized->Synthesis = synthesis;
    if (FT_IS_SCALABLE(ft)) {
        if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(em)) != 0) return nullptr;
        sized->Metrics = scaledMetrics(face.Design, em);
    } else {
        // A bitmap-only face: the strike nearest to the em size.
        FT_Int best = 0;
        for (FT_Int i = 1; i < ft->num_fixed_sizes; ++i)
            if (std::abs(ft->available_sizes[i].y_ppem - int64_t(em) * 64) <
                std::abs(ft->available_sizes[best].y_ppem - int64_t(em) * 64))
                best = i;
        if (FT_Select_Size(ft, best) != 0) return nullptr;
        sized->Metrics = strikeMetrics(ft);
        // Any other height: the strike scaled to it (glyphs by area averaging).
        const int64_t strike = std::max<int64_t>(1, (ft->available_sizes[best].y_ppem + 32) / 64);
        if (strike != em) {
            sized->StrikeScale.Num = em;
            sized->StrikeScale.Den = strike;
            TSizeMetrics& m = sized->Metrics;
            m.Ascent = saturate(sized->StrikeScale.Apply(m.Ascent));
            m.Descent = saturate(sized->StrikeScale.Apply(m.Descent));
            m.StrikeTop = -(m.Ascent / 3);
        }
    }
    // HarfBuzz takes its scale from the face's active size, set just above,
    // and asks FreeType for advances through whichever size is active: every
    // use of this font therefore activates its size first.
    sized->HbFont.reset(hb_ft_font_create_referenced(ft));
    if (!sized->HbFont) return nullptr;
    face.Active = sized->Size;
    slot = std::move(sized);
    return slot.get();
}

std::optional<TRequest> TFontEngine::TImpl::prepare(const TFont& font) {
    if (!Available) return std::nullopt;
    TResolved& resolved = resolve(font.Name(), font.Style());
    if (!resolved.Face) return std::nullopt;
    TFace& face = *resolved.Face;
    const TDesignMetrics& d = face.Design;

    const int64_t height = font.Height() == 0 ? TFont::DefaultHeight : font.Height();
    int64_t em = -height;
    if (height > 0 && FT_IS_SCALABLE(face.Face.get())) em = roundDiv(height * d.UnitsPerEm, d.Ascent + d.Descent);
    else if (height > 0) em = height;
    const bool clamped = em < 1 || em > MaxEmPixels;
    em = std::clamp<int64_t>(em, 1, MaxEmPixels);

    TSizedFace* sized = sizedFace(face, int32_t(em), resolved.Synthesis);
    if (!sized) return std::nullopt;
    if (face.Active != sized->Size) {
        if (FT_Activate_Size(sized->Size) != 0) return std::nullopt;
        face.Active = sized->Size;
    }
    TRequest r{&face, sized, sized->Metrics.Ascent, sized->Metrics.Descent, int32_t(em), &resolved};
    if (height > 0 && !clamped && FT_IS_SCALABLE(face.Face.get())) {
        // A cell height: split it in the face's proportion of ascent to descent.
        r.Ascent = saturate(roundDiv(height * d.Ascent, d.Ascent + d.Descent));
        r.Descent = saturate(height - r.Ascent);
    }
    return r;
}

bool TFontEngine::TImpl::activate(TFace& face, TSizedFace& sized) {
    if (face.Active == sized.Size) return true;
    if (FT_Activate_Size(sized.Size) != 0) return false;
    face.Active = sized.Size;
    return true;
}

std::pair<TFace*, TSizedFace*> TFontEngine::TImpl::faceFor(const TRequest& request, uint32_t c, bool emoji) {
    const std::pair<TFace*, TSizedFace*> own{request.Face, request.Sized};
    FT_Face primary = request.Face->Face.get();
    const bool ownHas = FT_Get_Char_Index(primary, c) != 0;
    if (ownHas && bool(FT_HAS_COLOR(primary)) == emoji) return own;
    TFallbacks* list = request.Resolved ? request.Resolved->Fallbacks.get() : nullptr;
    if (!list) return own;
    if (!list->Sorted) {
        list->Sorted = true;
        FcResult result = FcResultNoMatch;
        const TFcFontSetPtr sorted(FcFontSort(config(), list->Pattern.get(), FcTrue, nullptr, &result));
        for (int i = 0; sorted && i < sorted->nfont; ++i) {
            FcPattern* font = sorted->fonts[i];
            FcChar8* file = nullptr;
            FcCharSet* chars = nullptr;
            if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !chars) continue;
            TFallbackFace f;
            f.File = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(font, FC_INDEX, 0, &f.Index);
            FcBool colour = FcFalse;
            f.Colour = FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour != FcFalse;
            f.Chars.reset(FcCharSetCopy(chars));
            list->Faces.push_back(std::move(f));
        }
    }
    // The first face of the right kind that has it; else the font's own, if
    // it has it; else the first face of any kind.
    auto use = [&](TFallbackFace& f) -> TSizedFace* {
        if (!f.Tried) {
            f.Tried = true;
            f.Face = loadFace(f.File, f.Index);
        }
        if (!f.Face || f.Face == request.Face) return nullptr;
        TSizedFace* sized = sizedFace(*f.Face, request.Em, TSynthesis{});
        return sized && activate(*f.Face, *sized) ? sized : nullptr;
    };
    TFallbackFace* other = nullptr;
    for (TFallbackFace& f : list->Faces) {
        if (!FcCharSetHasChar(f.Chars.get(), c)) continue;
        if (f.Colour != emoji) {
            if (!other) other = &f;
            continue;
        }
        if (TSizedFace* sized = use(f)) return {f.Face, sized};
    }
    if (ownHas || !other) return own;
    if (TSizedFace* sized = use(*other)) return {other->Face, sized};
    return own;
}

//-----------------------------------------------------------------------------
// [SECTION] Glyphs
//-----------------------------------------------------------------------------

// Loads glyph `id` into the face's slot, with the size's synthetic styles
// applied to its outline.
bool TFontEngine::TImpl::loadGlyph(TFace& face, const TSizedFace& sized, uint32_t id) {
    FT_Face ft = face.Face.get();
    // Light hinting fits outlines vertically only, so the unhinted advances
    // that HarfBuzz reports still match the glyphs' shapes.
    FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT;
    if (FT_IS_SCALABLE(ft)) flags |= FT_LOAD_NO_BITMAP;
    else if (FT_HAS_COLOR(ft)) flags |= FT_LOAD_COLOR;
    if (FT_Load_Glyph(ft, id, flags) != 0) return false;
    FT_GlyphSlot slot = ft->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (sized.Synthesis.Slant) FT_Outline_Transform(&slot->outline, &sized.Synthesis.Matrix);
        if (sized.Synthesis.Embolden) {
            // The strength FreeType uses for its own synthetic bold: 1/24 em.
            const FT_Pos strength = FT_MulFix(ft->units_per_EM, ft->size->metrics.y_scale) / 24;
            FT_Outline_EmboldenXY(&slot->outline, strength, strength);
        }
    }
    return slot->format == FT_GLYPH_FORMAT_OUTLINE || slot->format == FT_GLYPH_FORMAT_BITMAP;
}

namespace {

// Rasterises `outline` into the box x0 .. x1 - 1, y0 .. y1 - 1 (pixels from
// the glyph's origin, y down), which may be any part of the glyph: FreeType
// draws only what falls inside the bitmap it is given.
bool rasterise(FT_Library library, FT_Outline& outline, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
               std::vector<uint8_t>& out) {
    const int64_t width = x1 - x0;
    const int64_t rows = y1 - y0;
    if (width <= 0 || rows <= 0 || width > INT_MAX || rows > INT_MAX) return false;
    out.assign(size_t(width * rows), 0);
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.width = unsigned(width);
    bitmap.rows = unsigned(rows);
    bitmap.pitch = int(width);
    bitmap.buffer = out.data();
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    // The bitmap's bottom-left corner becomes the outline's origin.
    const FT_Pos dx = FT_Pos(-x0 * 64);
    const FT_Pos dy = FT_Pos(y1 * 64);
    FT_Outline_Translate(&outline, dx, dy);
    const bool ok = FT_Outline_Get_Bitmap(library, &outline, &bitmap) == 0;
    FT_Outline_Translate(&outline, -dx, -dy);
    return ok;
}

// Coverage 0..255 of a glyph that the face delivers as a bitmap, and for a
// colour glyph its premultiplied b, g, r, a too.
bool copyBitmap(const FT_Bitmap& bitmap, std::vector<uint8_t>& out, std::vector<uint8_t>& colour) {
    const size_t width = bitmap.width;
    const size_t rows = bitmap.rows;
    if (width == 0 || rows == 0) return false;
    out.assign(width * rows, 0);
    colour.clear();
    if (bitmap.pixel_mode == FT_PIXEL_MODE_BGRA) colour.resize(width * rows * 4);
    for (size_t y = 0; y < rows; ++y) {
        // A negative pitch means the rows are stored bottom row first.
        const size_t stored = bitmap.pitch >= 0 ? y : rows - 1 - y;
        const uint8_t* src = bitmap.buffer + ptrdiff_t(stored) * std::abs(bitmap.pitch);
        uint8_t* dst = out.data() + y * width;
        for (size_t x = 0; x < width; ++x) {
            switch (bitmap.pixel_mode) {
                case FT_PIXEL_MODE_MONO: dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 255 : 0; break;
                case FT_PIXEL_MODE_GRAY:
                    dst[x] = bitmap.num_grays > 1 ? uint8_t(src[x] * 255 / (bitmap.num_grays - 1)) : src[x];
                    break;
                case FT_PIXEL_MODE_BGRA:
                    dst[x] = src[4 * x + 3];
                    std::copy(src + 4 * x, src + 4 * x + 4, colour.data() + (y * width + x) * 4);
                    break;
                default: return false;
            }
        }
    }
    return true;
}

// The weights of source cells 0 .. from - 1 in each of the `to` target
// cells when `from` cells are stretched over `to` (a box filter: each target
// cell takes the source it covers, in proportion), as 16.16 fractions.
struct TSpanWeights {
    int64_t First;               // first source cell
    std::vector<int64_t> Weight;  // for First, First + 1, ...
};
std::vector<TSpanWeights> boxWeights(int64_t from, int64_t to) {
    std::vector<TSpanWeights> spans;
    spans.resize(size_t(to));
    for (int64_t t = 0; t < to; ++t) {
        // The target cell covers source [t * from / to, (t + 1) * from / to),
        // in units of 1 / to of a source cell.
        const int64_t a = t * from, b = (t + 1) * from;
        TSpanWeights& s = spans[size_t(t)];
        s.First = a / to;
        for (int64_t c = s.First; c * to < b && c < from; ++c) {
            const int64_t overlap = std::min(b, (c + 1) * to) - std::max(a, c * to);
            s.Weight.push_back((overlap << 16) / from);
        }
    }
    return spans;
}

// Scales a bitmap glyph's box and coverage by num / den with area
// averaging, so that a strike drawn at another height keeps its weight and
// shows no dropped or doubled rows. False when the result would be too big.
bool scaleGlyph(TGlyph& g, int64_t num, int64_t den) {
    const int64_t w = g.X1 - g.X0, h = g.Y1 - g.Y0;
    const auto scaled = [&](int64_t v) { return roundDiv(v * num, den); };
    const int64_t x0 = scaled(g.X0), y0 = scaled(g.Y0);
    const int64_t tw = std::max<int64_t>(1, scaled(g.X1) - x0), th = std::max<int64_t>(1, scaled(g.Y1) - y0);
    if (tw * th > CachedGlyphMaxPixels * 64) return false;
    const std::vector<TSpanWeights> cols = boxWeights(w, tw), rows = boxWeights(h, th);
    // One plane of `n` bytes a pixel: rows first, into 16.16 sums, then columns.
    auto scalePlane = [&](const std::vector<uint8_t>& plane, int64_t n) {
        std::vector<int64_t> vertical(size_t(w * th * n), 0);
        for (int64_t ty = 0; ty < th; ++ty) {
            const TSpanWeights& r = rows[size_t(ty)];
            for (size_t k = 0; k < r.Weight.size(); ++k) {
                const uint8_t* src = plane.data() + (r.First + int64_t(k)) * w * n;
                int64_t* dst = vertical.data() + ty * w * n;
                for (int64_t x = 0; x < w * n; ++x) dst[x] += src[x] * r.Weight[k];
            }
        }
        std::vector<uint8_t> out(size_t(tw * th * n));
        for (int64_t ty = 0; ty < th; ++ty)
            for (int64_t tx = 0; tx < tw; ++tx) {
                const TSpanWeights& c = cols[size_t(tx)];
                for (int64_t ch = 0; ch < n; ++ch) {
                    int64_t sum = 0;
                    for (size_t k = 0; k < c.Weight.size(); ++k)
                        sum += vertical[size_t((ty * w + c.First + int64_t(k)) * n + ch)] * c.Weight[k];
                    out[size_t((ty * tw + tx) * n + ch)] = uint8_t(std::min<int64_t>(255, (sum + (int64_t(1) << 31)) >> 32));
                }
            }
        return out;
    };
    g.Coverage = scalePlane(g.Coverage, 1);
    if (!g.Colour.empty()) g.Colour = scalePlane(g.Colour, 4);
    g.X0 = x0, g.Y0 = y0, g.X1 = x0 + tw, g.Y1 = y0 + th;
    return true;
}

}  // namespace

const TGlyph& TFontEngine::TImpl::glyph(TFace& face, TSizedFace& sized, uint32_t id) {
    if (const auto found = sized.Glyphs.find(id); found != sized.Glyphs.end()) return found->second;
    TGlyph g;
    if (loadGlyph(face, sized, id)) {
        FT_GlyphSlot slot = face.Face->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox box;
            FT_Outline_Get_CBox(&slot->outline, &box);
            g.X0 = floorPixels(box.xMin);
            g.X1 = ceilPixels(box.xMax);
            g.Y0 = -ceilPixels(box.yMax);
            g.Y1 = -floorPixels(box.yMin);
            g.Drawable = slot->outline.n_points > 0 && g.X1 > g.X0 && g.Y1 > g.Y0;
            if (g.Drawable && (g.X1 - g.X0) * (g.Y1 - g.Y0) <= CachedGlyphMaxPixels)
                g.Drawable = rasterise(library(), slot->outline, g.X0, g.Y0, g.X1, g.Y1, g.Coverage);
        } else {
            g.X0 = slot->bitmap_left;
            g.Y0 = -int64_t(slot->bitmap_top);
            g.X1 = g.X0 + slot->bitmap.width;
            g.Y1 = g.Y0 + slot->bitmap.rows;
            g.Drawable = copyBitmap(slot->bitmap, g.Coverage, g.Colour);
            if (g.Drawable && sized.StrikeScale.Scaled()) g.Drawable = scaleGlyph(g, sized.StrikeScale.Num, sized.StrikeScale.Den);
        }
    }
    const size_t cost = g.Coverage.size() + g.Colour.size() + GlyphEntryOverhead;
    if (GlyphBytes + cost > GlyphCacheBudget) {
        for (auto& [fileKey, loaded] : Faces)
            if (loaded)
                for (auto& [sizeKey, other] : loaded->Sizes)
                    if (other) other->Glyphs.clear();
        GlyphBytes = 0;
    }
    GlyphBytes += cost;
    return sized.Glyphs.emplace(id, std::move(g)).first->second;
}

//-----------------------------------------------------------------------------
// [SECTION] Shaping
//-----------------------------------------------------------------------------

namespace {

// Characters shown as emoji unless U+FE0E follows: the basic plane's with
// Unicode's Emoji_Presentation property, and plane 1's emoji blocks.
bool emojiByDefault(uint32_t c) {
    if (c >= 0x1F000 && c <= 0x1FAFF) return true;
    if (c < 0x231A || c > 0x2B55) return false;
    static constexpr std::pair<uint32_t, uint32_t> ranges[] = {
        {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
        {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
        {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
        {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
        {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
        {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
    };
    for (const auto& [first, last] : ranges)
        if (c >= first && c <= last) return true;
    return false;
}

// Characters that belong to the emoji (or letter) before them: the zero
// width joiner, variation selectors, the combining keycap, skin tones, tags.
bool joinsPrevious(uint32_t c) {
    return c == 0x200D || c == 0xFE0E || c == 0xFE0F || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F);
}

}  // namespace

// Shapes `utf8` and hands each glyph to `visit` in visual order; returns the
// total advance in 26.6 units.
template <typename Visit>
int64_t TFontEngine::TImpl::shape(const TRequest& request, std::string_view utf8, Visit&& visit) {
    if (!Buffer) Buffer.reset(hb_buffer_create());
    hb_buffer_t* buffer = Buffer.get();
    if (!hb_buffer_allocation_successful(buffer)) return 0;
    int64_t pen = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t end = std::min(utf8.size(), pos + ShapeChunkBytes);
        // End a piece before a continuation byte's lead, so that no valid
        // sequence is split and replaced twice.
        for (int back = 0; end < utf8.size() && back < 3 && (uint8_t(utf8[end]) & 0xC0) == 0x80; ++back) --end;
        const size_t from = pos >= ShapeContextBytes ? pos - ShapeContextBytes : 0;
        const size_t to = std::min(utf8.size(), end + ShapeContextBytes);
        const char* base = utf8.data() + from;
        hb_buffer_clear_contents(buffer);
        // Invalid bytes come out as U+FFFD; NUL bytes are characters like any other.
        hb_buffer_add_utf8(buffer, base, int(to - from), unsigned(pos - from), int(end - pos));
        // Before shaping, the buffer holds the characters and their byte offsets.
        unsigned count = 0;
        const hb_glyph_info_t* chars = hb_buffer_get_glyph_infos(buffer, &count);
        RunFaces.resize(count);
        bool ownOnly = true;
        for (unsigned i = 0; i < count; ++i) {
            const uint32_t c = chars[i].codepoint;
            const uint32_t next = i + 1 < count ? chars[i + 1].codepoint : 0;
            if (i > 0 && joinsPrevious(c)) {
                RunFaces[i] = RunFaces[i - 1];
            } else {
                const bool emoji = next == 0xFE0F || next == 0x20E3 || (emojiByDefault(c) && next != 0xFE0E);
                RunFaces[i] = faceFor(request, c, emoji);
            }
            ownOnly = ownOnly && RunFaces[i].first == request.Face;
        }
        // Shapes `buffer` with one face and places its glyphs from `pen` on.
        auto place = [&](hb_buffer_t* run, TFace* face, TSizedFace* sized) {
            hb_buffer_guess_segment_properties(run);
            hb_shape(sized->HbFont.get(), run, nullptr, 0);
            unsigned glyphs = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(run, &glyphs);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(run, nullptr);
            const auto& scale = sized->StrikeScale;
            for (unsigned i = 0; i < glyphs; ++i) {
                visit(TPlacedGlyph{info[i].codepoint, pen + scale.Apply(positions[i].x_offset),
                                   scale.Apply(positions[i].y_offset), face, sized});
                pen += scale.Apply(positions[i].x_advance);
            }
        };
        if (ownOnly) {
            place(buffer, request.Face, request.Sized);
        } else {
            // Runs of one face each, shaped with the text around them as context.
            if (!RunBuffer) RunBuffer.reset(hb_buffer_create());
            hb_buffer_t* run = RunBuffer.get();
            if (!hb_buffer_allocation_successful(run)) return pen;
            const std::vector<uint32_t> offsets = [&] {
                std::vector<uint32_t> o(count + 1, uint32_t(end - from));
                for (unsigned i = 0; i < count; ++i) o[i] = chars[i].cluster;
                return o;
            }();
            const std::vector<std::pair<TFace*, TSizedFace*>> faces = RunFaces;
            for (unsigned first = 0; first < count;) {
                unsigned last = first + 1;
                while (last < count && faces[last] == faces[first]) ++last;
                TFace* face = faces[first].first;
                TSizedFace* sized = faces[first].second;
                if (!activate(*face, *sized)) return pen;
                hb_buffer_clear_contents(run);
                hb_buffer_add_utf8(run, base, int(to - from), offsets[first], int(offsets[last] - offsets[first]));
                place(run, face, sized);
                first = last;
            }
            // The font's own size is the active one again for what follows.
            activate(*request.Face, *request.Sized);
        }
        pos = end;
    }
    return pen;
}

// As shape, but a short text keeps its glyphs until a different text or
// size comes along.
template <typename Visit>
int64_t TFontEngine::TImpl::shapeCached(const TRequest& request, std::string_view utf8, Visit&& visit) {
    if (utf8.size() > ShapeCacheMaxBytes) return shape(request, utf8, visit);
    if (ShapedFor != request.Sized || ShapedText != utf8) {
        ShapedFor = nullptr;
        ShapedGlyphs.clear();
        ShapedAdvance = shape(request, utf8, [this](const TPlacedGlyph& g) { ShapedGlyphs.push_back(g); });
        ShapedText.assign(utf8);
        ShapedFor = request.Sized;
    }
    for (const TPlacedGlyph& g : ShapedGlyphs) visit(g);
    return ShapedAdvance;
}

//-----------------------------------------------------------------------------
// [SECTION] Drawing
//-----------------------------------------------------------------------------

namespace {

// Blends a colour glyph's premultiplied b, g, r, a pixels (rows of `stride`
// pixels, the first at (left, top)) into the part `area` of the bitmap.
void blendColour(TBitmap& target, const uint8_t* bgra, int64_t stride, int64_t left, int64_t top, const TRect& area) {
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        TRGB* row = target.Row(y);
        const uint8_t* src = bgra + ((y - top) * stride + (area.Left - left)) * 4;
        for (int32_t x = area.Left; x < area.Right; ++x, src += 4) {
            const int keep = 255 - src[3];
            TRGB& p = row[x];
            auto over = [keep](uint8_t c, uint8_t under) {
                return uint8_t(std::min(255, int(c) + (int(under) * keep + 127) / 255));
            };
            p = {over(src[0], p.b), over(src[1], p.g), over(src[2], p.r)};
        }
    }
}

}  // namespace

void TFontEngine::TImpl::drawGlyph(TBitmap& target, const TRect& area, const TPlacedGlyph& placed, int64_t x,
                                   int64_t baseline, TRGB colour) {
    TFace& face = *placed.Face;
    TSizedFace& sized = *placed.Sized;
    if (!activate(face, sized)) return;
    const TGlyph& g = glyph(face, sized, placed.Id);
    if (!g.Drawable) return;
    const int64_t ox = x + roundPixels(placed.X);
    const int64_t oy = baseline - roundPixels(placed.Y);
    const TRect part = within(area, ox + g.X0, oy + g.Y0, ox + g.X1, oy + g.Y1);
    if (part.IsEmpty()) return;
    if (!g.Colour.empty()) {
        blendColour(target, g.Colour.data(), g.X1 - g.X0, ox + g.X0, oy + g.Y0, part);
        return;
    }
    if (!g.Coverage.empty()) {
        blend(target, g.Coverage.data(), g.X1 - g.X0, ox + g.X0, oy + g.Y0, part, colour);
        return;
    }
    // Too big to cache: rasterise only the visible part.
    if (!loadGlyph(face, sized, placed.Id)) return;
    FT_GlyphSlot slot = face.Face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    if (!rasterise(library(), slot->outline, part.Left - ox, part.Top - oy, part.Right - ox, part.Bottom - oy, Scratch))
        return;
    blend(target, Scratch.data(), part.Right - part.Left, part.Left, part.Top, part, colour);
}

//-----------------------------------------------------------------------------
// [SECTION] Public interface
//-----------------------------------------------------------------------------

TFontEngine& TFontEngine::Instance() {
    static TFontEngine engine;
    return engine;
}

TFontEngine::TFontEngine() : FImpl(std::make_unique<TImpl>()) {}

TFontEngine::~TFontEngine() { FImpl->WaitPrepared(); }

void TFontEngine::PrepareInBackground(std::vector<std::string> families) {
    const std::lock_guard lock(FImpl->PreparerMutex);
    if (FImpl->Preparer.joinable()) return;
    {
        const std::lock_guard engine(FImpl->Mutex);
        if (FImpl->ConfigTried) return;
    }
    TImpl* impl = FImpl.get();
    try {
        impl->Preparer = std::thread([impl, families = std::move(families)] {
            const std::lock_guard engine(impl->Mutex);
            if (!impl->Available) return;
            impl->library();
            for (const std::string& family : families) impl->resolve(family, 0);
            impl->config();
        });
        impl->Preparing.store(true, std::memory_order_release);
    } catch (const std::system_error&) {
        // No thread to be had: the first text loads it all, as without this call.
    }
}

TSize TFontEngine::TextExtent(const TFont& font, std::string_view utf8) {
    FImpl->WaitPrepared();
    const std::lock_guard lock(FImpl->Mutex);
    const std::optional<TRequest> request = FImpl->prepare(font);
    if (!request) return {0, 0};
    const int64_t advance = FImpl->shapeCached(*request, utf8, [](const TPlacedGlyph&) {});
    return {saturate(std::max<int64_t>(0, roundPixels(advance))),
            saturate(int64_t(request->Ascent) + request->Descent)};
}

void TFontEngine::DrawText(TBitmap& target, const TRect& clip, int32_t x, int32_t y, const TFont& font,
                           std::string_view utf8) {
    FImpl->WaitPrepared();
    const std::lock_guard lock(FImpl->Mutex);
    const TRect area = Intersect(clip, TRect{0, 0, target.Width(), target.Height()});
    if (area.IsEmpty()) return;
    const std::optional<TRequest> request = FImpl->prepare(font);
    if (!request) return;

    const TColor c = ColorToRGB(font.Color());
    const TRGB colour{GetBValue(c), GetGValue(c), GetRValue(c)};
    const int64_t baseline = int64_t(y) + request->Ascent;
    const int64_t advance = FImpl->shapeCached(*request, utf8, [&](const TPlacedGlyph& placed) {
        FImpl->drawGlyph(target, area, placed, x, baseline, colour);
    });

    // Lines run under the whole advance of the text, in full colour.
    const int64_t right = int64_t(x) + std::max<int64_t>(0, roundPixels(advance));
    const TSizeMetrics& m = request->Sized->Metrics;
    if (font.Style() & FontStyleBit(TFontStyle::fsUnderline)) {
        const int64_t top = text::underlineTop(m, request->Descent);
        fillBand(target, area, x, baseline + top, right, baseline + top + m.UnderlineThickness, colour);
    }
    if (font.Style() & FontStyleBit(TFontStyle::fsStrikeOut))
        fillBand(target, area, x, baseline + m.StrikeTop, right, baseline + m.StrikeTop + m.StrikeThickness, colour);
}

TRect TFontEngine::InkBounds(const TFont& font, std::string_view utf8) {
    FImpl->WaitPrepared();
    const std::lock_guard lock(FImpl->Mutex);
    const std::optional<TRequest> request = FImpl->prepare(font);
    if (!request) return {};
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    FImpl->shapeCached(*request, utf8, [&](const TPlacedGlyph& placed) {
        if (!FImpl->activate(*placed.Face, *placed.Sized)) return;
        const TGlyph& g = FImpl->glyph(*placed.Face, *placed.Sized, placed.Id);
        if (!g.Drawable) return;
        // As DrawText places it, with the cell's top at 0.
        const int64_t ox = roundPixels(placed.X);
        const int64_t oy = int64_t(request->Ascent) - roundPixels(placed.Y);
        left = any ? std::min(left, ox + g.X0) : ox + g.X0;
        top = any ? std::min(top, oy + g.Y0) : oy + g.Y0;
        right = any ? std::max(right, ox + g.X1) : ox + g.X1;
        bottom = any ? std::max(bottom, oy + g.Y1) : oy + g.Y1;
        any = true;
    });
    if (!any) return {};
    return {saturate(left), saturate(top), saturate(right), saturate(bottom)};
}

std::string TFontEngine::ResolvedFile(const TFont& font) {
    FImpl->WaitPrepared();
    const std::lock_guard lock(FImpl->Mutex);
    if (!FImpl->Available) return {};
    const TResolved& resolved = FImpl->resolve(font.Name(), font.Style());
    return resolved.Face ? resolved.Face->File : std::string();
}

void TFontEngine::SetFontsAvailable(bool available) {
    FImpl->WaitPrepared();
    const std::lock_guard lock(FImpl->Mutex);
    FImpl->Available = available;
}

}  // namespace gleam

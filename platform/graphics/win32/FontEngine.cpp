// The font engine of the Windows build, on DirectWrite. The font's name is
// resolved in the system font collection, through the system's font
// substitutes ("MS Sans Serif" among them) and GDI's font mapper where it is
// not installed; a text layout shapes the text (UTF-16 for DirectWrite) and
// falls back to the system's fonts for characters the face lacks; each
// glyph run's coverage
// comes from a glyph run analysis as an alpha texture. The numbers follow
// the rules of TextRules.h, as in the FreeType engine: the cell from the
// face's OS/2 table, advances summed in 1/64 pixels and rounded once, each
// glyph at its pen position rounded to whole pixels, the same blending.
//
// Index:
//   [SECTION] COM and strings
//   [SECTION] Faces              resolving names, design metrics, files
//   [SECTION] Shaping            the layout's glyph runs, fallback
//   [SECTION] Coverage           glyph run analysis to 8-bit planes
//   [SECTION] Public interface

#include <windows.h>

#include <dwrite_2.h>

#include <gleamgauge/platform/graphics/FontEngine.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gleamgauge/platform/graphics/Colors.h>

#include "platform/graphics/TextRules.h"

#undef DrawText

namespace gleam {

namespace {

using text::TCell;
using text::TDesignMetrics;

//-----------------------------------------------------------------------------
// [SECTION] COM and strings
//-----------------------------------------------------------------------------

// Owns one reference to a COM object.
template <class T>
class TCom {
public:
    TCom() = default;
    TCom(const TCom& other) : FPtr(other.FPtr) {
        if (FPtr) FPtr->AddRef();
    }
    TCom& operator=(const TCom& other) {
        if (other.FPtr) other.FPtr->AddRef();
        Reset();
        FPtr = other.FPtr;
        return *this;
    }
    ~TCom() { Reset(); }
    // Takes a reference of its own to `p`.
    static TCom Share(T* p) {
        TCom c;
        c.FPtr = p;
        if (p) p->AddRef();
        return c;
    }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }
    T** Out() {
        Reset();
        return &FPtr;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    void Reset() {
        if (FPtr) FPtr->Release();
        FPtr = nullptr;
    }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    T* FPtr = nullptr;
};

// Invalid bytes become U+FFFD, so any byte string measures and draws; NUL
// bytes are characters like any other.
std::wstring widen(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > size_t(INT_MAX)) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(size, 0)), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(std::max(size, 0)), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), s.data(), size, nullptr, nullptr);
    return s;
}

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s) c = wchar_t(std::towlower(c));
    return s;
}

//-----------------------------------------------------------------------------
// [SECTION] Faces
//-----------------------------------------------------------------------------

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
int16_t be16s(const uint8_t* p) { return int16_t(be16(p)); }

// One table of a face, released when done with it.
class TFontTable {
public:
    TFontTable(IDWriteFontFace* face, UINT32 tag) : FFace(face) {
        BOOL exists = FALSE;
        if (FAILED(face->TryGetFontTable(tag, &FData, &FSize, &FContext, &exists)) || !exists) FData = nullptr;
    }
    ~TFontTable() {
        if (FContext) FFace->ReleaseFontTable(FContext);
    }
    TFontTable(const TFontTable&) = delete;
    TFontTable& operator=(const TFontTable&) = delete;
    // The table's bytes, when it has at least `size` of them.
    const uint8_t* Bytes(UINT32 size) const { return FData && FSize >= size ? static_cast<const uint8_t*>(FData) : nullptr; }

private:
    IDWriteFontFace* FFace;
    const void* FData = nullptr;
    UINT32 FSize = 0;
    void* FContext = nullptr;
};

constexpr UINT32 tableTag(char a, char b, char c, char d) {
    return UINT32(uint8_t(a)) | UINT32(uint8_t(b)) << 8 | UINT32(uint8_t(c)) << 16 | UINT32(uint8_t(d)) << 24;
}

// The metrics FreeType reports for the same file, read from its tables:
// OS/2's winAscent and winDescent (hhea's ascender and descender without
// it), post's underline with its position moved to the line's centre.
TDesignMetrics designMetrics(IDWriteFontFace* face) {
    DWRITE_FONT_METRICS dm{};
    face->GetMetrics(&dm);
    TDesignMetrics m;
    m.UnitsPerEm = dm.designUnitsPerEm;
    m.Ascent = dm.ascent;
    m.Descent = dm.descent;
    m.UnderlinePosition = dm.underlinePosition;
    m.UnderlineThickness = dm.underlineThickness;
    const TFontTable os2(face, tableTag('O', 'S', '/', '2'));
    const TFontTable hhea(face, tableTag('h', 'h', 'e', 'a'));
    const TFontTable post(face, tableTag('p', 'o', 's', 't'));
    if (const uint8_t* t = os2.Bytes(78); t && be16(t + 74) + be16(t + 76) > 0) {
        m.Ascent = be16(t + 74);
        m.Descent = be16(t + 76);
        if (be16s(t + 26) > 0) m.Strike = std::pair<int64_t, int64_t>(be16s(t + 28), be16s(t + 26));
    } else if (const uint8_t* h = hhea.Bytes(8)) {
        m.Ascent = be16s(h + 4);
        m.Descent = -int64_t(be16s(h + 6));
    }
    if (const uint8_t* p = post.Bytes(12)) {
        m.UnderlineThickness = be16s(p + 10);
        m.UnderlinePosition = be16s(p + 8) - m.UnderlineThickness / 2;
    }
    return m;
}

DWRITE_FONT_WEIGHT weightOf(TFontStyles style) {
    return (style & FontStyleBit(TFontStyle::fsBold)) ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL;
}
DWRITE_FONT_STYLE slantOf(TFontStyles style) {
    return (style & FontStyleBit(TFontStyle::fsItalic)) ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
}

// The system's replacement for a family that is not installed, from
// HKLM\...\FontSubstitutes ("MS Sans Serif" -> "Microsoft Sans Serif", "MS
// Shell Dlg" -> "Tahoma" and so on); a value may end in ",charset".
std::optional<std::wstring> registrySubstitute(const std::wstring& family) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::wstring> found;
    const std::wstring wanted = lower(family);
    wchar_t name[256];
    wchar_t value[256];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = DWORD(std::size(name));
        DWORD valueBytes = DWORD(sizeof(value) - sizeof(wchar_t));
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                          &valueBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        value[valueBytes / sizeof(wchar_t)] = L'\0';
        std::wstring from(name, nameSize);
        from = from.substr(0, from.find(L','));
        if (lower(from) != wanted) continue;
        std::wstring to(value);
        found = to.substr(0, to.find(L','));
        break;
    }
    RegCloseKey(key);
    return found;
}

// The face GDI's font mapper picks for `name` (its closest installed
// match, by the system's rules), whether DirectWrite lists it or not.
std::optional<std::wstring> gdiChoice(const std::wstring& name, TFontStyles style) {
    if (name.empty() || name.size() >= LF_FACESIZE) return std::nullopt;
    LOGFONTW request{};
    request.lfHeight = TFont::DefaultHeight;
    request.lfWeight = (style & FontStyleBit(TFontStyle::fsBold)) ? FW_BOLD : FW_NORMAL;
    request.lfItalic = (style & FontStyleBit(TFontStyle::fsItalic)) ? TRUE : FALSE;
    request.lfCharSet = DEFAULT_CHARSET;
    request.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    std::copy(name.begin(), name.end(), request.lfFaceName);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return std::nullopt;
    std::optional<std::wstring> chosen;
    if (HFONT font = CreateFontIndirectW(&request)) {
        const HGDIOBJ old = SelectObject(dc, font);
        wchar_t face[LF_FACESIZE]{};
        if (GetTextFaceW(dc, LF_FACESIZE, face) > 0) chosen = std::wstring(face);
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return chosen;
}

// What a font description resolves to. Null Face: no font at all.
struct TResolved {
    std::wstring Family;  // as found in the system collection
    TCom<IDWriteFontFace> Face;
    TDesignMetrics Design;
};

//-----------------------------------------------------------------------------
// [SECTION] Shaping
//-----------------------------------------------------------------------------

// One glyph in visual order: its face, index, and origin in 1/64 pixels
// from the text's start on the baseline (Y upwards).
struct TShapedGlyph {
    IDWriteFontFace* Face = nullptr;  // held by TShaped::Faces
    float EmSize = 0;
    uint16_t Id = 0;
    int64_t X = 0;
    int64_t Y = 0;
};

struct TShaped {
    std::vector<TCom<IDWriteFontFace>> Faces;
    std::vector<TShapedGlyph> Glyphs;
    int64_t Advance = 0;  // 1/64 pixels
};

// A glyph run the layout hands over, kept until the runs are put in visual order.
struct TRun {
    TCom<IDWriteFontFace> Face;
    float EmSize = 0;
    float OriginX = 0;
    bool RightToLeft = false;
    std::vector<uint16_t> Ids;
    std::vector<float> Advances;
    std::vector<DWRITE_GLYPH_OFFSET> Offsets;
    float Width = 0;
};

// Collects a layout's glyph runs, and the characters no face drew (glyph
// 0 where a character was asked for); draws nothing itself. An exception
// (no memory) must not cross DirectWrite's frames: it is kept in Failure
// and thrown again once the layout has returned.
class TRunCollector final : public IDWriteTextRenderer {
public:
    std::vector<TRun> Runs;
    std::vector<UINT32> Missing;  // text positions, ascending per run
    std::exception_ptr Failure;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IDWritePixelSnapping) || id == __uuidof(IDWriteTextRenderer)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of the call that uses it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
        *disabled = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* transform) override {
        *transform = {1, 0, 0, 1, 0, 0};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* pixels) override {
        *pixels = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT x, FLOAT, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN* run,
                                           const DWRITE_GLYPH_RUN_DESCRIPTION* description, IUnknown*) override {
        try {
            collect(x, run, description);
            return S_OK;
        } catch (...) {
            Failure = std::current_exception();
            return E_OUTOFMEMORY;
        }
    }
    void collect(FLOAT x, const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION* description) {
        if (!run || !run->fontFace || run->glyphCount == 0) return;
        TRun r;
        r.Face = TCom<IDWriteFontFace>::Share(run->fontFace);
        r.EmSize = run->fontEmSize;
        r.OriginX = x;
        r.RightToLeft = run->bidiLevel & 1;
        r.Ids.assign(run->glyphIndices, run->glyphIndices + run->glyphCount);
        r.Advances.assign(run->glyphCount, 0.0f);
        if (run->glyphAdvances) r.Advances.assign(run->glyphAdvances, run->glyphAdvances + run->glyphCount);
        r.Offsets.assign(run->glyphCount, DWRITE_GLYPH_OFFSET{0, 0});
        if (run->glyphOffsets) r.Offsets.assign(run->glyphOffsets, run->glyphOffsets + run->glyphCount);
        for (float a : r.Advances) r.Width += a;
        if (description && description->clusterMap && description->string)
            for (UINT32 i = 0; i < description->stringLength; ++i) {
                const UINT16 g = description->clusterMap[i];
                const wchar_t c = description->string[i];
                // Low surrogates belong to the character before them.
                if (g < run->glyphCount && r.Ids[g] == 0 && !(c >= 0xDC00 && c <= 0xDFFF))
                    Missing.push_back(description->textPosition + i);
            }
        Runs.push_back(std::move(r));
    }
    HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                               IUnknown*) override {
        return S_OK;
    }
};

// Texts are laid out in pieces of at most this many UTF-16 units, so that
// no layout grows without end.
constexpr size_t LayoutChunkUnits = size_t(1) << 15;
// Font descriptions whose resolution is kept; characters whose fallback
// family is kept.
constexpr size_t ResolvedCacheMaxEntries = 256;
constexpr size_t FallbackCacheMaxEntries = 4096;
// Texts up to this length keep their shaped glyphs for the next call: a
// control measures and then draws the same text on every paint.
constexpr size_t ShapeCacheMaxBytes = 256;

int64_t to64(float v) { return int64_t(std::llround(double(v) * 64.0)); }

// The largest coverage plane made at once (64 MiB), for the drawn part of
// one run; larger ones are not drawn, and count whole for the ink's box.
constexpr size_t MaxPlanePixels = size_t(1) << 26;

//-----------------------------------------------------------------------------
// [SECTION] Coverage
//-----------------------------------------------------------------------------

// Coverage of one glyph run: an 8-bit plane over `Box` (bitmap coordinates).
struct TPlane {
    TRect Box;
    std::vector<uint8_t> Alpha;
};

}  // namespace

struct TFontEngine::TImpl {
    std::mutex Mutex;
    bool Available = true;
    bool Started = false;
    TCom<IDWriteFactory> Factory;
    TCom<IDWriteFactory2> Factory2;
    TCom<IDWriteFontCollection> Fonts;

    std::map<std::pair<std::wstring, TFontStyles>, TResolved> Resolved;
    std::unordered_map<uint32_t, std::wstring> FallbackFamily;  // empty: no face has it

    // The short-text shaping cache.
    const TResolved* ShapedFor = nullptr;
    int32_t ShapedEm = 0;
    std::string ShapedText;
    TShaped Shaped;

    bool start() {
        if (!Started) {
            Started = true;
            if (SUCCEEDED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                              reinterpret_cast<IUnknown**>(Factory.Out())))) {
                Factory->QueryInterface(__uuidof(IDWriteFactory2), Factory2.OutVoid());
                if (FAILED(Factory->GetSystemFontCollection(Fonts.Out(), FALSE))) Fonts.Reset();
            }
        }
        return Available && Factory && Fonts;
    }

    bool hasFamily(const std::wstring& family, UINT32& index) {
        BOOL exists = FALSE;
        return !family.empty() && SUCCEEDED(Fonts->FindFamilyName(family.c_str(), &index, &exists)) && exists;
    }

    // The family `name` stands for: itself; its substitute in the registry;
    // for the dialog faces of old Windows, the TrueType faces that replaced
    // them; else the face GDI's font mapper picks for the name, when
    // DirectWrite has it; else the message font, Tahoma, or the first family.
    std::optional<std::wstring> familyFor(std::wstring name, TFontStyles style) {
        UINT32 index = 0;
        // A name ends at its first NUL, as fontconfig reads it.
        name = name.substr(0, name.find(L'\0'));
        for (int depth = 0; depth < 3; ++depth) {
            if (hasFamily(name, index)) return name;
            const std::optional<std::wstring> substitute = registrySubstitute(name);
            if (!substitute) break;
            name = *substitute;
        }
        const std::wstring key = lower(name);
        // MS Sans Serif, a bitmap face DirectWrite cannot draw, was replaced
        // by Microsoft Sans Serif; where that is missing the dialog face
        // (MS Shell Dlg, Tahoma since Windows 2000) stands in for it.
        if (key == L"ms sans serif" || key == L"ms shell dlg") {
            if (hasFamily(L"Microsoft Sans Serif", index)) return std::wstring(L"Microsoft Sans Serif");
            if (const std::optional<std::wstring> dialog = registrySubstitute(L"MS Shell Dlg");
                dialog && hasFamily(*dialog, index))
                return dialog;
        }
        if ((key == L"ms sans serif" || key == L"ms shell dlg" || key == L"ms shell dlg 2") &&
            hasFamily(L"Tahoma", index))
            return std::wstring(L"Tahoma");
        if (const std::optional<std::wstring> mapped = gdiChoice(name, style); mapped && hasFamily(*mapped, index))
            return mapped;
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof(metrics);
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) &&
            hasFamily(metrics.lfMessageFont.lfFaceName, index))
            return std::wstring(metrics.lfMessageFont.lfFaceName);
        if (hasFamily(L"Tahoma", index)) return std::wstring(L"Tahoma");
        TCom<IDWriteFontFamily> family;
        TCom<IDWriteLocalizedStrings> names;
        UINT32 length = 0;
        if (Fonts->GetFontFamilyCount() == 0 || FAILED(Fonts->GetFontFamily(0, family.Out())) ||
            FAILED(family->GetFamilyNames(names.Out())) || FAILED(names->GetStringLength(0, &length)))
            return std::nullopt;
        std::wstring first(length + 1, L'\0');
        if (FAILED(names->GetString(0, first.data(), length + 1))) return std::nullopt;
        first.resize(length);
        return first;
    }

    const TResolved* resolve(const TFont& font) {
        const TFontStyles style =
            TFontStyles(font.Style() & (FontStyleBit(TFontStyle::fsBold) | FontStyleBit(TFontStyle::fsItalic)));
        const auto key = std::pair(widen(font.Name()), style);
        if (const auto found = Resolved.find(key); found != Resolved.end())
            return found->second.Face ? &found->second : nullptr;
        // Names may come from anywhere: forget them all rather than grow without end.
        if (Resolved.size() >= ResolvedCacheMaxEntries) {
            ShapedFor = nullptr;
            Resolved.clear();
        }
        TResolved& r = Resolved[key];
        UINT32 index = 0;
        TCom<IDWriteFontFamily> family;
        TCom<IDWriteFont> match;
        if (const std::optional<std::wstring> name = familyFor(key.first, style);
            name && hasFamily(*name, index) && SUCCEEDED(Fonts->GetFontFamily(index, family.Out())) &&
            SUCCEEDED(family->GetFirstMatchingFont(weightOf(style), DWRITE_FONT_STRETCH_NORMAL, slantOf(style),
                                                   match.Out())) &&
            SUCCEEDED(match->CreateFontFace(r.Face.Out()))) {
            r.Family = *name;
            r.Design = designMetrics(r.Face.Get());
            if (r.Design.UnitsPerEm <= 0 || r.Design.Ascent + r.Design.Descent <= 0) r.Face.Reset();
        }
        return r.Face ? &r : nullptr;
    }

    // A family of the system collection that has character `c`, for what
    // the layout's own fallback left undrawn; empty when none has it.
    const std::wstring& fallbackFor(uint32_t c, TFontStyles style) {
        if (const auto found = FallbackFamily.find(c); found != FallbackFamily.end()) return found->second;
        if (FallbackFamily.size() >= FallbackCacheMaxEntries) FallbackFamily.clear();
        std::wstring& slot = FallbackFamily[c];
        for (UINT32 i = 0; i < Fonts->GetFontFamilyCount() && slot.empty(); ++i) {
            TCom<IDWriteFontFamily> family;
            TCom<IDWriteFont> font;
            TCom<IDWriteLocalizedStrings> names;
            BOOL has = FALSE;
            UINT32 length = 0;
            if (FAILED(Fonts->GetFontFamily(i, family.Out())) ||
                FAILED(family->GetFirstMatchingFont(weightOf(style), DWRITE_FONT_STRETCH_NORMAL, slantOf(style),
                                                    font.Out())) ||
                FAILED(font->HasCharacter(c, &has)) || !has || FAILED(family->GetFamilyNames(names.Out())) ||
                FAILED(names->GetStringLength(0, &length)))
                continue;
            std::wstring name(length + 1, L'\0');
            if (SUCCEEDED(names->GetString(0, name.data(), length + 1))) slot.assign(name.c_str());
        }
        return slot;
    }

    // The glyph runs of one piece of text, in the order the layout draws them.
    bool layOut(const TResolved& resolved, TFontStyles style, float em, const wchar_t* text, UINT32 length,
                TRunCollector& runs) {
        TCom<IDWriteTextFormat> format;
        TCom<IDWriteTextLayout> layout;
        if (FAILED(Factory->CreateTextFormat(resolved.Family.c_str(), Fonts.Get(), weightOf(style), slantOf(style),
                                             DWRITE_FONT_STRETCH_NORMAL, em, L"en-us", format.Out())) ||
            FAILED(format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP)) ||
            FAILED(Factory->CreateTextLayout(text, length, format.Get(), 1e7f, 1e7f, layout.Out())))
            return false;
        const HRESULT drawn = layout->Draw(nullptr, &runs, 0, 0);
        if (runs.Failure) std::rethrow_exception(runs.Failure);
        if (FAILED(drawn)) return false;
        if (runs.Missing.empty()) return true;
        // Characters the layout's fallback could not place: the first family
        // that has each, as the FreeType engine's fallback list does.
        bool changed = false;
        for (const UINT32 at : runs.Missing) {
            uint32_t c = text[at];
            UINT32 units = 1;
            if (c >= 0xD800 && c <= 0xDBFF && at + 1 < length && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[at + 1]) - 0xDC00);
                units = 2;
            }
            // Control characters keep the face's own missing glyph, as no
            // fontconfig face lists them.
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
            const std::wstring& family = fallbackFor(c, style);
            if (family.empty() || family == resolved.Family) continue;
            changed |= SUCCEEDED(layout->SetFontFamilyName(family.c_str(), DWRITE_TEXT_RANGE{at, units}));
        }
        if (!changed) return true;
        runs.Runs.clear();
        runs.Missing.clear();
        const HRESULT again = layout->Draw(nullptr, &runs, 0, 0);
        if (runs.Failure) std::rethrow_exception(runs.Failure);
        return SUCCEEDED(again);
    }

    // Shapes `utf8` into glyphs in visual order from the text's start.
    TShaped shape(const TResolved& resolved, TFontStyles style, int32_t em, std::string_view utf8) {
        TShaped shaped;
        const std::wstring wide = widen(utf8);
        for (size_t pos = 0; pos < wide.size();) {
            size_t end = std::min(wide.size(), pos + LayoutChunkUnits);
            // No surrogate pair is cut in two.
            if (end < wide.size() && wide[end] >= 0xDC00 && wide[end] <= 0xDFFF) --end;
            TRunCollector runs;
            if (!layOut(resolved, style, float(em), wide.data() + pos, UINT32(end - pos), runs)) break;
            // One line: the runs' left edges put them in visual order.
            std::vector<TRun*> order;
            for (TRun& r : runs.Runs) order.push_back(&r);
            std::stable_sort(order.begin(), order.end(), [](const TRun* a, const TRun* b) {
                return (a->RightToLeft ? a->OriginX - a->Width : a->OriginX) <
                       (b->RightToLeft ? b->OriginX - b->Width : b->OriginX);
            });
            for (TRun* r : order) {
                shaped.Faces.push_back(r->Face);
                const size_t n = r->Ids.size();
                for (size_t k = 0; k < n; ++k) {
                    // A right-to-left run lists its glyphs from the right, each
                    // one's offset pointing leftwards.
                    const size_t i = r->RightToLeft ? n - 1 - k : k;
                    const float dx = r->RightToLeft ? -r->Offsets[i].advanceOffset : r->Offsets[i].advanceOffset;
                    shaped.Glyphs.push_back(TShapedGlyph{r->Face.Get(), r->EmSize, r->Ids[i], shaped.Advance + to64(dx),
                                                         to64(r->Offsets[i].ascenderOffset)});
                    shaped.Advance += to64(r->Advances[i]);
                }
            }
            pos = end;
        }
        return shaped;
    }

    const TShaped& shapeCached(const TResolved& resolved, TFontStyles style, int32_t em, std::string_view utf8) {
        if (ShapedFor != &resolved || ShapedEm != em || ShapedText != utf8) {
            ShapedFor = nullptr;
            Shaped = shape(resolved, style, em, utf8);
            if (utf8.size() > ShapeCacheMaxBytes) {
                ShapedText.clear();
                return Shaped;
            }
            ShapedText.assign(utf8);
            ShapedEm = em;
            ShapedFor = &resolved;
        }
        return Shaped;
    }

    // The coverage planes of the glyphs with the text's start at x on the
    // baseline y, cut to `limit` when one is given: one glyph run analysis
    // per run of one face, each glyph at its own origin rounded to whole
    // pixels.
    std::vector<TPlane> planes(const TShaped& shaped, int64_t x, int64_t baseline, const TRect* limit) {
        std::vector<TPlane> out;
        std::vector<uint16_t> ids;
        std::vector<float> advances;
        std::vector<DWRITE_GLYPH_OFFSET> offsets;
        for (size_t first = 0; first < shaped.Glyphs.size();) {
            size_t last = first + 1;
            while (last < shaped.Glyphs.size() && shaped.Glyphs[last].Face == shaped.Glyphs[first].Face &&
                   shaped.Glyphs[last].EmSize == shaped.Glyphs[first].EmSize)
                ++last;
            const int64_t originX = x + text::roundPixels(shaped.Glyphs[first].X);
            ids.clear();
            offsets.clear();
            for (size_t i = first; i < last; ++i) {
                const TShapedGlyph& g = shaped.Glyphs[i];
                ids.push_back(g.Id);
                offsets.push_back(DWRITE_GLYPH_OFFSET{float(x + text::roundPixels(g.X) - originX),
                                                      float(text::roundPixels(g.Y))});
            }
            advances.assign(ids.size(), 0.0f);
            DWRITE_GLYPH_RUN run{};
            run.fontFace = shaped.Glyphs[first].Face;
            run.fontEmSize = shaped.Glyphs[first].EmSize;
            run.glyphCount = UINT32(ids.size());
            run.glyphIndices = ids.data();
            run.glyphAdvances = advances.data();
            run.glyphOffsets = offsets.data();
            if (std::optional<TPlane> plane = coverage(run, float(originX), float(baseline), limit))
                out.push_back(std::move(*plane));
            first = last;
        }
        return out;
    }

    // One run's coverage as grey levels, only inside `limit` when one is
    // given (a huge font drawn through a small clip needs no huge plane).
    // Windows gives them as a 1x1 texture for greyscale antialiasing; where
    // only ClearType's three samples a pixel are to be had (older systems),
    // their mean.
    std::optional<TPlane> coverage(const DWRITE_GLYPH_RUN& run, float x, float y, const TRect* limit) {
        TCom<IDWriteGlyphRunAnalysis> analysis;
        HRESULT result = E_FAIL;
        if (Factory2)
            result = Factory2->CreateGlyphRunAnalysis(&run, nullptr, DWRITE_RENDERING_MODE_NATURAL,
                                                      DWRITE_MEASURING_MODE_NATURAL, DWRITE_GRID_FIT_MODE_DEFAULT,
                                                      DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE, x, y, analysis.Out());
        if (FAILED(result))
            result = Factory->CreateGlyphRunAnalysis(&run, 1.0f, nullptr, DWRITE_RENDERING_MODE_NATURAL,
                                                     DWRITE_MEASURING_MODE_NATURAL, x, y, analysis.Out());
        if (FAILED(result)) return std::nullopt;
        RECT bounds{};
        DWRITE_TEXTURE_TYPE texture = DWRITE_TEXTURE_ALIASED_1x1;
        auto nonEmpty = [&](DWRITE_TEXTURE_TYPE type) {
            return SUCCEEDED(analysis->GetAlphaTextureBounds(type, &bounds)) && bounds.right > bounds.left &&
                   bounds.bottom > bounds.top;
        };
        if (!nonEmpty(texture)) {
            texture = DWRITE_TEXTURE_CLEARTYPE_3x1;
            if (!nonEmpty(texture)) return std::nullopt;  // spaces
        }
        if (limit) {
            const TRect part = Intersect(TRect{bounds.left, bounds.top, bounds.right, bounds.bottom}, *limit);
            if (part.IsEmpty()) return std::nullopt;
            bounds = {part.Left, part.Top, part.Right, part.Bottom};
        }
        const size_t width = size_t(bounds.right - bounds.left);
        const size_t height = size_t(bounds.bottom - bounds.top);
        const size_t samples = texture == DWRITE_TEXTURE_CLEARTYPE_3x1 ? 3 : 1;
        TPlane plane;
        plane.Box = {bounds.left, bounds.top, bounds.right, bounds.bottom};
        // Too big to make: only its box is known.
        if (width * height > MaxPlanePixels) return plane;
        std::vector<uint8_t> data(width * height * samples);
        if (FAILED(analysis->CreateAlphaTexture(texture, &bounds, data.data(), UINT32(data.size()))))
            return std::nullopt;
        if (samples == 1) {
            plane.Alpha = std::move(data);
        } else {
            plane.Alpha.resize(width * height);
            for (size_t i = 0; i < plane.Alpha.size(); ++i)
                plane.Alpha[i] = uint8_t((data[i * 3] + data[i * 3 + 1] + data[i * 3 + 2] + 1) / 3);
        }
        return plane;
    }

    struct TRequest {
        const TResolved* Resolved = nullptr;
        TCell Cell;
    };
    std::optional<TRequest> prepare(const TFont& font) {
        if (!start()) return std::nullopt;
        const TResolved* resolved = resolve(font);
        if (!resolved) return std::nullopt;
        return TRequest{resolved, text::cellOf(resolved->Design, font.Height())};
    }
};

//-----------------------------------------------------------------------------
// [SECTION] Public interface
//-----------------------------------------------------------------------------

TFontEngine& TFontEngine::Instance() {
    static TFontEngine engine;
    return engine;
}

TFontEngine::TFontEngine() : FImpl(std::make_unique<TImpl>()) {}
TFontEngine::~TFontEngine() = default;

TSize TFontEngine::TextExtent(const TFont& font, std::string_view utf8) {
    const std::lock_guard lock(FImpl->Mutex);
    const std::optional<TImpl::TRequest> request = FImpl->prepare(font);
    if (!request) return {0, 0};
    const TShaped& shaped = FImpl->shapeCached(*request->Resolved, font.Style(), request->Cell.Em, utf8);
    return {text::saturate(std::max<int64_t>(0, text::roundPixels(shaped.Advance))),
            text::saturate(int64_t(request->Cell.Ascent) + request->Cell.Descent)};
}

void TFontEngine::DrawText(TBitmap& target, const TRect& clip, int32_t x, int32_t y, const TFont& font,
                           std::string_view utf8) {
    const std::lock_guard lock(FImpl->Mutex);
    const TRect area = Intersect(clip, TRect{0, 0, target.Width(), target.Height()});
    if (area.IsEmpty()) return;
    const std::optional<TImpl::TRequest> request = FImpl->prepare(font);
    if (!request) return;
    const TColor c = ColorToRGB(font.Color());
    const TRGB colour{GetBValue(c), GetGValue(c), GetRValue(c)};
    const TShaped& shaped = FImpl->shapeCached(*request->Resolved, font.Style(), request->Cell.Em, utf8);
    for (const TPlane& plane : FImpl->planes(shaped, x, int64_t(y) + request->Cell.Ascent, &area)) {
        const TRect part = Intersect(plane.Box, area);
        if (part.IsEmpty() || plane.Alpha.empty()) continue;
        text::blend(target, plane.Alpha.data(), plane.Box.Width(), plane.Box.Left, plane.Box.Top, part, colour);
    }
    text::drawLines(target, area, font, request->Cell, x, y, text::roundPixels(shaped.Advance), colour);
}

TRect TFontEngine::InkBounds(const TFont& font, std::string_view utf8) {
    const std::lock_guard lock(FImpl->Mutex);
    const std::optional<TImpl::TRequest> request = FImpl->prepare(font);
    if (!request) return {};
    const TShaped& shaped = FImpl->shapeCached(*request->Resolved, font.Style(), request->Cell.Em, utf8);
    TRect ink;
    for (const TPlane& plane : FImpl->planes(shaped, 0, request->Cell.Ascent, nullptr)) {
        if (plane.Alpha.empty()) {
            ink = ink.IsEmpty() ? plane.Box : Union(ink, plane.Box);
            continue;
        }
        // Only the rows and columns with coverage count.
        const int64_t w = plane.Box.Width();
        for (int32_t row = 0; row < plane.Box.Height(); ++row)
            for (int32_t column = 0; column < int32_t(w); ++column) {
                if (plane.Alpha[size_t(row * w + column)] == 0) continue;
                const TRect pixel{plane.Box.Left + column, plane.Box.Top + row, plane.Box.Left + column + 1,
                                  plane.Box.Top + row + 1};
                ink = ink.IsEmpty() ? pixel
                                    : TRect{std::min(ink.Left, pixel.Left), std::min(ink.Top, pixel.Top),
                                            std::max(ink.Right, pixel.Right), std::max(ink.Bottom, pixel.Bottom)};
            }
    }
    return ink;
}

std::string TFontEngine::ResolvedFile(const TFont& font) {
    const std::lock_guard lock(FImpl->Mutex);
    if (!FImpl->start()) return {};
    const TResolved* resolved = FImpl->resolve(font);
    if (!resolved) return {};
    UINT32 count = 0;
    if (FAILED(resolved->Face->GetFiles(&count, nullptr)) || count == 0) return {};
    std::vector<IDWriteFontFile*> files(count, nullptr);
    if (FAILED(resolved->Face->GetFiles(&count, files.data()))) return {};
    std::vector<TCom<IDWriteFontFile>> owned;
    for (IDWriteFontFile* f : files) {
        TCom<IDWriteFontFile> held;
        *held.Out() = f;
        owned.push_back(held);
    }
    TCom<IDWriteFontFileLoader> loader;
    TCom<IDWriteLocalFontFileLoader> local;
    const void* key = nullptr;
    UINT32 keySize = 0;
    UINT32 length = 0;
    if (!owned[0] || FAILED(owned[0]->GetLoader(loader.Out())) ||
        FAILED(loader->QueryInterface(__uuidof(IDWriteLocalFontFileLoader), local.OutVoid())) ||
        FAILED(owned[0]->GetReferenceKey(&key, &keySize)) ||
        FAILED(local->GetFilePathLengthFromKey(key, keySize, &length)))
        return {};
    std::wstring path(length + 1, L'\0');
    if (FAILED(local->GetFilePathFromKey(key, keySize, path.data(), length + 1))) return {};
    path.resize(length);
    return narrow(path);
}

// DirectWrite loads the system's font list on first use, in well under the
// time a window takes to appear: nothing to prepare ahead.
void TFontEngine::PrepareInBackground(std::vector<std::string>) {}

void TFontEngine::SetFontsAvailable(bool available) {
    const std::lock_guard lock(FImpl->Mutex);
    FImpl->Available = available;
}

}  // namespace gleam

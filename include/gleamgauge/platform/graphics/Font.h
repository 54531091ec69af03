#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <functional>
#include <string>

#include <gleamgauge/platform/graphics/Colors.h>

namespace gleam {

enum class TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;  // a set of TFontStyle bits
constexpr TFontStyles FontStyleBit(TFontStyle s) { return TFontStyles(s); }

// <windows.h> defines both names as macros of the same values: ours are
// declared with the macros set aside, and either spelling reaches them.
#pragma push_macro("ANSI_CHARSET")
#pragma push_macro("DEFAULT_CHARSET")
#undef ANSI_CHARSET
#undef DEFAULT_CHARSET
using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;

// A font description. Height follows the usual sign rule: a negative height
// is the character height in pixels (the em size, without internal leading),
// a positive one the height of the whole text cell. Every change calls
// OnChange, which is how a control learns that its font changed.
class TFont {
public:
    // The platform's default font: "Tahoma", height -11, window-text colour.
    static constexpr const char* DefaultName = "Tahoma";
    static constexpr int32_t DefaultHeight = -11;

    TFont();
    TFont(const TFont& other);
    // Copies the description, not OnChange; notifies once, and only when the
    // description differs.
    TFont& operator=(const TFont& other);

    const std::string& Name() const { return FName; }
    void SetName(const std::string& name);
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t height);
    // Size in points at 96 pixels per inch: Height = -Size * 96 / 72, rounded
    // half away from zero (8 points are height -11, and back).
    int32_t Size() const;
    void SetSize(int32_t points);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset charset);

    void Assign(const TFont& other) { *this = other; }
    bool SameDescription(const TFont& other) const;

    std::function<void()> OnChange;
    // Called before a change is stored; an exception from it leaves the
    // font unchanged.
    std::function<void()> OnChanging;

private:
    void Changing();
    void Changed();

    std::string FName = DefaultName;
    int32_t FHeight = DefaultHeight;
    TColor FColor = clWindowText;
    TFontStyles FStyle = 0;
    TFontCharset FCharset = DEFAULT_CHARSET;
};

}  // namespace gleam

#pragma pop_macro("DEFAULT_CHARSET")
#pragma pop_macro("ANSI_CHARSET")

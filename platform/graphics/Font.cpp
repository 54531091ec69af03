#include <gleamgauge/platform/graphics/Font.h>

#include <gleamgauge/platform/graphics/Types.h>

namespace gleam {

namespace {

// Pixels per inch that sizes in points refer to.
constexpr int32_t PixelsPerInch = 96;
constexpr int32_t PointsPerInch = 72;

}  // namespace

TFont::TFont() = default;

TFont::TFont(const TFont& other)
    : FName(other.FName),
      FHeight(other.FHeight),
      FColor(other.FColor),
      FStyle(other.FStyle),
      FCharset(other.FCharset) {}

// Notifies only when the description changes, so that assigning an equal font
// costs no repaint.
TFont& TFont::operator=(const TFont& other) {
    if (this == &other || SameDescription(other)) return *this;
    Changing();
    FName = other.FName;
    FHeight = other.FHeight;
    FColor = other.FColor;
    FStyle = other.FStyle;
    FCharset = other.FCharset;
    Changed();
    return *this;
}

void TFont::SetName(const std::string& name) {
    if (name == FName) return;
    Changing();
    FName = name;
    Changed();
}

void TFont::SetHeight(int32_t height) {
    if (height == FHeight) return;
    Changing();
    FHeight = height;
    Changed();
}

// Size = -Height * 72 / 96 and Height = -Size * 96 / 72, each rounded half
// away from zero: height -11 is 8 points, and 8 points are height -11. A
// positive height (a cell height) gives a negative size and back.
int32_t TFont::Size() const { return -MulDiv(FHeight, PointsPerInch, PixelsPerInch); }

void TFont::SetSize(int32_t points) { SetHeight(-MulDiv(points, PixelsPerInch, PointsPerInch)); }

void TFont::SetColor(TColor color) {
    if (color == FColor) return;
    Changing();
    FColor = color;
    Changed();
}

void TFont::SetStyle(TFontStyles style) {
    if (style == FStyle) return;
    Changing();
    FStyle = style;
    Changed();
}

void TFont::SetCharset(TFontCharset charset) {
    if (charset == FCharset) return;
    Changing();
    FCharset = charset;
    Changed();
}

bool TFont::SameDescription(const TFont& other) const {
    return FName == other.FName && FHeight == other.FHeight && FColor == other.FColor && FStyle == other.FStyle &&
           FCharset == other.FCharset;
}

void TFont::Changing() {
    if (OnChanging) OnChanging();
}

void TFont::Changed() {
    if (OnChange) OnChange();
}

}  // namespace gleam

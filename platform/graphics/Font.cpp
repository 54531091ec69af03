#include <gleamgauge/platform/graphics/Font.h>

#include <algorithm>
#include <limits>

namespace gleam {

namespace {

// Pixels per inch that sizes in points refer to.
constexpr int64_t PixelsPerInch = 96;
constexpr int64_t PointsPerInch = 72;

// a * b / c rounded to the nearest integer, halves away from zero, computed
// without intermediate overflow (the usual integer scaling of font metrics).
// The result is held within +-INT32_MAX, so that callers may negate it.
int32_t mulDiv(int32_t a, int64_t b, int64_t c) {
    const int64_t product = int64_t(a) * b;
    const int64_t half = c / 2;
    const int64_t quotient = product >= 0 ? (product + half) / c : (product - half) / c;
    constexpr int64_t limit = std::numeric_limits<int32_t>::max();
    return int32_t(std::clamp(quotient, -limit, limit));
}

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
    FName = name;
    Changed();
}

void TFont::SetHeight(int32_t height) {
    if (height == FHeight) return;
    FHeight = height;
    Changed();
}

// Size = -Height * 72 / 96 and Height = -Size * 96 / 72, each rounded half
// away from zero: height -11 is 8 points, and 8 points are height -11. A
// positive height (a cell height) gives a negative size and back.
int32_t TFont::Size() const { return -mulDiv(FHeight, PointsPerInch, PixelsPerInch); }

void TFont::SetSize(int32_t points) { SetHeight(-mulDiv(points, PixelsPerInch, PointsPerInch)); }

void TFont::SetColor(TColor color) {
    if (color == FColor) return;
    FColor = color;
    Changed();
}

void TFont::SetStyle(TFontStyles style) {
    if (style == FStyle) return;
    FStyle = style;
    Changed();
}

void TFont::SetCharset(TFontCharset charset) {
    if (charset == FCharset) return;
    FCharset = charset;
    Changed();
}

bool TFont::SameDescription(const TFont& other) const {
    return FName == other.FName && FHeight == other.FHeight && FColor == other.FColor && FStyle == other.FStyle &&
           FCharset == other.FCharset;
}

void TFont::Changed() {
    if (OnChange) OnChange();
}

}  // namespace gleam

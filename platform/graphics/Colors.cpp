/*
 * Resolves colour values to plain RGB through a replaceable table of system colours, blends them,
 * and translates them to and from names. A negative value is a reference into the table, looked up
 * at the moment of use, so a changed entry shows in the next ColorToRGB or MixColors call without
 * touching the stored colours. Names work on the unresolved values and never read that table: both
 * directions search one fixed list, so a system colour keeps its identity when it is turned into
 * text and back.
 */
#include <gleamgauge/platform/graphics/Colors.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>

namespace gleam {

namespace {

// The built-in light theme: neutral light greys for surfaces, black text and a
// clear blue for selection. Index 25 has no name and stays black.
//
//   index  name                       value (r, g, b)
//    0     clScrollBar                205, 205, 205
//    1     clBackground                30,  90, 150
//    2     clActiveCaption             60, 120, 200
//    3     clInactiveCaption          190, 200, 215
//    4     clMenu                     248, 248, 248
//    5     clWindow                   255, 255, 255
//    6     clWindowFrame              100, 100, 100
//    7     clMenuText                   0,   0,   0
//    8     clWindowText                 0,   0,   0
//    9     clCaptionText              255, 255, 255
//   10     clActiveBorder             180, 180, 180
//   11     clInactiveBorder           220, 220, 220
//   12     clAppWorkSpace             170, 170, 170
//   13     clHighlight                  0, 110, 215
//   14     clHighlightText            255, 255, 255
//   15     clBtnFace                  240, 240, 240
//   16     clBtnShadow                160, 160, 160
//   17     clGrayText                 130, 130, 130
//   18     clBtnText                    0,   0,   0
//   19     clInactiveCaptionText       70,  70,  70
//   20     clBtnHighlight             255, 255, 255
//   21     cl3DDkShadow               105, 105, 105
//   22     cl3DLight                  227, 227, 227
//   23     clInfoText                   0,   0,   0
//   24     clInfoBk                   255, 255, 225
//   25     (none)                       0,   0,   0
//   26     clHotLight                   0, 100, 200
//   27     clGradientActiveCaption    150, 190, 235
//   28     clGradientInactiveCaption  215, 225, 240
//   29     clMenuHighlight              0, 110, 215
//   30     clMenuBar                  248, 248, 248
constexpr std::array<TColor, SystemColorCount> LightTheme = {
    RGB(205, 205, 205), RGB(30, 90, 150),   RGB(60, 120, 200),  RGB(190, 200, 215), RGB(248, 248, 248),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(180, 180, 180), RGB(220, 220, 220), RGB(170, 170, 170), RGB(0, 110, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(130, 130, 130), RGB(0, 0, 0),       RGB(70, 70, 70),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(0, 0, 0),       RGB(0, 100, 200),   RGB(150, 190, 235), RGB(215, 225, 240), RGB(0, 110, 215),
    RGB(248, 248, 248),
};

// The current table. Like everything else that paints, it belongs to the GUI
// thread, so it needs no lock.
std::array<TColor, SystemColorCount> systemColors = LightTheme;

// One row of the name list, read forwards by ColorFromName and backwards by ColorToString. Name
// points at a string literal, so it stays valid for the whole run.
struct TNamedColor {
    const char* Name;
    TColor Value;
};

// Order matters where two names share a value: ColorToString returns the earlier one, while
// ColorFromName accepts both.
constexpr TNamedColor NamedColors[] = {
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuBar", clMenuBar},
};

// Folds A to Z only and ignores the locale; bytes outside that range, such as those of UTF-8
// sequences, pass through unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameText(std::string_view a, std::string_view b) {
    // The sizes must be compared first: std::equal takes no end for `b` and would read past it if
    // `b` were shorter.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

// `percent` is the share of `color`: 100 gives `color`, 0 gives `base`. It has to stay within 0 ..
// 100, since a channel outside 0 .. 255 wraps when narrowed to a byte.
TColor MixColors(TColor color, TColor base, int percent) {
    const TColor c = ColorToRGB(color);
    const TColor b = ColorToRGB(base);
    // The division truncates towards zero, so a fraction falls on the side of `to`: at 50 percent,
    // from 255 to 0 gives 127, but from 0 to 255 gives 255 - 127 = 128.
    auto channel = [percent](int from, int to) { return uint8_t(to + (from - to) * percent / 100); };
    return RGB(channel(GetRValue(c), GetRValue(b)), channel(GetGValue(c), GetGValue(b)),
               channel(GetBValue(c), GetBValue(b)));
}

TColor ColorToRGB(TColor color) {
    // Explicit colours have the sign bit clear and are returned with all their bits as they are.
    if (color >= 0) return color;
    // Only the low byte selects the entry; an index past the table falls back to black.
    const int index = color & 0xFF;
    return index < SystemColorCount ? systemColors[size_t(index)] : clBlack;
}

// `rgb` should be an explicit colour: ColorToRGB looks up once and does not resolve what it finds,
// so a system colour stored here would come back still negative.
void SetSystemColor(uint8_t index, TColor rgb) {
    // The table has no entries past SystemColorCount; writing there is a programmer error.
    assert(index < SystemColorCount);
    // Where NDEBUG removes the assertion, this test makes a bad index a no-op.
    if (index < SystemColorCount) systemColors[index] = rgb;
}

void ResetSystemColors() { systemColors = LightTheme; }

// Matches the whole name, prefix included and ignoring ASCII case: "clbtnface" is found, "BtnFace"
// is not. The "$" form that ColorToString can produce is not parsed and yields nullopt.
std::optional<TColor> ColorFromName(std::string_view name) {
    for (const TNamedColor& named : NamedColors)
        if (sameText(named.Name, name)) return named.Value;
    return std::nullopt;
}

std::string ColorToString(TColor color) {
    // Values are compared unresolved, so RGB(240, 240, 240) is not reported as clBtnFace even
    // while that entry holds the same grey.
    for (const TNamedColor& named : NamedColors)
        if (named.Value == color) return named.Name;
    char text[16];
    // The cast prints a negative colour as its 32-bit pattern, -1 as $FFFFFFFF; nine characters
    // and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "$%08X", unsigned(uint32_t(color)));
    return text;
}

}  // namespace gleam

#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gleam {

// A colour. Non-negative values are direct colours laid out 0x00BBGGRR (red in
// the low byte). Negative values name a system colour whose index is the low
// byte; ColorToRGB resolves them through the current system-colour table.
using TColor = int32_t;

constexpr TColor SystemColor(uint8_t index) { return TColor(int32_t(0xFF000000u | index)); }

// Direct colours.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// Special values: "no colour" and "the default colour of whatever draws".
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours, by index into the system-colour table.
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);

// Number of entries in the system-colour table; indices past it resolve to black.
constexpr int SystemColorCount = 31;

// A direct colour for any colour: a system colour becomes the table's current
// value for index (Color AND 0xFF); every other value is returned unchanged.
TColor ColorToRGB(TColor color);

// Replaces one entry of the system-colour table (a theme change). Tests use it.
void SetSystemColor(uint8_t index, TColor rgb);
// Restores the built-in light theme.
void ResetSystemColors();

// Percent per cent (0 .. 100) of `color` over `base`, both resolved to
// direct colours, channel by channel, truncated toward `base`. For the looks
// of standard controls; the gauge has its own blend.
TColor MixColors(TColor color, TColor base, int percent);

// The names are in parentheses so that <windows.h>'s macros of the same names,
// when included first, leave the declarations alone.
constexpr uint8_t (GetRValue)(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t (GetGValue)(TColor c) { return uint8_t((c >> 8) & 0xFF); }
constexpr uint8_t (GetBValue)(TColor c) { return uint8_t((c >> 16) & 0xFF); }
constexpr TColor (RGB)(uint8_t r, uint8_t g, uint8_t b) { return TColor(r | (g << 8) | (b << 16)); }

// "clLime" -> clLime; names are matched without regard to case. Empty when unknown.
std::optional<TColor> ColorFromName(std::string_view name);
// clLime -> "clLime"; a colour without a name becomes "$00BBGGRR".
std::string ColorToString(TColor color);

}  // namespace gleam

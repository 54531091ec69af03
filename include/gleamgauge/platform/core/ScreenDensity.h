#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace gleam {

// The density forms are designed at unless they say otherwise, and the one
// sizes in points refer to.
constexpr int32_t DefaultPixelsPerInch = 96;
// Densities outside this range (a quarter to ten times the default) are
// taken for mistakes and ignored.
constexpr int32_t MinPixelsPerInch = 24;
constexpr int32_t MaxPixelsPerInch = 960;

// Densities as users write them: pixels per inch ("192", "144.5") and a
// scale factor ("2", "1.25": 96 x factor). Nothing for anything else or a
// result out of range.
std::optional<int32_t> ParsePixelsPerInch(std::string_view text);
std::optional<int32_t> ParseScaleFactor(std::string_view text);

// The user's override, for desktops that state no density: GLEAMGAUGE_DPI
// (pixels per inch) or else GLEAMGAUGE_SCALE (a factor). An unusable value
// counts as unset.
std::optional<int32_t> PixelsPerInchFromEnvironment();

// The density of the screen that forms are shown on: the override, else what
// the application's backend reports, else 96.
int32_t DesktopPixelsPerInch();

}  // namespace gleam

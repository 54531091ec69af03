#pragma once

#include <cstdint>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>

namespace gleam {

// The sizes desktops ask for (the hicolor theme's), and the ones the window
// itself carries for title bars, task bars and window switchers.
inline constexpr int32_t AppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
// Windows picks its small and big icons' sides by the window's density
// itself (80 and 160 at 480 dpi).
#ifdef _WIN32
inline constexpr int32_t WindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
#else
inline constexpr int32_t WindowIconSizes[] = {16, 24, 32, 48, 64, 128};
#endif
// The sizes in the Windows program file's icon (demo/gleamgauge-demo.ico):
// the shell's, up to its extra large 256.
inline constexpr int32_t ProgramFileIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

// The program's icon, side x side with straight alpha, drawn by the gauge
// itself at that size: a small two-thirds-full lime gauge on a rounded light
// tile. Its geometry is designed at 32 x 32 and scaled (MulDiv) to the side.
TIconImage MakeAppIcon(int32_t side = 32);
// The icon in each of the window's sizes.
std::vector<TIconImage> MakeWindowIcons();

}  // namespace gleam

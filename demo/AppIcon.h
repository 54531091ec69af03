#pragma once

#include <gleamgauge/platform/core/Backend.h>

namespace gleam {

// The program's icon, 32 x 32 with straight alpha, drawn by the gauge itself:
// a small two-thirds-full lime gauge on a rounded light tile.
TIconImage MakeAppIcon();

}  // namespace gleam

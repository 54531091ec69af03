#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>

namespace gleam {

// Input as the controls see it, whichever backend delivered it.

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// Keys the controls care about; everything else arrives as Other.
enum class TKey { Other, Space, Return, Tab, Escape };

enum class TShiftFlag : uint8_t { ssShift = 1, ssCtrl = 2, ssAlt = 4 };
using TShiftState = uint8_t;

}  // namespace gleam

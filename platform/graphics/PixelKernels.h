#pragma once

// The row kernels behind ConvertRow, apart so that tests can hold each one
// against a plain reference: the portable loop and, on x86-64, the SSSE3
// one that the converter picks when the processor has it.

#include <cstdint>

#include <gleamgauge/platform/graphics/Bitmap.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GLEAM_PIXELS_SSSE3 1
#endif

namespace gleam::pixels {

// Which of our b, g, r bytes come first in a 4-byte pixel.
enum class TOrder : uint8_t { BGR, RGB };

// Count pixels to 4 bytes each: the three channels in `order`, then `fourth`.
void quadsPortable(const TRGB* from, uint8_t* to, int32_t count, TOrder order, uint8_t fourth);
#if defined(GLEAM_PIXELS_SSSE3)
// 16 pixels a round in vector lanes, the rest through the portable loop.
void quadsSsse3(const TRGB* from, uint8_t* to, int32_t count, TOrder order, uint8_t fourth);
#endif
// Whether quadsSsse3 may run here.
bool haveSsse3();

}  // namespace gleam::pixels

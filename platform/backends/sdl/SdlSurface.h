#pragma once

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Types.h>

struct SDL_Window;

namespace gleam {

// Copies `area` of a 24-bit bitmap into the window's SDL surface, in
// whatever pixel format SDL chose, and puts only that area on the screen.
// The area is clipped to both the bitmap and the window. Throws
// EOutOfResources when SDL cannot give the window's pixels.
void PresentBitmap(SDL_Window* window, const TBitmap& bitmap, const TRect& area);

}  // namespace gleam

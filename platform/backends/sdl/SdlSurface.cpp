/*
 * Copies part of a bitmap into a window's SDL surface and shows it. PresentBitmap gets the
 * surface, clips the area, and locks around the copy where SDL requires it; convertArea does the
 * copying and relies on that clipping, as it checks no bounds itself. Bitmap and window share one
 * coordinate system, so a pixel lands at the position it came from.
 */
#include "SdlSurface.h"

#include <SDL.h>

#include <algorithm>
#include <string>

#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/graphics/PixelBuffer.h>

namespace gleam {

namespace {

// 32-bit formats with 8-bit channels (what X11 and Wayland give) take the
// shared 32-bit converter; anything else goes through SDL_MapRGB.
void convertArea(const TBitmap& source, const TRect& area, SDL_Surface& target) {
    // A loss of 0 means the channel keeps its full 8 bits.
    const SDL_PixelFormat& format = *target.format;
    if (format.BytesPerPixel == 4 && format.Rloss == 0 && format.Gloss == 0 && format.Bloss == 0) {
        // SDL's shifts describe the pixel as a native 32-bit value, so no bytes are swapped.
        // XRGB8888, for instance, has shifts 16, 8 and 0.
        const TPixelWord word{uint8_t(format.Rshift), uint8_t(format.Gshift), uint8_t(format.Bshift), format.Amask,
                              /*SwapBytes=*/false};
        ConvertPixels(source, area, static_cast<uint32_t*>(target.pixels), target.pitch, area.Left, area.Top, word);
        return;
    }
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        const TRGB* from = source.Row(y) + area.Left;
        // The pitch counts bytes and may include padding at the end of a row, hence the byte
        // pointer.
        auto* row = static_cast<uint8_t*>(target.pixels) + ptrdiff_t(y) * target.pitch;
        uint8_t* to = row + ptrdiff_t(area.Left) * format.BytesPerPixel;
        for (int32_t x = area.Left; x < area.Right; ++x, ++from, to += format.BytesPerPixel) {
            const uint32_t pixel = SDL_MapRGB(&format, from->r, from->g, from->b);
            switch (format.BytesPerPixel) {
                case 1: *to = uint8_t(pixel); break;
                case 2: *reinterpret_cast<uint16_t*>(to) = uint16_t(pixel); break;
                case 3:
                    // No integer type is three bytes wide, so the value is stored bytewise, lowest
                    // byte first.
                    to[0] = uint8_t(pixel);
                    to[1] = uint8_t(pixel >> 8);
                    to[2] = uint8_t(pixel >> 16);
                    break;
                default: *reinterpret_cast<uint32_t*>(to) = pixel; break;
            }
        }
    }
}

}  // namespace

void PresentBitmap(SDL_Window* window, const TBitmap& bitmap, const TRect& area) {
    // Asked for every time: SDL makes a new surface after a resize.
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (!screen) throw EOutOfResources(std::string("Cannot reach the window's pixels: ") + SDL_GetError());
    // An 800 x 600 bitmap in a window just shrunk to 640 x 480 is cut to the latter; nothing is
    // written past the surface.
    const TRect r = Intersect(area, {0, 0, std::min(bitmap.Width(), screen->w), std::min(bitmap.Height(), screen->h)});
    if (r.IsEmpty()) return;
    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0)
        throw EOutOfResources(std::string("Cannot reach the window's pixels: ") + SDL_GetError());
    convertArea(bitmap, r, *screen);
    // Unlocked before the update, since SDL must not be called on to show a surface still locked.
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    const SDL_Rect rect{r.Left, r.Top, int(r.Width()), int(r.Height())};
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

}  // namespace gleam

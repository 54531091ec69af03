/*
 * Clears the position flags from a window's X11 size hints in builds with X11 support, and does
 * nothing otherwise.
 */
#include <gleamgauge/platform/sdl/SdlX11.h>

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(GLEAM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace gleam {

void LetWindowManagerPlace(SDL_Window* window) {
#if defined(GLEAM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the version filled in beforehand.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    // Reads the hints first, so that sizes and other flags are written back unchanged.
    if (XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied)) {
        hints->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
    }
    XFree(hints);
#else
    (void)window;
#endif
}

}  // namespace gleam

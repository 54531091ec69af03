/*
 * Does on X11 what SDL's own interface does not offer: dropping a window's position hints,
 * filtering one X error, reading Xft.dpi and setting several icon sizes. The window functions
 * reach SDL's display and window through x11Info and back out when the window is not an X11 one.
 * Built without X11, the functions do nothing or report that they have no result, so callers need
 * no conditions of their own.
 */
#include "SdlX11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>
#include <string_view>

#include "platform/backends/XftDpi.h"

#if defined(GLEAM_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#define GLEAM_SDL_X11 1
#endif

namespace gleam {

namespace {

#if defined(GLEAM_SDL_X11)
// At file level because Xlib passes no user data to an error handler.
XErrorHandler previousErrorHandler = nullptr;

int ignoreWakeupToGoneWindow(Display* display, XErrorEvent* error) {
    // Both must match: BadWindow from any other request still goes on to the previous handler.
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

bool x11Info(SDL_Window* window, SDL_SysWMinfo& info) {
    // SDL checks the version in the structure before filling it, so it has to be set first.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}
#endif

}  // namespace

void LetWindowManagerPlace(SDL_Window* window) {
#if defined(GLEAM_SDL_X11)
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return;
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (XGetWMNormalHints(info.info.x11.display, info.info.x11.window, hints, &supplied)) {
        // The hints are read, changed and written back, so that others SDL has set, such as a
        // minimum size, survive.
        hints->flags &= ~(USPosition | PPosition);
        XSetWMNormalHints(info.info.x11.display, info.info.x11.window, hints);
    }
    XFree(hints);
#else
    (void)window;
#endif
}

TWakeupErrorFilter::TWakeupErrorFilter() {
#if defined(GLEAM_SDL_X11)
    const XErrorHandler previous = XSetErrorHandler(ignoreWakeupToGoneWindow);
    // If the filter were already installed, storing it as its own predecessor would make it call
    // itself without end.
    if (previous != ignoreWakeupToGoneWindow) previousErrorHandler = previous;
#endif
}

TWakeupErrorFilter::~TWakeupErrorFilter() {
#if defined(GLEAM_SDL_X11)
    // Xlib tells the current handler only by replacing it, so this swaps first and undoes the swap
    // if the handler was not ours.
    const XErrorHandler current = XSetErrorHandler(previousErrorHandler);
    if (current == ignoreWakeupToGoneWindow) {
        previousErrorHandler = nullptr;
        return;
    }
    // Another handler, put on top of ours since, stays.
    XSetErrorHandler(current);
#endif
}

std::optional<int32_t> X11XftDpi() {
#if defined(GLEAM_SDL_X11)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return std::nullopt;
    // SDL keeps its connection to itself until a window exists, so this asks
    // on a short one of its own; Xlib reads the root window's
    // RESOURCE_MANAGER when it connects.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    // The string belongs to the display, so it is parsed before the connection is closed.
    const char* resources = XResourceManagerString(display);
    const std::optional<int32_t> dpi = resources ? ParseXftDpi(resources) : std::nullopt;
    XCloseDisplay(display);
    return dpi;
#else
    return std::nullopt;
#endif
}

bool SetX11WindowIcons(SDL_Window* window, const std::vector<TIconImage>& icons) {
#if defined(GLEAM_SDL_X11)
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return false;
    // Width, height, then the pixels as 0xAARRGGBB, one long each (format
    // 32 properties travel as longs in Xlib).
    std::vector<long> data;
    for (const TIconImage& icon : icons) {
        // An unusable image is skipped; the others still go in.
        if (icon.Width <= 0 || icon.Height <= 0 || icon.Rgba.size() < size_t(icon.Width) * icon.Height * 4) continue;
        data.push_back(icon.Width);
        data.push_back(icon.Height);
        for (size_t i = 0; i < size_t(icon.Width) * icon.Height; ++i) {
            const uint8_t* p = &icon.Rgba[i * 4];
            // The bytes R, G, B, A = 10, 20, 30, FF (hex) become 0xFF102030.
            data.push_back(long((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]));
        }
    }
    Display* display = info.info.x11.display;
    const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
    // With no usable image the old icon is removed, and the result is still true, so the caller
    // does not fall back. The length below counts elements, not bytes: one 16 x 16 icon makes 2 +
    // 256 = 258.
    if (data.empty())
        XDeleteProperty(display, info.info.x11.window, property);
    else
        XChangeProperty(display, info.info.x11.window, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    // Xlib buffers requests; this sends them now.
    XFlush(display);
    return true;
#else
    (void)window;
    (void)icons;
    return false;
#endif
}

}  // namespace gleam

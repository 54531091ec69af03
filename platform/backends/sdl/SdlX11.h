#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>

struct SDL_Window;

namespace gleam {

// Lets the window manager choose where a new, not yet shown window opens.
// On X11, SDL gives every window a position of its own (centred on the
// screen) and marks it as chosen by the user, which window managers obey;
// this takes that mark away again. Elsewhere (Wayland places windows itself)
// it does nothing.
void LetWindowManagerPlace(SDL_Window* window);

// Keeps a late wakeup from ending the program. SDL wakes a waiting loop for
// another thread's event with a message to the window it waits on, sent on
// a connection of its own; when that window goes at the same moment, the
// server refuses the message (BadWindow), and Xlib's default handler would
// end the program for it. Every other X error goes on to the handler that
// was there before.
//
// Made before SDL's video starts and ended after SDL_Quit: SDL's own handler
// passes errors on to the one it found, and SDL_Quit puts that one back
// before it closes its connections, which is when the refusal of a message
// sent just before is often read.
class TWakeupErrorFilter {
public:
    TWakeupErrorFilter();
    ~TWakeupErrorFilter();
    TWakeupErrorFilter(const TWakeupErrorFilter&) = delete;
    TWakeupErrorFilter& operator=(const TWakeupErrorFilter&) = delete;
};

// The X server's Xft.dpi resource (the density GTK and Qt follow there),
// read from the root window's resource database; nothing when SDL does not
// use X11 or the resource is not set.
std::optional<int32_t> X11XftDpi();

// Puts every size of the icon into the window's _NET_WM_ICON, where SDL
// would put only one. False when the window is not an X11 one.
bool SetX11WindowIcons(SDL_Window* window, const std::vector<TIconImage>& icons);

}  // namespace gleam

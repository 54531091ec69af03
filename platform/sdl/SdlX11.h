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

// The X server's Xft.dpi resource (the density GTK and Qt follow there),
// read from the root window's resource database; nothing when SDL does not
// use X11 or the resource is not set.
std::optional<int32_t> X11XftDpi();

// Puts every size of the icon into the window's _NET_WM_ICON, where SDL
// would put only one. False when the window is not an X11 one.
bool SetX11WindowIcons(SDL_Window* window, const std::vector<TIconImage>& icons);

}  // namespace gleam

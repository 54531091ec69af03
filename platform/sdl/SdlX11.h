#pragma once

struct SDL_Window;

namespace gleam {

// Lets the window manager choose where a new, not yet shown window opens.
// On X11, SDL gives every window a position of its own (centred on the
// screen) and marks it as chosen by the user, which window managers obey;
// this takes that mark away again. Elsewhere (Wayland places windows itself)
// it does nothing.
void LetWindowManagerPlace(SDL_Window* window);

}  // namespace gleam

#pragma once

#include <string>

struct SDL_Window;

namespace gleam {

// A modal error box of our own, drawn with the program's canvas and fonts,
// so that it looks like the program and needs no dialog helper on the
// system: a window titled `title` with an error sign, the text (wrapped at
// word boundaries), and an OK button. It is transient for `parent` (may be
// null) and centred over it. Return, Escape, a click on OK (or Space while
// OK has the focus, which it always has) or the window's close button end
// it. Input for other windows is dropped meanwhile; their exposes and a quit
// request are handed on when the box is gone. Timers do not tick while it is
// open. False when no window could be made for it.
bool ShowSdlMessageBox(SDL_Window* parent, const std::string& title, const std::string& text);

}  // namespace gleam

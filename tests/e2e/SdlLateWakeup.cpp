// The SDL backend on a real X server outlives a message to a window that is
// gone, as SDL's wakeup for another thread's event can be when the window
// goes at that moment, whether the refusal is read while the program runs or
// while SDL closes its connections at the end:
//   gleamgauge-sdl-late-wakeup
// Exit codes: 0 passed; 1 failed, or Xlib ended the program for the error.

#include <X11/Xlib.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <iostream>
#include <memory>

#include <gleamgauge/platform/backends/sdl/SdlBackend.h>

namespace {

// A window id no client has made: the server answers BadWindow.
constexpr Window gone = 0x7ffff0;

void sendToGoneWindow(Display* display) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &event);
}

}  // namespace

int main() {
    auto backend = std::make_unique<gleam::TSdlBackend>();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "gleamgauge-sdl-late-wakeup: cannot open the display\n";
        return 1;
    }
    sendToGoneWindow(display);
    XSync(display, False);
    XCloseDisplay(display);

    // Now on SDL's own connection, left unread: SDL_Quit reads it as it
    // closes the connection.
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        std::cerr << "gleamgauge-sdl-late-wakeup: no X11 window from SDL\n";
        return 1;
    }
    SDL_DestroyWindow(window);
    sendToGoneWindow(info.info.x11.display);
    XFlush(info.info.x11.display);
    backend.reset();
    return 0;
}

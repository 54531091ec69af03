// The SDL backend on a real X server outlives a message to a window that is
// gone, as SDL's wakeup for another thread's event can be when the window
// goes at that moment, while other X errors still end the program:
//   gleamgauge-sdl-late-wakeup
// Exit codes: 0 passed; 1 failed, or Xlib ended the program for the error.

#include <X11/Xlib.h>

#include <iostream>

#include <gleamgauge/platform/sdl/SdlBackend.h>

int main() {
    gleam::TSdlBackend backend;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::cerr << "gleamgauge-sdl-late-wakeup: cannot open the display\n";
        return 1;
    }
    // A window id no client has made: the server answers BadWindow.
    const Window gone = 0x7ffff0;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 32;
    XSendEvent(display, gone, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

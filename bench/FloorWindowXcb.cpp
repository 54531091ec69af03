// The floor that X11 itself sets for the demo: a bare xcb window of the
// demo's client size with the demo's font loaded through our text stack
// (fontconfig, FreeType, HarfBuzz) and one line of text drawn, one frame put
// on the screen (a plain PutImage, then one round trip so that it is there),
// then exit. Benchmarks time it next to the demo; it has no other use.
//
// With --marquee it does not exit but, like the demo's gauge in marquee mode,
// puts the gauge's rectangle on the screen every 30 ms, waiting in poll on
// the connection in between, until SIGTERM or the window's close request:
// the least that the X connection costs for that animation.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Colors.h>

namespace {

constexpr int ClientWidth = 291;
constexpr int ClientHeight = 66;
// The demo's gauge: its place and size, and its timer's interval.
constexpr int GaugeLeft = 8, GaugeTop = 8, GaugeWidth = 273, GaugeHeight = 17;
constexpr int64_t TickMs = 30;
constexpr const char* Title = "GleamGauge floor window";

int Fail(const char* what) {
    std::fprintf(stderr, "gleamgauge-floor-window-xcb: %s\n", what);
    return 1;
}

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Rows top .. bottom - 1 of the image, as 32-bit pixels of a 24-bit visual
// with the usual masks (the floor assumes the common local server).
void Put(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc, uint8_t depth, const gleam::TBitmap& image,
         int left, int top, int width, int height, std::vector<uint32_t>& pixels) {
    pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const gleam::TRGB* from = image.Row(top + y) + left;
        for (int x = 0; x < width; ++x, ++from)
            pixels[size_t(y) * width + x] = (uint32_t(from->r) << 16) | (uint32_t(from->g) << 8) | from->b;
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(width), uint16_t(height), int16_t(left),
                  int16_t(top), 0, depth, uint32_t(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
    xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
    bool marquee = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--marquee") {
            marquee = true;
        } else {
            std::fprintf(stderr, "gleamgauge-floor-window-xcb: unknown option '%s' (the only one is --marquee)\n",
                         argv[i]);
            return 2;
        }
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return Fail("cannot connect to the display");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, ClientWidth, ClientHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(Title)), Title);
    const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);

    // The frame: the form's face colour and one caption in the form's font.
    gleam::TBitmap image(ClientWidth, ClientHeight);
    gleam::TCanvas& canvas = image.Canvas();
    canvas.Brush().SetColor(gleam::clBtnFace);
    canvas.FillRect({0, 0, ClientWidth, ClientHeight});
    canvas.Brush().SetStyle(gleam::bsClear);
    canvas.TextOut(28, 32, "Marquee mode");
    std::vector<uint32_t> pixels;
    Put(c, window, gc, screen->root_depth, image, 0, 0, ClientWidth, ClientHeight, pixels);
    // On the screen, not only sent.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!marquee) {
        xcb_disconnect(c);
        return 0;
    }

    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigprocmask(SIG_BLOCK, &quit, nullptr);
    const int signals = signalfd(-1, &quit, SFD_CLOEXEC);
    canvas.Brush().SetStyle(gleam::bsSolid);
    int64_t due = NowMs() + TickMs;
    for (uint8_t shade = 0;;) {
        const int64_t wait = due - NowMs();
        if (wait > 0) {
            pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {signals, POLLIN, 0}};
            poll(fds, 2, int(wait));
            if (fds[1].revents) break;
            bool closed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE)
                    closed = reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == deleteWindow;
                std::free(event);
            }
            if (closed || xcb_connection_has_error(c)) break;
            continue;
        }
        due += TickMs;
        canvas.Brush().SetColor(gleam::RGB(0, ++shade, 0));
        canvas.FillRect({GaugeLeft, GaugeTop, GaugeLeft + GaugeWidth, GaugeTop + GaugeHeight});
        Put(c, window, gc, screen->root_depth, image, GaugeLeft, GaugeTop, GaugeWidth, GaugeHeight, pixels);
    }
    xcb_disconnect(c);
    return 0;
}

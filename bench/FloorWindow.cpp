// The floor that our dependencies set for the demo: a bare SDL2 window of the
// demo's client size, with the demo's SDL settings (no framebuffer
// acceleration, so the window surface stays in software), the demo's font
// loaded through our text stack (fontconfig, FreeType, HarfBuzz) and one line
// of text drawn, one frame presented, then exit. Benchmarks time it next to
// the demo; it has no other use.
//
// With --marquee it does not exit but, like the demo's gauge in marquee mode,
// presents the gauge's rectangle every 30 ms, waiting in SDL in between,
// until it is asked to quit (SIGTERM or closing the window): the least that
// SDL itself costs for that animation.

#include <SDL.h>

#include <cstdio>
#include <string_view>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Colors.h>

namespace {

constexpr int ClientWidth = 291;
constexpr int ClientHeight = 66;
// The demo's gauge: its place and size, and its timer's interval.
constexpr SDL_Rect GaugeArea{8, 8, 273, 17};
constexpr Uint64 TickMs = 30;

int Fail(const char* what) {
    std::fprintf(stderr, "gleamgauge-floor-window: %s: %s\n", what, SDL_GetError());
    return 1;
}

// Owns SDL's video subsystem and the window for the scope of main.
struct TSdlSession {
    ~TSdlSession() {
        if (Window) SDL_DestroyWindow(Window);
        SDL_Quit();
    }
    SDL_Window* Window = nullptr;
};

// Copies rows top .. bottom - 1 of the 24-bit image into the window surface,
// row by row because a bitmap's rows may lie in either order.
bool Blit(const gleam::TBitmap& image, SDL_Surface* target, int32_t top, int32_t bottom) {
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    bool copied = true;
    for (int32_t y = top; y < bottom && copied; ++y) {
        void* row = static_cast<uint8_t*>(target->pixels) + ptrdiff_t(y) * target->pitch;
        copied = SDL_ConvertPixels(image.Width(), 1, SDL_PIXELFORMAT_BGR24, image.ScanLine(y), image.Width() * 3,
                                   target->format->format, row, target->pitch) == 0;
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    return copied;
}

// Presents the gauge's rectangle every TickMs, in a colour that changes each
// time, until SDL reports the wish to quit.
int Animate(SDL_Window* window, gleam::TBitmap& image) {
    gleam::TCanvas& canvas = image.Canvas();
    canvas.Brush().SetStyle(gleam::bsSolid);
    Uint64 due = SDL_GetTicks64() + TickMs;
    for (uint8_t shade = 0;; ++shade) {
        SDL_Event event;
        const Uint64 now = SDL_GetTicks64();
        if (now < due && SDL_WaitEventTimeout(&event, int(due - now))) {
            if (event.type == SDL_QUIT) return 0;
            continue;
        }
        due += TickMs;
        canvas.Brush().SetColor(gleam::RGB(0, shade, 0));
        canvas.FillRect({GaugeArea.x, GaugeArea.y, GaugeArea.x + GaugeArea.w, GaugeArea.y + GaugeArea.h});
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return Fail("cannot get the window surface");
        if (!Blit(image, surface, GaugeArea.y, GaugeArea.y + GaugeArea.h)) return Fail("cannot convert the frame");
        if (SDL_UpdateWindowSurfaceRects(window, &GaugeArea, 1) != 0) return Fail("cannot present the frame");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool marquee = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--marquee") {
            marquee = true;
        } else {
            std::fprintf(stderr, "gleamgauge-floor-window: unknown option '%s' (the only one is --marquee)\n", argv[i]);
            return 2;
        }
    }

    // The demo's backend makes these settings, in this order.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return Fail("cannot open a window");
    TSdlSession session;
    SDL_StopTextInput();
    session.Window = SDL_CreateWindow("GleamGauge floor window", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      ClientWidth, ClientHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!session.Window) return Fail("cannot open a window");
    SDL_ShowWindow(session.Window);

    // The frame: the form's face colour and one caption in the form's font.
    gleam::TBitmap image(ClientWidth, ClientHeight);
    gleam::TCanvas& canvas = image.Canvas();
    canvas.Brush().SetColor(gleam::clBtnFace);
    canvas.FillRect({0, 0, ClientWidth, ClientHeight});
    canvas.Brush().SetStyle(gleam::bsClear);
    canvas.TextOut(28, 32, "Marquee mode");

    SDL_Surface* surface = SDL_GetWindowSurface(session.Window);
    if (!surface) return Fail("cannot get the window surface");
    if (!Blit(image, surface, 0, ClientHeight)) return Fail("cannot convert the frame");
    if (SDL_UpdateWindowSurface(session.Window) != 0) return Fail("cannot present the frame");
    return marquee ? Animate(session.Window, image) : 0;
}

// A plain SDL2 program of its own that shows two gauges: each gauge's image
// lives in an SDL_Texture, which is updated only when that gauge changed.
// The gauges never see a window of the platform's; the program's clock
// drives them.
//
// GLEAMGAUGE_EXAMPLE_CLOCK_MS=N stands the clock still at N ms, so that the
// picture can be compared with the render tool's.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/gauge/GleamGauge.h>

using namespace gleam;

namespace {

// An offscreen gauge (no parent: its setters only store) and the texture
// that holds its image.
struct TGaugeTexture {
    TGaugeTexture(SDL_Renderer* renderer, int32_t width, int32_t height) {
        Gauge.SetBounds(0, 0, width, height);
        // b, g, r, a bytes: the gauge's BGRA32 layout. Opaque, so no blending.
        Texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (Texture) SDL_SetTextureBlendMode(Texture, SDL_BLENDMODE_NONE);
    }
    ~TGaugeTexture() {
        if (Texture) SDL_DestroyTexture(Texture);
    }
    TGaugeTexture(const TGaugeTexture&) = delete;
    TGaugeTexture& operator=(const TGaugeTexture&) = delete;

    // Draws the gauge into the texture's pixels.
    void Update() {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(Texture, nullptr, &pixels, &pitch) != 0) return;
        RenderGauge(Gauge, {static_cast<uint8_t*>(pixels), Gauge.Width(), Gauge.Height(), pitch, TPixelLayout::BGRA32},
                    0, 0);
        SDL_UnlockTexture(Texture);
    }

    TGleamGauge Gauge{nullptr};
    SDL_Texture* Texture = nullptr;
};

}  // namespace

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sdl-texture: %s\n", SDL_GetError());
        return 1;
    }
    const char* still = std::getenv("GLEAMGAUGE_EXAMPLE_CLOCK_MS");
    SDL_Window* window = SDL_CreateWindow("Gauges in SDL textures", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          289, 56, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "sdl-texture: %s\n", SDL_GetError());
        return 1;
    }
    {
        TGaugeTexture progress(renderer, 273, 17);
        progress.Gauge.SetShowPosText(true);
        progress.Gauge.SetPercentage(true);
        TGaugeTexture busy(renderer, 273, 17);
        busy.Gauge.SetColor(clSkyBlue);
        busy.Gauge.SetMarquee(true);
        progress.Update();
        busy.Update();

        int64_t last = 0;
        bool redraw = true;
        for (bool running = true; running;) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                if (event.type == SDL_QUIT) running = false;
                // The window's pixels are lost when it is exposed: draw again.
                if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) redraw = true;
            }

            const int64_t now = still ? std::atoll(still) : int64_t(SDL_GetTicks64());
            // The position follows the clock: one per cent every 50 ms.
            const auto position = int32_t(now / 50 % 101);
            if (position != progress.Gauge.Position()) {
                progress.Gauge.SetPosition(position);
                progress.Update();
                redraw = true;
            }
            // The marquee moves on by the ticks its speed gives since the last frame.
            if (const int64_t ticks = MarqueeTicksBetween(last, now, busy.Gauge.MarqueeSpeed()); ticks > 0) {
                busy.Gauge.AdvanceMarquee(ticks);
                busy.Update();
                redraw = true;
            }
            last = now;

            if (redraw) {
                SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
                SDL_RenderClear(renderer);
                const SDL_Rect top{8, 8, 273, 17};
                const SDL_Rect bottom{8, 31, 273, 17};
                SDL_RenderCopy(renderer, progress.Texture, nullptr, &top);
                SDL_RenderCopy(renderer, busy.Texture, nullptr, &bottom);
                SDL_RenderPresent(renderer);
                redraw = false;
            }
            SDL_WaitEventTimeout(nullptr, 10);
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

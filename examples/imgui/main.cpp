// A Dear ImGui program (SDL2 and SDL_Renderer backends) that shows gauges
// as image widgets: each gauge draws into an SDL_Texture when it changed,
// and ImGui::Image shows the texture in the window.
//
// GLEAMGAUGE_EXAMPLE_CLOCK_MS=N stands the clock still at N ms, so that the
// picture can be compared with the render tool's.
#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/gauge/GleamGauge.h>

using namespace gleam;

namespace {

// An offscreen gauge (no parent: its setters only store) and its texture; Changed tells the texture is behind.
struct TGaugeImage {
    TGaugeImage(SDL_Renderer* renderer, int32_t width, int32_t height) {
        Gauge.SetBounds(0, 0, width, height);
        Texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGRA32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (Texture) SDL_SetTextureBlendMode(Texture, SDL_BLENDMODE_NONE);
    }
    ~TGaugeImage() {
        if (Texture) SDL_DestroyTexture(Texture);
    }
    TGaugeImage(const TGaugeImage&) = delete;
    TGaugeImage& operator=(const TGaugeImage&) = delete;

    void UpdateIfChanged() {
        void* pixels = nullptr;
        int pitch = 0;
        if (!Changed || SDL_LockTexture(Texture, nullptr, &pixels, &pitch) != 0) return;
        RenderGauge(Gauge, {static_cast<uint8_t*>(pixels), Gauge.Width(), Gauge.Height(), pitch, TPixelLayout::BGRA32},
                    0, 0);
        SDL_UnlockTexture(Texture);
        Changed = false;
    }
    // The widget, with its top-left corner at (x, y) of the ImGui window.
    void Show(float x, float y) {
        ImGui::SetCursorPos(ImVec2(x, y));
        ImGui::Image(static_cast<ImTextureID>(Texture), ImVec2(float(Gauge.Width()), float(Gauge.Height())));
    }

    TGleamGauge Gauge{nullptr};
    SDL_Texture* Texture = nullptr;
    bool Changed = true;
};

}  // namespace

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "imgui: %s\n", SDL_GetError());
        return 1;
    }
    const char* still = std::getenv("GLEAMGAUGE_EXAMPLE_CLOCK_MS");
    SDL_Window* window = SDL_CreateWindow("Gauges in Dear ImGui", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          289, 96, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "imgui: %s\n", SDL_GetError());
        return 1;
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini next to the program
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    {
        TGaugeImage download(renderer, 273, 17);
        download.Gauge.SetShowPosText(true);
        download.Gauge.SetPercentage(true);
        download.Gauge.SetPosTextPrefix("Download ");
        TGaugeImage busy(renderer, 273, 17);
        busy.Gauge.SetColor(clSkyBlue);
        busy.Gauge.SetMarquee(true);
        bool marquee = true;

        int64_t last = 0;
        for (bool running = true; running;) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                ImGui_ImplSDL2_ProcessEvent(&event);
                if (event.type == SDL_QUIT) running = false;
            }
            const int64_t now = still ? std::atoll(still) : int64_t(SDL_GetTicks64());
            const auto position = int32_t(now / 50 % 101);
            if (position != download.Gauge.Position()) {
                download.Gauge.SetPosition(position);
                download.Changed = true;
            }
            if (const int64_t ticks = MarqueeTicksBetween(last, now, busy.Gauge.MarqueeSpeed()); ticks > 0 && marquee) {
                busy.Gauge.AdvanceMarquee(ticks);
                busy.Changed = true;
            }
            last = now;
            download.UpdateIfChanged();
            busy.UpdateIfChanged();

            ImGui_ImplSDLRenderer_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("Gauges", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            download.Show(8, 8);
            busy.Show(8, 31);
            ImGui::SetCursorPos(ImVec2(8, 56));
            ImGui::Checkbox("Marquee", &marquee);
            ImGui::End();

            ImGui::Render();
            SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
            SDL_RenderClear(renderer);
            ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
            SDL_RenderPresent(renderer);
            // ImGui redraws every frame; without vsync the wait keeps it near 60 frames a second.
            SDL_Delay(still ? 50 : 16);
        }
    }
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

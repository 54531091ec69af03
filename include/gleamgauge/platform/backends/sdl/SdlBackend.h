#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/core/BackendOptions.h>

struct SDL_Window;
union SDL_Event;

namespace gleam {

class TWakeupErrorFilter;

// The real windows, through SDL2 (X11 or Wayland). Each window's pixels stay
// in software: Present converts the given area of the window's 24-bit surface
// into SDL's window surface and puts only that area on the screen, so no
// OpenGL context is ever made. New windows are placed by the window manager,
// not by the program.
//
// Waiting sleeps in SDL until the next event or the timeout, so an idle
// program uses no CPU. Events SDL reports that the message loop does not use
// (window moves, text input, ...) are consumed without ending the wait.
class TSdlBackend : public IBackend {
public:
    // Opens the connection to the windowing system; throws ENoDisplay when
    // there is none (SDL's off-screen and dummy drivers count as none).
    explicit TSdlBackend(const TBackendOptions& options = {});
    ~TSdlBackend() override;
    TSdlBackend(const TSdlBackend&) = delete;
    TSdlBackend& operator=(const TSdlBackend&) = delete;

    TWindowId CreateNativeWindow(const TWindowOptions& options) override;
    void DestroyWindow(TWindowId window) override;
    void ShowWindow(TWindowId window, bool visible) override;
    void SetWindowCaption(TWindowId window, const std::string& caption) override;
    void SetWindowClientSize(TWindowId window, int32_t width, int32_t height) override;
    void SetWindowIcon(TWindowId window, const TIconImage& icon) override;
    // On X11 every size goes to the window; elsewhere SDL takes the largest.
    void SetWindowIcons(TWindowId window, const std::vector<TIconImage>& icons) override;
    void Present(TWindowId window, const TBitmap& surface, const TRect& area) override;
    // The refresh period of the first display, rounded up to whole
    // milliseconds (17 at 60 Hz); 60 Hz when the display does not say.
    int32_t FrameIntervalMs() override { return FFrameInterval; }

    int64_t NowMs() override;
    bool WaitEvent(TBackendEvent& event, int64_t timeoutMs) override;
    void Wake() override;
    bool WindowScreenOrigin(TWindowId window, int32_t& x, int32_t& y) override;
    // On X11 the Xft.dpi resource, read once; 96 elsewhere.
    int32_t ScreenPixelsPerInch() override;

    // SDL's own message box, for where no window can be made for ours.
    bool ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) override;

    // The name of SDL's video driver in use ("x11", "wayland").
    std::string VideoDriver() const;

private:
    SDL_Window* Find(TWindowId window) const;
    // Turns an SDL event into one of ours; false for events we do not use.
    bool Translate(const SDL_Event& in, TBackendEvent& out) const;

    // First of the members: in place before SDL starts, gone after it stops.
    std::unique_ptr<TWakeupErrorFilter> FWakeupErrorFilter;
    std::map<TWindowId, SDL_Window*> FWindows;
    // Dialogs are raised when they are shown.
    std::set<TWindowId> FDialogs;
    // Tooltips and their owners: where a tooltip takes the keyboard (SDL
    // gives it to every window it shows when no window manager runs), the
    // owner gets it back.
    std::map<TWindowId, TWindowId> FTooltipOwners;
    uint32_t FWakeEvent = 0;
    int32_t FFrameInterval = 17;
    bool FQuitAfterFirstPresent = false;
    bool FPresented = false;
    std::optional<int32_t> FPixelsPerInch;
};

}  // namespace gleam

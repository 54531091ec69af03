#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/core/BackendOptions.h>

#include "WebEvents.h"

namespace gleam {

class TApplication;

// The backend of a browser page (emscripten). The window is a canvas
// element: its backing store is the window's surface in device pixels, its
// CSS size that divided by devicePixelRatio, and a present puts the changed
// rectangle there with putImageData. Input, focus and the tab's visibility
// come from DOM events on it; devicePixelRatio is the density, and a change
// of it (matchMedia, or seen at a frame) reaches the window as
// DensityChanged, so a form lays itself out again. The error box is
// drawn by our own code on a canvas over the window's.
//
// A page must not block, so WaitEvent never waits and Application.Run
// cannot be used: RunInPage is its counterpart, one round of the loop per
// animation frame. Timers are checked once a frame; a hidden tab gets no
// frames, so it neither paints nor ticks.
//
// One window is the page's: the first made. A tooltip over it (a control's
// hint) is a canvas of its own with role tooltip and the hint as its text,
// at the pointer, over the page, taking no input. Other windows made while
// the page's exists take their presents nowhere and get no input.
// FIXME: show the other owned windows as canvases over the page's.
//
// The window's task bar progress shows in the tab: before the caption in
// the page's title, and as the page's icon, drawn from the fraction
// (WebTaskbar.h); the page's own icon comes back when it ends.
class TWebBackend : public IBackend {
public:
    // The window is the canvas options.Web.CanvasId names.
    explicit TWebBackend(const TBackendOptions& options = {});
    ~TWebBackend() override;
    TWebBackend(const TWebBackend&) = delete;
    TWebBackend& operator=(const TWebBackend&) = delete;

    TWindowId CreateNativeWindow(const TWindowOptions& options) override;
    void DestroyWindow(TWindowId window) override;
    void ShowWindow(TWindowId window, bool visible) override;
    // The caption is the document's title.
    void SetWindowCaption(TWindowId window, const std::string& caption) override;
    void SetWindowClientSize(TWindowId window, int32_t width, int32_t height) override;
    // The page's icon is its own affair (its <link rel=icon>).
    void SetWindowIcon(TWindowId, const TIconImage&) override {}
    void SetTaskbarProgress(TWindowId window, const TTaskbarProgress& progress) override;
    void Present(TWindowId window, const TBitmap& surface, const TRect& area) override;
    // Presents are made inside the animation frame already.
    int32_t FrameIntervalMs() override { return 0; }
    int64_t NowMs() override;
    // Never waits; see above.
    bool WaitEvent(TBackendEvent& event, int64_t timeoutMs) override;
    void Wake() override {}
    int32_t ScreenPixelsPerInch() override { return FEvents.PixelsPerInch(); }
    // The page's own error box, always: it cannot run a modal loop, as it
    // cannot wait for the user. The box goes up and this returns at once;
    // the window takes no input until the box is dismissed.
    bool ShowNativeMessageBox(const std::string& title, const std::string& text, TWindowId owner) override;
    bool PrefersNativeMessageBox() override { return true; }

    // Shows the main form and runs one round of the loop (ProcessMessages)
    // in every animation frame, from now on; returns at once. Once the
    // application is terminated the rounds stop and its forms are freed.
    void RunInPage(TApplication& application);

    // One round of the loop now, outside the animation frames, for a change
    // that must take effect before anything else reaches the application
    // (the tab being hidden); nothing before RunInPage.
    void RoundNow();

    // For the page's event listeners.
    TWebEvents& Events() { return FEvents; }
    void DensityChanged(double ratio);
    // Redraws or removes the box's canvas when its look changed.
    void UpdateBox();

private:
    // A tooltip's canvas: its size in device pixels and what it is placed by.
    struct TTip {
        int32_t Width = 0;
        int32_t Height = 0;
        TRect Anchor;
    };
    void Resize(int32_t width, int32_t height);
    void PlaceTip(TWindowId id, const TTip& tip);

    TApplication* FApplication = nullptr;
    std::string FCanvasId;
    TWebEvents FEvents;
    TWindowId FWindow = 0;
    TWindowId FNextId = 1;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::string FCaption;
    TTaskbarProgress FProgress;
    std::map<TWindowId, TTip> FTips;
    std::vector<uint8_t> FRgba;
};

}  // namespace gleam

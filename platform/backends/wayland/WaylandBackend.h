#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/core/BackendOptions.h>

struct libdecor;
struct wl_display;

namespace gleam {

class TWaylandConnection;
class TWaylandWindow;

// Real windows on a Wayland compositor, without a toolkit: libwayland-client
// with the xdg-shell protocol, pixels in wl_shm buffers (see TWaylandWindow),
// keys through xkbcommon, decorations by the compositor where it offers
// xdg-decoration and otherwise by libdecor.
//
// Waiting is one poll on the display's descriptor and a wake-up descriptor,
// up to the timeout the message loop gives (its next timer), so an idle
// program uses no CPU.
//
// Density: ScreenPixelsPerInch is 96 x the largest integer scale of the
// outputs. Where the compositor offers fractional scales
// (wp_fractional_scale_v1 with wp_viewporter) it is 96 x the fractional
// scale: the one the compositor prefers for our windows once it has said so,
// before that the largest output's pixels per logical unit (its mode
// against its xdg-output logical size). A window is shown at its options'
// PixelsPerInch / 96 pixels per logical unit; one with an owner is the
// owner's xdg child.
class TWaylandBackend : public IBackend {
public:
    // Connects to the compositor that WAYLAND_DISPLAY (or the default socket)
    // names; throws ENoDisplay when there is none or it lacks what windows
    // need (wl_compositor 4, wl_shm, xdg_wm_base).
    explicit TWaylandBackend(const TBackendOptions& options = {});
    ~TWaylandBackend() override;
    TWaylandBackend(const TWaylandBackend&) = delete;
    TWaylandBackend& operator=(const TWaylandBackend&) = delete;

    TWindowId CreateNativeWindow(const TWindowOptions& options) override;
    void DestroyWindow(TWindowId window) override;
    void ShowWindow(TWindowId window, bool visible) override;
    void SetWindowCaption(TWindowId window, const std::string& caption) override;
    void SetWindowClientSize(TWindowId window, int32_t width, int32_t height) override;
    void SetWindowPixelsPerInch(TWindowId window, int32_t pixelsPerInch) override;
    // Wayland has no window icon of its own: the desktop takes the icon
    // from the .desktop entry that the app id names.
    void SetWindowIcon(TWindowId window, const TIconImage& icon) override;
    void Present(TWindowId window, const TBitmap& surface, const TRect& area) override;

    int64_t NowMs() override;
    bool WaitEvent(TBackendEvent& event, int64_t timeoutMs) override;
    void Wake() override;

    int32_t ScreenPixelsPerInch() override;

private:
    TWaylandWindow* FindWindow(TWindowId window) const;

    std::unique_ptr<TWaylandConnection> FConnection;
};

}  // namespace gleam

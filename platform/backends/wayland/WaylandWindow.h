#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>

#include "ShmBuffer.h"

struct libdecor;
struct libdecor_configuration;
struct libdecor_frame;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_shm;
struct wl_surface;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct wp_viewporter;
struct xdg_popup;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct zxdg_toplevel_decoration_v1;

namespace gleam {

class TBitmap;
class TWaylandWindow;

// What a window needs of the connection: the compositor's globals (the
// optional ones may be null) and a way back to the backend.
class IWaylandHost {
public:
    struct TGlobals {
        wl_display* Display = nullptr;
        wl_compositor* Compositor = nullptr;
        wl_shm* Shm = nullptr;
        xdg_wm_base* WmBase = nullptr;
        zxdg_decoration_manager_v1* DecorationManager = nullptr;
        wp_viewporter* Viewporter = nullptr;
        wp_fractional_scale_manager_v1* FractionalScaleManager = nullptr;
    };
    virtual const TGlobals& Globals() const = 0;
    // The client-side decoration library, made on first use; null when it
    // cannot be had.
    virtual libdecor* Decorations() = 0;
    virtual const std::string& AppId() const = 0;
    // An event for the message loop.
    virtual void Post(const TBackendEvent& event) = 0;
    // A window put a frame of its content on the screen.
    virtual void FrameCommitted() = 0;
    // The compositor's preferred scale for a window, in 120ths.
    virtual void PreferredScale(uint32_t scale120) = 0;
    // The window entered or left an output, or the compositor prefers
    // another fractional scale for it: its density may have changed.
    virtual void WindowDensityMayHaveChanged(TWaylandWindow& window) = 0;

protected:
    ~IWaylandHost() = default;
};

// One top-level window: a wl_surface with the xdg_toplevel role, decorated
// by the compositor where it offers xdg-decoration, otherwise by libdecor,
// which then drives the xdg_toplevel itself. A tooltip (TWindowKind) is an
// xdg_popup of its parent instead, placed by the compositor below its
// anchor, slid and flipped to stay on the output, and taking no input.
//
// Pixels: the window keeps its latest content (XRGB) and a few wl_shm
// buffers. Present writes into the content; a commit brings a free buffer
// up to date (only the part it lacks), attaches it and damages only what
// changed since the previous commit. A buffer the compositor still holds is
// never written; when all are held a new one is made. At most one frame is
// in flight: the next commit waits for the compositor's frame callback, so a
// hidden window, which gets none, commits nothing, and its latest content
// goes out with the next callback.
//
// Sizes: the window's pixel size is laid out for `density` pixels per inch;
// the compositor sees it at density / 96 pixels per logical unit, through
// the buffer scale when that is a whole number that divides the size, or
// else through a viewport.
// The density a surface is shown at: the compositor's preferred fractional
// scale for it (in 120ths) when it states one, else 96 times the largest
// integer scale of the outputs it is on; 0 while neither is known.
int32_t SurfaceDensity(uint32_t preferredScale120, const std::vector<int32_t>& outputScales);

// How a surface of width x height pixels laid out at `density` is shown. A
// whole scale (density a multiple of 96) becomes the buffer scale only when
// both sides divide by it, as the protocol requires of every buffer; else
// the buffer scale is 1 and, where the compositor offers a viewporter, a
// viewport shows the buffer at its logical size. Under a fractional scale
// the viewport always does.
struct TSurfaceScale {
    int32_t BufferScale = 1;
    bool Viewport = false;
};
TSurfaceScale SurfaceScaleFor(int32_t density, int32_t width, int32_t height, bool fractional, bool viewporter);

class TWaylandWindow {
public:
    TWaylandWindow(IWaylandHost& host, TWindowId id, const TWindowOptions& options, int32_t density);
    ~TWaylandWindow();
    TWaylandWindow(const TWaylandWindow&) = delete;
    TWaylandWindow& operator=(const TWaylandWindow&) = delete;

    TWindowId Id() const { return FId; }
    wl_surface* Surface() const { return FSurface; }
    int32_t Density() const { return FDensity; }
    // The density the window's pixels are laid out for from now on.
    void SetDensity(int32_t density);
    // What the surface tells of where it is shown, for SurfaceDensity.
    const std::vector<wl_output*>& Outputs() const { return FOutputs; }
    uint32_t PreferredScale120() const { return FPreferredScale120; }
    // The density the message loop was last told of.
    int32_t ReportedDensity = 0;
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    bool ServerSideDecorations() const { return FDecoration != nullptr; }
    // A commit waits for the compositor's frame callback.
    bool FrameInFlight() const { return FFrameCallback != nullptr; }

    // A shown window has its role and appears once the compositor has
    // configured it; a hidden one loses the role but keeps its content.
    void Show(bool visible);
    void SetTitle(const std::string& title);
    // A new size in pixels, as the program asks for it.
    void SetClientSize(int32_t width, int32_t height);
    // Makes this window a dialog of `parent` (which must be shown).
    void SetParent(TWaylandWindow* parent);
    // `parent` is going away, or hides: a popup of it goes first, as the
    // protocol requires.
    void ForgetParent(const TWaylandWindow* parent) {
        if (FParent != parent) return;
        if (FTooltip) Show(false);
        FParent = nullptr;
    }
    void ParentHides(const TWaylandWindow* parent) {
        if (FParent == parent && FTooltip) Show(false);
    }
    void Present(const TBitmap& bitmap, const TRect& area);
    // Commits whatever waits and the frame callback allows.
    void Flush();

    // Surface coordinates (logical units) in pixels.
    int32_t ToPixels(double logical) const;
    int32_t ToLogical(int32_t pixels) const;

private:
    void CreateRole();
    // The tooltip's role: false when its parent has no xdg_surface to hang from.
    bool CreatePopup();
    void DestroyRole();
    // The compositor's configure: a logical size (0 lets the window choose)
    // and whether the window floats (neither maximized, full-screen nor
    // tiled). True when the size changed: a Resize event is posted and the
    // commit waits for the repaint.
    bool Configure(int32_t logicalWidth, int32_t logicalHeight, bool floating);
    void ConfigureDecorated(libdecor_configuration* configuration);
    void CommitDecorationState();
    void Resize(int32_t width, int32_t height);
    void ApplyScale();
    TShmBuffer* FreeBuffer();
    void Commit();

    IWaylandHost& FHost;
    TWindowId FId;
    int32_t FDensity;
    std::vector<wl_output*> FOutputs;
    uint32_t FPreferredScale120 = 0;
    std::string FTitle;
    bool FResizable;
    bool FTooltip;
    // The tooltip's anchor in its parent's pixels.
    TRect FAnchor;
    wl_surface* FSurface = nullptr;
    wp_viewport* FViewport = nullptr;
    wp_fractional_scale_v1* FFractionalScale = nullptr;
    // The role, while shown: either our own xdg objects or libdecor's frame.
    xdg_surface* FXdgSurface = nullptr;
    xdg_toplevel* FToplevel = nullptr;
    xdg_popup* FPopup = nullptr;
    zxdg_toplevel_decoration_v1* FDecoration = nullptr;
    libdecor_frame* FFrame = nullptr;
    TWaylandWindow* FParent = nullptr;
    int32_t FPendingWidth = 0;
    int32_t FPendingHeight = 0;
    bool FPendingFloating = true;
    bool FConfigured = false;
    // The size in pixels the window has while it floats.
    int32_t FFloatingWidth = 0;
    int32_t FFloatingHeight = 0;
    wl_callback* FFrameCallback = nullptr;
    // What the surface is set to; 0 before the first commit.
    int32_t FBufferScale = 0;
    int32_t FViewportWidth = 0;
    int32_t FViewportHeight = 0;

    int32_t FWidth = 0;
    int32_t FHeight = 0;
    std::vector<uint32_t> FContent;
    std::vector<std::unique_ptr<TShmBuffer>> FBuffers;
    // Changed since the last commit.
    TRect FDamage;
    // The surface must be committed even without new pixels (a new size,
    // a new state of the decorations).
    bool FCommitWanted = false;
};

}  // namespace gleam

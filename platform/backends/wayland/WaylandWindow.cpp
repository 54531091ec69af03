/*
 * Each window here keeps its picture in memory at pixel size and hands it to the compositor
 * through shared buffers, one frame at a time. Show gives the surface a role, the compositor
 * answers with a configure, and until then Commit sends nothing. Present and the size changes
 * record what is pending in FDamage and FCommitWanted; Commit sends it at once, from the frame
 * callback or from Flush. Callbacks find their window through the listener's data pointer and
 * reach the message loop as events posted to the host. FWidth and FHeight are pixels, converted by
 * FDensity / 96 where they meet the protocol.
 */
#include "WaylandWindow.h"

#include <libdecor.h>
#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/PixelBuffer.h>

#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace gleam {

namespace {

// The counterpart of the `this` given with each listener. It needs the window to stay at one
// address for as long as its protocol objects exist, which is why the destructor and Show(false)
// destroy those objects.
TWaylandWindow& windowOf(void* data) { return *static_cast<TWaylandWindow*>(data); }

// The largest side of a window in pixels: beyond any screen, and a window
// of it still fits one wl_shm pool (whose size is a 32-bit number).
constexpr int32_t maxSide = 16384;

}  // namespace

// The surface is made without a role, so nothing appears before Show. FDensity is held to at least
// 1 because the conversions to logical units divide by it.
TWaylandWindow::TWaylandWindow(IWaylandHost& host, TWindowId id, const TWindowOptions& options, int32_t density)
    : FHost(host),
      FId(id),
      FDensity(std::max(1, density)),
      FTitle(options.Caption),
      FResizable(options.Resizable),
      FTooltip(options.Kind == TWindowKind::Tooltip),
      FAnchor(options.Anchor) {
    const IWaylandHost::TGlobals& globals = FHost.Globals();
    FSurface = wl_compositor_create_surface(globals.Compositor);
    // A fractional scale can only be shown through a viewport, so without a viewporter the window
    // does not ask for one and relies on the integer scales of its outputs.
    if (globals.FractionalScaleManager && globals.Viewporter) {
        FFractionalScale = wp_fractional_scale_manager_v1_get_fractional_scale(globals.FractionalScaleManager, FSurface);
        // Static because libwayland keeps the pointer to the listener and does not copy it. The
        // same holds for the other listener tables below.
        static const wp_fractional_scale_v1_listener listener = {
            [](void* data, wp_fractional_scale_v1*, uint32_t scale) {
                TWaylandWindow& window = windowOf(data);
                window.FHost.PreferredScale(scale);
                // Stored before the host is called, so that the host already reads the new value
                // from PreferredScale120. The output lists below are updated first for the same
                // reason.
                window.FPreferredScale120 = scale;
                window.FHost.WindowDensityMayHaveChanged(window);
            },
        };
        wp_fractional_scale_v1_add_listener(FFractionalScale, &listener, this);
    }
    static const wl_surface_listener surfaceListener = {
        [](void* data, wl_surface*, wl_output* output) {
            TWaylandWindow& window = windowOf(data);
            window.FOutputs.push_back(output);
            window.FHost.WindowDensityMayHaveChanged(window);
        },
        [](void* data, wl_surface*, wl_output* output) {
            TWaylandWindow& window = windowOf(data);
            std::erase(window.FOutputs, output);
            window.FHost.WindowDensityMayHaveChanged(window);
        },
    };
    wl_surface_add_listener(FSurface, &surfaceListener, this);
    if (FTooltip) {
        // An empty input region: the pointer goes through to the parent.
        wl_region* none = wl_compositor_create_region(globals.Compositor);
        wl_surface_set_input_region(FSurface, none);
        // The surface took a copy of the region, so it can go at once. The empty region itself
        // takes effect with the first commit.
        wl_region_destroy(none);
    }
    // Going through Resize also fills FContent with opaque black and marks it all as damage, so
    // the first commit after a configure has a picture even if nothing was presented yet.
    Resize(std::clamp(options.ClientWidth, 1, maxSide), std::clamp(options.ClientHeight, 1, maxSide));
    FFloatingWidth = FWidth;
    FFloatingHeight = FHeight;
}

// The role goes before the wl_surface, as xdg-shell demands. Destroying a pending frame callback
// keeps its listener from running with a pointer to a dead window.
TWaylandWindow::~TWaylandWindow() {
    DestroyRole();
    if (FFrameCallback) wl_callback_destroy(FFrameCallback);
    if (FFractionalScale) wp_fractional_scale_v1_destroy(FFractionalScale);
    if (FViewport) wp_viewport_destroy(FViewport);
    FBuffers.clear();
    wl_surface_destroy(FSurface);
}

// Rounded to the nearest density, in 64 bits so that the product cannot overflow. A preferred
// scale of 180 (1.5) gives (96 * 180 + 60) / 120 = 144. Without one, outputs of scale 1 and 2 give
// 192, so the picture is sharp on the finer of them.
int32_t SurfaceDensity(uint32_t preferredScale120, const std::vector<int32_t>& outputScales) {
    if (preferredScale120 > 0) return std::max<int32_t>(1, int32_t((96 * int64_t(preferredScale120) + 60) / 120));
    if (outputScales.empty()) return 0;
    return 96 * std::max(1, *std::max_element(outputScales.begin(), outputScales.end()));
}

// Only the meaning of the pixels changes, not their number. The damage has to cover something,
// because Commit calls ApplyScale only when there is damage; FCommitWanted alone would lead to a
// bare commit with the old scale.
void TWaylandWindow::SetDensity(int32_t density) {
    if (density <= 0 || density == FDensity) return;
    FDensity = density;
    // The buffer scale or the viewport follow with the next commit, which
    // the new size the program sets next brings.
    FDamage = {0, 0, FWidth, FHeight};
    FCommitWanted = true;
}

int32_t TWaylandWindow::ToPixels(double logical) const {
    return int32_t(std::clamp(std::floor(logical * FDensity / 96.0), double(INT32_MIN), double(INT32_MAX)));
}

// Rounds to the nearest unit but never below 1, as the protocol refuses empty sizes. 151 pixels at
// density 144 give (14496 + 72) / 144 = 101.
int32_t TWaylandWindow::ToLogical(int32_t pixels) const {
    return std::max<int32_t>(1, int32_t((int64_t(pixels) * 96 + FDensity / 2) / FDensity));
}

//-----------------------------------------------------------------------------
// The role
//-----------------------------------------------------------------------------

void TWaylandWindow::Show(bool visible) {
    // Does nothing when a role exists. A tooltip that found no parent to hang from has none, so a
    // later Show(true) tries again.
    if (visible && !FToplevel && !FFrame && !FPopup) CreateRole();
    if (!visible && (FToplevel || FFrame || FPopup)) {
        DestroyRole();
        // A hidden surface gets no frame callbacks.
        if (FFrameCallback) wl_callback_destroy(FFrameCallback);
        // Commit takes a non-null callback for a frame in flight; left set, it would hold back
        // every commit after the window is shown again.
        FFrameCallback = nullptr;
        // The next role starts from a fresh surface state and configure.
        wl_surface_attach(FSurface, nullptr, 0, 0);
        // Committing a null buffer unmaps the surface. xdg-shell does not allow a new xdg_surface
        // on a wl_surface that still has a buffer.
        wl_surface_commit(FSurface);
        FDamage = {0, 0, FWidth, FHeight};
        // FContent survives hiding, so the whole picture can be sent again with the next role
        // without a repaint by the program.
        for (const auto& buffer : FBuffers) buffer->AddMissing(FDamage);
    }
}

// Returns before creating anything when the parent has no xdg_surface, so a failed attempt leaves
// no half-made role behind.
bool TWaylandWindow::CreatePopup() {
    const IWaylandHost::TGlobals& globals = FHost.Globals();
    xdg_surface* parent = !FParent ? nullptr
                          : FParent->FFrame ? libdecor_frame_get_xdg_surface(FParent->FFrame)
                                            : FParent->FXdgSurface;
    if (!parent) return false;
    FXdgSurface = xdg_wm_base_get_xdg_surface(globals.WmBase, FSurface);
    static const xdg_surface_listener surfaceListener = {
        [](void* data, xdg_surface* surface, uint32_t serial) {
            TWaylandWindow& window = windowOf(data);
            // The acknowledgement must come before the commit that answers it. The size in a
            // popup's configure is ignored: the window keeps its own.
            xdg_surface_ack_configure(surface, serial);
            window.FConfigured = true;
            window.FCommitWanted = true;
            window.Commit();
        },
    };
    xdg_surface_add_listener(FXdgSurface, &surfaceListener, this);
    // In the parent's logical units; the protocol wants an anchor of at
    // least 1 x 1.
    const auto logical = [this](int32_t pixels) { return int32_t(int64_t(pixels) * 96 / FParent->FDensity); };
    // Converted with the parent's density, not this window's, and without the lower limit of 1
    // that ToLogical has, so an edge at 0 stays at 0. 100 pixels at density 144 become 66.
    int32_t left = logical(FAnchor.Left);
    int32_t top = logical(FAnchor.Top);
    // Popups are placed in the parent's window geometry, which libdecor's
    // title bar extends above the content.
    int32_t right = logical(FAnchor.Right);
    int32_t bottom = logical(FAnchor.Bottom);
    if (FParent->FFrame) {
        int frameX = 0, frameY = 0;
        libdecor_frame_translate_coordinate(FParent->FFrame, left, top, &frameX, &frameY);
        // The far edges move by the same offset as the near ones, so this must happen before left
        // and top are overwritten. If a title bar moves top from 10 to 40, a bottom of 20 becomes
        // 50.
        right += frameX - left;
        bottom += frameY - top;
        left = frameX;
        top = frameY;
    }
    xdg_positioner* positioner = xdg_wm_base_create_positioner(globals.WmBase);
    xdg_positioner_set_size(positioner, ToLogical(FWidth), ToLogical(FHeight));
    xdg_positioner_set_anchor_rect(positioner, left, top, std::max(1, right - left), std::max(1, bottom - top));
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_BOTTOM_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(
        positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X | XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y |
                        XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
    FPopup = xdg_surface_get_popup(FXdgSurface, parent, positioner);
    // The popup took the positioner's state when it was created, so the positioner is no longer
    // needed.
    xdg_positioner_destroy(positioner);
    static const xdg_popup_listener popupListener = {
        [](void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {},
        // The compositor took it away: the window hides, as a closed one does.
        [](void* data, xdg_popup*) {
            // Only the event is queued here. The popup object stays until Show(false) or the
            // destructor calls DestroyRole.
            TBackendEvent close;
            close.Kind = TBackendEvent::TKind::Close;
            close.Window = windowOf(data).FId;
            windowOf(data).FHost.Post(close);
        },
        [](void*, xdg_popup*, uint32_t) {},
    };
    xdg_popup_add_listener(FPopup, &popupListener, this);
    wl_surface_commit(FSurface);
    return true;
}

// Picks one of three roles: a popup for tooltips, a libdecor frame when the compositor has no
// decoration manager, or else our own xdg_toplevel. FConfigured is cleared first, since each new
// role must wait for its own first configure.
void TWaylandWindow::CreateRole() {
    const IWaylandHost::TGlobals& globals = FHost.Globals();
    FConfigured = false;
    // A tooltip whose parent shows nothing to hang from is not shown.
    if (FTooltip) {
        CreatePopup();
        return;
    }
    // The library is asked for only when the compositor cannot decorate, so it is not started
    // where it has no use.
    libdecor* decorations = globals.DecorationManager ? nullptr : FHost.Decorations();
    if (decorations) {
        static libdecor_frame_interface frameInterface = {
            [](libdecor_frame*, libdecor_configuration* configuration, void* data) {
                windowOf(data).ConfigureDecorated(configuration);
            },
            [](libdecor_frame*, void* data) {
                TBackendEvent close;
                close.Kind = TBackendEvent::TKind::Close;
                close.Window = windowOf(data).FId;
                windowOf(data).FHost.Post(close);
            },
            // The decorations changed and wait for the main surface's commit.
            [](libdecor_frame*, void* data) {
                TWaylandWindow& window = windowOf(data);
                // A plain surface commit and not Commit(), which would hold back while a frame is
                // in flight or send nothing when no change is pending. Before the first configure
                // there is nothing to apply it to.
                if (window.FConfigured) wl_surface_commit(window.FSurface);
            },
            [](libdecor_frame*, const char*, void*) {},
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        };
        // May yield null; the window then falls through to the plain xdg_toplevel below.
        FFrame = libdecor_decorate(decorations, FSurface, &frameInterface, this);
    }
    if (FFrame) {
        libdecor_frame_set_title(FFrame, FTitle.c_str());
        libdecor_frame_set_app_id(FFrame, FHost.AppId().c_str());
        if (FParent && FParent->FFrame) libdecor_frame_set_parent(FFrame, FParent->FFrame);
        if (!FResizable) {
            // Equal lower and upper limits fix the size, in logical units as everywhere in the
            // protocol.
            libdecor_frame_set_min_content_size(FFrame, ToLogical(FWidth), ToLogical(FHeight));
            libdecor_frame_set_max_content_size(FFrame, ToLogical(FWidth), ToLogical(FHeight));
            libdecor_frame_unset_capabilities(FFrame, LIBDECOR_ACTION_RESIZE);
        }
        libdecor_frame_map(FFrame);
        return;
    }

    // Our own role: the compositor decorates it where it offers
    // xdg-decoration; where libdecor cannot be had it goes undecorated.
    FXdgSurface = xdg_wm_base_get_xdg_surface(globals.WmBase, FSurface);
    static const xdg_surface_listener surfaceListener = {
        [](void* data, xdg_surface* surface, uint32_t serial) {
            // The toplevel's own configure comes before this one and only fills the FPending
            // fields. This event closes the sequence, so the values are applied here together.
            TWaylandWindow& window = windowOf(data);
            xdg_surface_ack_configure(surface, serial);
            if (!window.Configure(window.FPendingWidth, window.FPendingHeight, window.FPendingFloating))
                window.Commit();
        },
    };
    xdg_surface_add_listener(FXdgSurface, &surfaceListener, this);
    FToplevel = xdg_surface_get_toplevel(FXdgSurface);
    static const xdg_toplevel_listener toplevelListener = {
        [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
            TWaylandWindow& window = windowOf(data);
            window.FPendingWidth = width;
            window.FPendingHeight = height;
            window.FPendingFloating = true;
            // An empty state list leaves the window floating. The range test relies on the four
            // tiled states having consecutive values.
            const auto* state = static_cast<const uint32_t*>(states->data);
            for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
                if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED || state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN ||
                    (state[i] >= XDG_TOPLEVEL_STATE_TILED_LEFT && state[i] <= XDG_TOPLEVEL_STATE_TILED_BOTTOM))
                    window.FPendingFloating = false;
        },
        [](void* data, xdg_toplevel*) {
            TBackendEvent close;
            close.Kind = TBackendEvent::TKind::Close;
            close.Window = windowOf(data).FId;
            windowOf(data).FHost.Post(close);
        },
        [](void*, xdg_toplevel*, int32_t, int32_t) {},
        [](void*, xdg_toplevel*, wl_array*) {},
    };
    xdg_toplevel_add_listener(FToplevel, &toplevelListener, this);
    xdg_toplevel_set_title(FToplevel, FTitle.c_str());
    xdg_toplevel_set_app_id(FToplevel, FHost.AppId().c_str());
    if (FParent && FParent->FToplevel) xdg_toplevel_set_parent(FToplevel, FParent->FToplevel);
    if (!FResizable) {
        xdg_toplevel_set_min_size(FToplevel, ToLogical(FWidth), ToLogical(FHeight));
        xdg_toplevel_set_max_size(FToplevel, ToLogical(FWidth), ToLogical(FHeight));
    }
    if (globals.DecorationManager) {
        FDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(globals.DecorationManager, FToplevel);
        // Asked for before the first commit, so that the first configure can already take the
        // decorations into account.
        zxdg_toplevel_decoration_v1_set_mode(FDecoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    // The first commit carries no buffer: it asks for the first configure.
    wl_surface_commit(FSurface);
}

// The order follows the protocol: the decoration before its toplevel, and the popup or toplevel
// before the xdg_surface beneath it. Popups hanging from this window must be gone already;
// ForgetParent and ParentHides see to that. Clearing the pointers makes a second call harmless.
void TWaylandWindow::DestroyRole() {
    if (FFrame) libdecor_frame_unref(FFrame);
    if (FDecoration) zxdg_toplevel_decoration_v1_destroy(FDecoration);
    if (FPopup) xdg_popup_destroy(FPopup);
    if (FToplevel) xdg_toplevel_destroy(FToplevel);
    if (FXdgSurface) xdg_surface_destroy(FXdgSurface);
    FFrame = nullptr;
    FDecoration = nullptr;
    FPopup = nullptr;
    FToplevel = nullptr;
    FXdgSurface = nullptr;
    FConfigured = false;
}

// The title is kept even without a role, and CreateRole passes it on when the window is next
// shown.
void TWaylandWindow::SetTitle(const std::string& title) {
    FTitle = title;
    if (FToplevel) xdg_toplevel_set_title(FToplevel, FTitle.c_str());
    if (FFrame) libdecor_frame_set_title(FFrame, FTitle.c_str());
}

// FParent is not owned and is read again whenever a role is created, so ForgetParent must be
// called before the parent is deleted. The link is made at once only when both windows have the
// same kind of role; otherwise it waits for CreateRole.
void TWaylandWindow::SetParent(TWaylandWindow* parent) {
    FParent = parent;
    if (!parent) return;
    if (FToplevel && parent->FToplevel) xdg_toplevel_set_parent(FToplevel, parent->FToplevel);
    if (FFrame && parent->FFrame) libdecor_frame_set_parent(FFrame, parent->FFrame);
}

//-----------------------------------------------------------------------------
// Sizes
//-----------------------------------------------------------------------------

bool TWaylandWindow::Configure(int32_t logicalWidth, int32_t logicalHeight, bool floating) {
    FConfigured = true;
    FCommitWanted = true;
    int32_t width = FWidth;
    int32_t height = FHeight;
    if (logicalWidth > 0 && logicalHeight > 0) {
        // A size the window already has in logical units keeps its pixels,
        // so that rounding does not shift it by one.
        const auto pixels = [this](int32_t logical) {
            return std::max<int32_t>(1, int32_t(std::min<int64_t>((int64_t(logical) * FDensity + 48) / 96, maxSide)));
        };
        // Each side is compared on its own. At density 144 a width of 151 pixels is 101 logical
        // units; converting 101 back would give (14544 + 48) / 96 = 152, and the window would grow
        // by a pixel though the compositor asked for no change.
        if (logicalWidth != ToLogical(FWidth)) width = pixels(logicalWidth);
        if (logicalHeight != ToLogical(FHeight)) height = pixels(logicalHeight);
    } else if (floating) {
        // No size: the window's own, the one it had before it was maximized.
        width = FFloatingWidth;
        height = FFloatingHeight;
    }
    if (floating) {
        // Recorded only while floating, so that a maximized or tiled size never replaces the one
        // to return to.
        FFloatingWidth = width;
        FFloatingHeight = height;
    }
    if (width == FWidth && height == FHeight) return false;
    // Resize comes before the event is filled, so the event carries the new pixel size. The
    // program repaints in answer to it.
    Resize(width, height);
    TBackendEvent resized;
    resized.Kind = TBackendEvent::TKind::Resize;
    resized.Window = FId;
    resized.X = FWidth;
    resized.Y = FHeight;
    FHost.Post(resized);
    return true;
}

void TWaylandWindow::ConfigureDecorated(libdecor_configuration* configuration) {
    int width = 0;
    int height = 0;
    if (!libdecor_configuration_get_content_size(configuration, FFrame, &width, &height)) {
        // A size of 0 tells Configure to choose, which for a floating window means its last
        // floating size.
        width = 0;
        height = 0;
    }
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    if (!libdecor_configuration_get_window_state(configuration, &state)) state = LIBDECOR_WINDOW_STATE_NONE;
    const int notFloating = LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN |
                            LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                            LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM;
    const bool resized = Configure(width, height, (state & notFloating) == 0);
    // Built after Configure, which may have changed the size. Passing the configuration along also
    // acknowledges it, so this is done even when nothing changed, and before the surface commit
    // that applies it.
    libdecor_state* content = libdecor_state_new(ToLogical(FWidth), ToLogical(FHeight));
    libdecor_frame_commit(FFrame, content, configuration);
    libdecor_state_free(content);
    // After a resize the new pixels come with the repaint it causes.
    if (!resized) Commit();
}

// Tells libdecor of a size the program chose, hence no configuration to answer. Before the first
// configure it is skipped, because ConfigureDecorated will send the current size then.
void TWaylandWindow::CommitDecorationState() {
    if (!FFrame || !FConfigured) return;
    libdecor_state* state = libdecor_state_new(ToLogical(FWidth), ToLogical(FHeight));
    libdecor_frame_commit(FFrame, state, nullptr);
    libdecor_state_free(state);
}

// Posts no Resize event, since the program itself asked for the size. It also becomes the floating
// size, so a later configure without a size does not undo it.
void TWaylandWindow::SetClientSize(int32_t width, int32_t height) {
    width = std::clamp(width, 1, maxSide);
    height = std::clamp(height, 1, maxSide);
    if (width == FWidth && height == FHeight) return;
    FFloatingWidth = width;
    FFloatingHeight = height;
    Resize(width, height);
    CommitDecorationState();
    FCommitWanted = true;
}

// Expects sides of at least 1 and no more than maxSide, which the callers ensure. The top left
// part common to both sizes is kept and the rest is opaque black: going from 800 x 600 to 400 x
// 700 copies 600 rows of 400 pixels.
void TWaylandWindow::Resize(int32_t width, int32_t height) {
    std::vector<uint32_t> content(size_t(width) * size_t(height), 0xFF000000u);
    for (int32_t y = 0; y < std::min(height, FHeight); ++y)
        std::copy_n(FContent.begin() + ptrdiff_t(y) * FWidth, std::min(width, FWidth),
                    content.begin() + ptrdiff_t(y) * width);
    FContent = std::move(content);
    FWidth = width;
    FHeight = height;
    FDamage = {0, 0, width, height};
    // Buffers of the old size go as soon as the compositor has let them go.
    std::erase_if(FBuffers, [](const auto& buffer) { return !buffer->Busy(); });
}

// Density 192 at 800 x 600 gives buffer scale 2 and no viewport. At 800 x 601 the height does not
// divide by 2, so the scale is 1 with a viewport if there is one. Density 144 is no multiple of 96
// and goes the same way. The test for scale >= 1 comes first and guards the divisions.
TSurfaceScale SurfaceScaleFor(int32_t density, int32_t width, int32_t height, bool fractional, bool viewporter) {
    const int32_t scale = density % 96 == 0 ? density / 96 : 0;
    const bool whole = scale >= 1 && width % scale == 0 && height % scale == 0 && !fractional;
    return {whole ? scale : 1, !whole && viewporter};
}

// Sends only what differs from the values last set. These requests are pending state that takes
// effect with the next surface commit, so Commit calls this before attaching, and a buffer is
// never paired with the scale of another size.
void TWaylandWindow::ApplyScale() {
    const IWaylandHost::TGlobals& globals = FHost.Globals();
    const TSurfaceScale chosen =
        SurfaceScaleFor(FDensity, FWidth, FHeight, FFractionalScale != nullptr, globals.Viewporter != nullptr);
    if (chosen.Viewport && !FViewport) FViewport = wp_viewporter_get_viewport(globals.Viewporter, FSurface);
    const bool viewport = chosen.Viewport && FViewport;
    const int32_t bufferScale = chosen.BufferScale;
    if (bufferScale != FBufferScale) {
        wl_surface_set_buffer_scale(FSurface, bufferScale);
        FBufferScale = bufferScale;
    }
    // -1 for both sides removes the destination again. The viewport object itself is kept, because
    // a surface may have only one.
    const int32_t destinationWidth = viewport ? ToLogical(FWidth) : -1;
    const int32_t destinationHeight = viewport ? ToLogical(FHeight) : -1;
    if (FViewport && (destinationWidth != FViewportWidth || destinationHeight != FViewportHeight)) {
        wp_viewport_set_destination(FViewport, destinationWidth, destinationHeight);
        FViewportWidth = destinationWidth;
        FViewportHeight = destinationHeight;
    }
}

//-----------------------------------------------------------------------------
// Pixels
//-----------------------------------------------------------------------------

void TWaylandWindow::Present(const TBitmap& bitmap, const TRect& area) {
    // Clipped to both bitmap and window, which can differ around a resize: a bitmap of 800 x 600
    // in a window of 1000 x 500 can update at most 800 x 500.
    const TRect r =
        Intersect(area, {0, 0, std::min(bitmap.Width(), FWidth), std::min(bitmap.Height(), FHeight)});
    if (r.IsEmpty()) return;
    // ARGB8888, opaque.
    ConvertPixels(bitmap, r, FContent.data(), ptrdiff_t(FWidth) * 4, r.Left, r.Top, TPixelWord{});
    FDamage = Union(FDamage, r);
    // Buffers still held by the compositor are marked too, so they catch up when they are next
    // used.
    for (const auto& buffer : FBuffers) buffer->AddMissing(r);
    Commit();
}

// Never returns null. Buffers of another size are dropped here once released; those still held
// stay until a later call.
TShmBuffer* TWaylandWindow::FreeBuffer() {
    std::erase_if(FBuffers, [this](const auto& buffer) {
        return !buffer->Busy() && (buffer->Width() != FWidth || buffer->Height() != FHeight);
    });
    for (const auto& buffer : FBuffers)
        if (!buffer->Busy() && buffer->Width() == FWidth && buffer->Height() == FHeight) return buffer.get();
    // Both are still held (or none exists yet): one more.
    auto buffer = std::make_unique<TShmBuffer>(FHost.Globals().Shm, FWidth, FHeight);
    // A new buffer has none of the content yet, so Commit copies the full picture into it.
    buffer->AddMissing({0, 0, FWidth, FHeight});
    FBuffers.push_back(std::move(buffer));
    return FBuffers.back().get();
}

void TWaylandWindow::Flush() {
    if (FCommitWanted || !FDamage.IsEmpty()) Commit();
}

// Does nothing before the first configure, when attaching a buffer would be a protocol error, or
// while a frame is in flight. The pending damage stays recorded in both cases and a later call
// sends it.
void TWaylandWindow::Commit() {
    if (!FConfigured || FFrameCallback) return;
    if (FDamage.IsEmpty()) {
        if (FCommitWanted) wl_surface_commit(FSurface);
        FCommitWanted = false;
        return;
    }
    ApplyScale();
    TShmBuffer& buffer = *FreeBuffer();
    // What this buffer lacks can be more than FDamage. If rows 0 to 9 went out in another buffer
    // and rows 20 to 29 changed since, this one must take in both, while the compositor is told
    // only of the latter.
    const TRect missing = Intersect(buffer.Missing(), {0, 0, FWidth, FHeight});
    for (int32_t y = missing.Top; y < missing.Bottom; ++y)
        std::memcpy(buffer.Row(y) + missing.Left, FContent.data() + ptrdiff_t(y) * FWidth + missing.Left,
                    size_t(missing.Width()) * 4);
    buffer.ClearMissing();
    wl_surface_attach(FSurface, buffer.Buffer(), 0, 0);
    wl_surface_damage_buffer(FSurface, FDamage.Left, FDamage.Top, int32_t(FDamage.Width()), int32_t(FDamage.Height()));
    // The callback request belongs to the commit that follows, so it has to be made before it.
    FFrameCallback = wl_surface_frame(FSurface);
    static const wl_callback_listener frameListener = {
        [](void* data, wl_callback* callback, uint32_t) {
            TWaylandWindow& window = windowOf(data);
            wl_callback_destroy(callback);
            window.FFrameCallback = nullptr;
            // Sends what was presented while the frame was in flight. A commit wanted without new
            // pixels is left to Flush.
            if (!window.FDamage.IsEmpty()) window.Commit();
        },
    };
    wl_callback_add_listener(FFrameCallback, &frameListener, this);
    wl_surface_commit(FSurface);
    // From here the compositor may read the buffer, so FreeBuffer must not offer it again until it
    // is released.
    buffer.SetBusy();
    FDamage = {};
    FCommitWanted = false;
    // Reported only for commits that carry pixels; the bare commit above returns earlier.
    FHost.FrameCommitted();
}

}  // namespace gleam

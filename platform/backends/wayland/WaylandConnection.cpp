// The Wayland backend's connection: globals, input, the event queue and the
// wait.
//
// Index:
//   [SECTION] The connection and its globals
//   [SECTION] Outputs and density
//   [SECTION] Pointer
//   [SECTION] Keyboard
//   [SECTION] Waiting

#include "WaylandConnection.h"

#include "platform/backends/XkbKeys.h"

#include <libdecor.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "xdg-decoration-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"
#include "WaylandWindow.h"

namespace gleam {

namespace {

// Binding a higher version than the compositor offers is a protocol error, and one above `wanted`
// could bring events the listeners have no slot for. A seat offered at 9 and wanted at 5 is bound
// at 5.
template <class T>
T* bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
}

// The steady clock, so that setting the system time moves neither the start-up deadline nor a key
// repeat.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// For messages only: the connection itself is opened with nullptr, which leaves the choice of
// socket to libwayland.
std::string displayName() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name && *name ? name : "wayland-0";
}

// How long start-up waits for the compositor's first answers: a frozen
// compositor, or a socket that accepts and never answers, must not hang
// the program, which then tries X11 or says why it cannot start.
constexpr int64_t ProbeMs = 1000;

enum class TRoundTrip { Done, Failed, TimedOut };

// wl_display_roundtrip, but waiting no later than `deadline` (nowMs).
TRoundTrip roundTripBy(wl_display* display, int64_t deadline) {
    // Lives on this stack frame and is written by the callback's listener, so the callback must be
    // destroyed before the function returns.
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback_add_listener(callback, &listener, &done);
    TRoundTrip result = TRoundTrip::Done;
    const int fd = wl_display_get_fd(display);
    // The time left is worked out anew after each interrupted poll, so signals cannot stretch the
    // deadline. An error or hang-up on the descriptor also counts as ready; the flush or read that
    // follows then reports it.
    const auto waitFor = [&](short events) {
        for (;;) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) return TRoundTrip::TimedOut;
            pollfd p{fd, events, 0};
            const int ready = poll(&p, 1, int(left));
            if (ready > 0) return TRoundTrip::Done;
            if (ready < 0 && errno != EINTR) return TRoundTrip::Failed;
        }
    };
    while (!done && result == TRoundTrip::Done) {
        // Runs the handlers of events already read, among them Global and the callback that sets
        // `done`.
        if (wl_display_dispatch_pending(display) < 0) {
            result = TRoundTrip::Failed;
            break;
        }
        if (done) break;
        // EAGAIN means the socket's send buffer is full: the rest of the requests goes out once it
        // is writable. Without the flush the compositor would not see the sync and could not
        // answer it.
        while (wl_display_flush(display) < 0 && result == TRoundTrip::Done)
            result = errno == EAGAIN ? waitFor(POLLOUT) : TRoundTrip::Failed;
        if (result != TRoundTrip::Done) break;
        if (wl_display_prepare_read(display) != 0) continue;  // events queued meanwhile
        result = waitFor(POLLIN);
        if (result != TRoundTrip::Done) {
            // A successful prepare_read must be followed by a read or a cancel; an announced read
            // left open would block other readers of the display.
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) < 0) result = TRoundTrip::Failed;
    }
    wl_callback_destroy(callback);
    return result;
}

}  // namespace

//=============================================================================
// [SECTION] The connection and its globals
//=============================================================================


TWaylandConnection::TWaylandConnection() : FAppId(program_invocation_short_name) {
    FGlobals.Display = wl_display_connect(nullptr);
    if (!FGlobals.Display)
        throw ENoDisplay("no Wayland compositor at WAYLAND_DISPLAY=" + displayName() + " (" + std::strerror(errno) + ")");
    FRegistry = wl_display_get_registry(FGlobals.Display);
    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            static_cast<TWaylandConnection*>(data)->Global(registry, name, interface, version);
        },
        [](void* data, wl_registry*, uint32_t name) { static_cast<TWaylandConnection*>(data)->GlobalRemove(name); },
    };
    wl_registry_add_listener(FRegistry, &registryListener, this);
    // The globals, then what they tell about themselves (scales, seat capabilities).
    const int64_t deadline = nowMs() + ProbeMs;
    // Both round trips share one deadline: if the first takes 700 ms, the second has 300. The
    // first runs Global, which binds the objects; their own first events can only follow after
    // that, hence the second.
    TRoundTrip probe = roundTripBy(FGlobals.Display, deadline);
    if (probe == TRoundTrip::Done) probe = roundTripBy(FGlobals.Display, deadline);
    const bool reached = probe == TRoundTrip::Done;
    std::string missing;
    // Only these three are required, the other globals are optional. A wl_compositor below version
    // 4 is not bound by Global and so counts as missing too.
    if (!FGlobals.Compositor) missing = "wl_compositor 4";
    else if (!FGlobals.Shm) missing = "wl_shm";
    else if (!FGlobals.WmBase) missing = "xdg_wm_base";
    if (!reached || !missing.empty()) {
        const std::string why = reached                             ? "it offers no " + missing
                                : probe == TRoundTrip::TimedOut ? "it did not answer within 1 s"
                                                                : "the connection failed";
        // A constructor that throws does not run its destructor, so what has been bound so far is
        // released by hand.
        Release();
        throw ENoDisplay("the Wayland compositor at WAYLAND_DISPLAY=" + displayName() + " cannot be used: " + why);
    }
    FXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    FCursorSurface = wl_compositor_create_surface(FGlobals.Compositor);
}

TWaylandConnection::~TWaylandConnection() { Release(); }

// Runs from the destructor and from a failed start, so each handle may still be null, and the
// pointers are cleared afterwards. The order matters: windows go first because they use the
// globals, objects go before the managers that made them, and the display goes last because every
// proxy belongs to it.
void TWaylandConnection::Release() {
    FWindows.clear();
    if (FDecorations) libdecor_unref(FDecorations);
    if (FCursorSurface) wl_surface_destroy(FCursorSurface);
    if (FCursorTheme) wl_cursor_theme_destroy(FCursorTheme);
    if (FKeyState) xkb_state_unref(FKeyState);
    if (FKeymap) xkb_keymap_unref(FKeymap);
    if (FXkb) xkb_context_unref(FXkb);
    if (FPointer) wl_pointer_destroy(FPointer);
    if (FKeyboard) wl_keyboard_destroy(FKeyboard);
    if (FSeat) wl_seat_destroy(FSeat);
    for (TOutput& output : FOutputs) {
        if (output.Logical) zxdg_output_v1_destroy(output.Logical);
        wl_output_destroy(output.Output);
    }
    if (FOutputManager) zxdg_output_manager_v1_destroy(FOutputManager);
    FOutputManager = nullptr;
    if (FGlobals.FractionalScaleManager) wp_fractional_scale_manager_v1_destroy(FGlobals.FractionalScaleManager);
    if (FGlobals.Viewporter) wp_viewporter_destroy(FGlobals.Viewporter);
    if (FGlobals.DecorationManager) zxdg_decoration_manager_v1_destroy(FGlobals.DecorationManager);
    if (FGlobals.WmBase) xdg_wm_base_destroy(FGlobals.WmBase);
    if (FGlobals.Shm) wl_shm_destroy(FGlobals.Shm);
    if (FGlobals.Compositor) wl_compositor_destroy(FGlobals.Compositor);
    if (FRegistry) wl_registry_destroy(FRegistry);
    if (FGlobals.Display) wl_display_disconnect(FGlobals.Display);
    FGlobals = {};
    FOutputs.clear();
    FDecorations = nullptr;
    FCursorSurface = nullptr;
    FCursorTheme = nullptr;
    FKeyState = nullptr;
    FKeymap = nullptr;
    FXkb = nullptr;
    FPointer = nullptr;
    FKeyboard = nullptr;
    FSeat = nullptr;
    FRegistry = nullptr;
}

void TWaylandConnection::Global(wl_registry* registry, uint32_t name, const char* interface,
                                          uint32_t version) {
    // Runs for each global at start-up and again for one that appears later, such as a monitor
    // plugged in. The version passed to bind is the highest whose events the listener here
    // handles.
    const std::string_view kind(interface);
    // Version 4 brought wl_surface_damage_buffer, which SetCursor calls.
    if (kind == wl_compositor_interface.name && version >= 4) {
        FGlobals.Compositor = bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (kind == wl_shm_interface.name) {
        FGlobals.Shm = bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (kind == xdg_wm_base_interface.name) {
        FGlobals.WmBase = bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 2);
        // The compositor pings to see whether the program still responds. The pong is sent from
        // the dispatch, so a program that stops calling Dispatch can be shown as hanging.
        static const xdg_wm_base_listener listener = {
            [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
        };
        xdg_wm_base_add_listener(FGlobals.WmBase, &listener, this);
    } else if (kind == zxdg_decoration_manager_v1_interface.name) {
        FGlobals.DecorationManager =
            bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (kind == wp_viewporter_interface.name) {
        FGlobals.Viewporter = bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    } else if (kind == wp_fractional_scale_manager_v1_interface.name) {
        FGlobals.FractionalScaleManager = bind<wp_fractional_scale_manager_v1>(
            registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (kind == wl_seat_interface.name && !FSeat) {
        // The first seat announced is the one used; the condition above passes over others.
        // Version 5 covers repeat_info, which gives Key its repeat rate, and the pointer's frame
        // and axis events up to axis_discrete.
        FSeat = bind<wl_seat>(registry, name, &wl_seat_interface, version, 5);
        static const wl_seat_listener listener = {
            [](void* data, wl_seat*, uint32_t capabilities) {
                static_cast<TWaylandConnection*>(data)->SeatCapabilities(capabilities);
            },
            [](void*, wl_seat*, const char*) {},
        };
        wl_seat_add_listener(FSeat, &listener, this);
    } else if (kind == zxdg_output_manager_v1_interface.name) {
        FOutputManager = bind<zxdg_output_manager_v1>(registry, name, &zxdg_output_manager_v1_interface, version, 3);
        // Globals come in no fixed order: outputs announced before the manager are caught up here,
        // later ones when they are added below.
        for (TOutput& output : FOutputs) WatchLogicalSize(output);
    } else if (kind == wl_output_interface.name && version >= 2) {
        // Version 2 is the first whose outputs send their scale.
        TOutput output;
        output.Output = bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        // The registry's number for this output, the only thing GlobalRemove is given to find it
        // by.
        output.Name = name;
        // The handlers get the connection and look the entry up by its proxy instead of holding a
        // pointer to it, because entries move when FOutputs grows or loses one.
        static const wl_output_listener listener = {
            [](void* data, wl_output* which, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
               int32_t transform) {
                // A quarter turn swaps the sides: the mode stays 3840x2160 while the logical size
                // is upright, so PixelsPerInch must compare the mode's height with the logical
                // width.
                if (TOutput* o = static_cast<TWaylandConnection*>(data)->FindOutput(which))
                    o->Turned = transform == WL_OUTPUT_TRANSFORM_90 || transform == WL_OUTPUT_TRANSFORM_270 ||
                                transform == WL_OUTPUT_TRANSFORM_FLIPPED_90 ||
                                transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
            },
            [](void* data, wl_output* which, uint32_t flags, int32_t width, int32_t height, int32_t) {
                TOutput* o = static_cast<TWaylandConnection*>(data)->FindOutput(which);
                // An output may list modes it is not using; only the current one says how many
                // pixels it shows.
                if (o && (flags & WL_OUTPUT_MODE_CURRENT)) {
                    o->ModeWidth = width;
                    o->ModeHeight = height;
                }
            },
            [](void*, wl_output*) {},
            [](void* data, wl_output* which, int32_t scale) {
                auto* connection = static_cast<TWaylandConnection*>(data);
                TOutput* o = connection->FindOutput(which);
                // A scale below 1 is taken as 1, and a repeated value stops here, before the
                // windows are gone through.
                if (!o || o->Scale == std::max(1, scale)) return;
                o->Scale = std::max(1, scale);
                // A live change of the output's scale reaches the windows on it.
                for (const auto& [id, window] : connection->FWindows)
                    if (std::find(window->Outputs().begin(), window->Outputs().end(), which) != window->Outputs().end())
                        connection->WindowDensityMayHaveChanged(*window);
            },
#ifdef WL_OUTPUT_NAME_SINCE_VERSION
            [](void*, wl_output*, const char*) {},
            [](void*, wl_output*, const char*) {},
#endif
        };
        wl_output_add_listener(output.Output, &listener, this);
        FOutputs.push_back(output);
        WatchLogicalSize(FOutputs.back());
    }
}

// The output's size in logical units, from which its fractional scale
// follows before any window of ours is on it.
void TWaylandConnection::WatchLogicalSize(TOutput& output) {
    // Called both when the manager appears and when an output does; whichever comes second does
    // the work, and the check on Logical keeps an output from being watched twice.
    if (!FOutputManager || output.Logical) return;
    output.Logical = zxdg_output_manager_v1_get_xdg_output(FOutputManager, output.Output);
    static const zxdg_output_v1_listener listener = {
        [](void*, zxdg_output_v1*, int32_t, int32_t) {},
        [](void* data, zxdg_output_v1* which, int32_t width, int32_t height) {
            for (TOutput& o : static_cast<TWaylandConnection*>(data)->FOutputs)
                if (o.Logical == which) {
                    o.LogicalWidth = width;
                    o.LogicalHeight = height;
                }
        },
        [](void*, zxdg_output_v1*) {},
        [](void*, zxdg_output_v1*, const char*) {},
        [](void*, zxdg_output_v1*, const char*) {},
    };
    zxdg_output_v1_add_listener(output.Logical, &listener, this);
}

// The pointer holds only until FOutputs next changes. Null means the output is not, or no longer,
// in the list, so callers must check.
TWaylandConnection::TOutput* TWaylandConnection::FindOutput(wl_output* output) {
    for (TOutput& o : FOutputs)
        if (o.Output == output) return &o;
    return nullptr;
}

void TWaylandConnection::GlobalRemove(uint32_t name) {
    // Only outputs are taken out; the number of any other global matches no entry and changes
    // nothing. The logical-size object is destroyed before the output it describes.
    std::erase_if(FOutputs, [name](const TOutput& output) {
        if (output.Name != name) return false;
        if (output.Logical) zxdg_output_v1_destroy(output.Logical);
        wl_output_destroy(output.Output);
        return true;
    });
}

libdecor* TWaylandConnection::Decorations() {
    // Made on first use, so libdecor is not started unless a window asks for it. A failure is
    // remembered: later calls return null at once instead of trying and reporting again.
    if (FDecorations || FDecorationsFailed) return FDecorations;
    // Static because libdecor keeps the pointer for as long as its context lives.
    static libdecor_interface decorInterface = {
        [](libdecor*, libdecor_error, const char* message) {
            std::cerr << "window decorations: " << (message ? message : "failed") << '\n';
        },
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    FDecorations = libdecor_new(FGlobals.Display, &decorInterface);
    FDecorationsFailed = !FDecorations;
    return FDecorations;
}

void TWaylandConnection::WindowDensityMayHaveChanged(TWaylandWindow& window) {
    // Outputs the connection no longer knows are left out, so the list may be empty;
    // SurfaceDensity then has only the window's preferred scale, in 120ths, to go by.
    std::vector<int32_t> scales;
    for (wl_output* output : window.Outputs())
        if (const TOutput* o = FindOutput(output)) scales.push_back(o->Scale);
    const int32_t density = SurfaceDensity(window.PreferredScale120(), scales);
    // ReportedDensity is what the program last heard, so each change is posted once: from 96 to
    // 144 gives one event with X = 144, and a second call at 144 gives none.
    if (density <= 0 || density == window.ReportedDensity) return;
    window.ReportedDensity = density;
    TBackendEvent event = EventFor(TBackendEvent::TKind::DensityChanged, window.Id());
    event.X = density;
    Post(event);
}

void TWaylandConnection::FrameCommitted() {
    // Only the first frame of any window can post the Quit. It carries window 0, so it belongs to
    // no window and is not dropped when one is destroyed.
    if (FQuitAfterFirstPresent && !FPresented) Post(EventFor(TBackendEvent::TKind::Quit, 0));
    FPresented = true;
}

TBackendEvent TWaylandConnection::EventFor(TBackendEvent::TKind kind, TWindowId window) const {
    TBackendEvent event;
    event.Kind = kind;
    event.Window = window;
    return event;
}

// Null for an id that was never given out or whose window is destroyed; callers rely on this to
// ignore late calls.
TWaylandWindow* TWaylandConnection::Find(TWindowId id) const {
    const auto it = FWindows.find(id);
    return it == FWindows.end() ? nullptr : it->second.get();
}

TWaylandWindow* TWaylandConnection::FindSurface(wl_surface* surface) const {
    // libwayland passes a null surface when an event was under way while its surface was
    // destroyed. Surfaces that are not ours, such as libdecor's, also end in null.
    if (!surface) return nullptr;
    for (const auto& [id, window] : FWindows)
        if (window->Surface() == surface) return window.get();
    return nullptr;
}

TWaylandWindow& TWaylandConnection::MakeWindow(const TWindowOptions& options) {
    // Ids count up and are not reused after a window is destroyed, so an old id cannot reach a
    // newer window.
    const TWindowId id = FNextId++;
    auto window = std::make_unique<TWaylandWindow>(*this, id, options, options.PixelsPerInch);
    // Laid out for the connection's density: only a change from it is news.
    window->ReportedDensity = PixelsPerInch();
    // Taken before the move, which empties `window`. The map holds pointers, so the reference
    // stays good while other windows come and go, until DestroyWindow erases this one.
    TWaylandWindow& made = *window;
    FWindows[id] = std::move(window);
    if (options.Owner) made.SetParent(Find(options.Owner));
    return made;
}

void TWaylandConnection::ShowWindow(TWindowId id, bool visible) {
    TWaylandWindow* window = Find(id);
    if (!window) return;
    // The other windows are told before this one hides, while it is still in its shown state. All
    // of them are asked, since the connection keeps no list of a window's children.
    if (!visible)
        for (const auto& [other, w] : FWindows)
            if (w.get() != window) w->ParentHides(window);
    window->Show(visible);
}

void TWaylandConnection::DestroyWindow(TWindowId id) {
    TWaylandWindow* window = Find(id);
    if (!window) return;
    // Everything that refers to the window is cleared before it is erased: FPointerWindow and the
    // other windows' parent are plain pointers and would dangle.
    if (FPointerWindow == window) FPointerWindow = nullptr;
    if (FKeyboardWindow == id) {
        FKeyboardWindow = 0;
        // The saved repeat event carries this window's id, so a key still held would go on posting
        // to a window that is gone.
        FRepeatKey = 0;
    }
    for (const auto& [other, w] : FWindows)
        if (w.get() != window) w->ForgetParent(window);
    FWindows.erase(id);
    // Without this, WaitEvent could hand out events whose id Find no longer knows.
    std::erase_if(FEvents, [id](const TBackendEvent& event) { return event.Window == id; });
}

//=============================================================================
// [SECTION] Outputs and density
//=============================================================================

int32_t TWaylandConnection::PixelsPerInch() const {
    // Both protocols are needed: one tells the scale, the other lets a buffer be shown at a size
    // that is no integer multiple. FPreferredScale is in 120ths, and adding 60 before the division
    // rounds to nearest: 131 gives 12636 / 120 = 105, where the exact value is 104.8.
    const bool fractional = FGlobals.FractionalScaleManager && FGlobals.Viewporter;
    // What the compositor prefers for our windows, once it has said so.
    if (fractional && FPreferredScale > 0) return std::max<int32_t>(1, int32_t((96 * FPreferredScale + 60) / 120));
    int32_t pixelsPerInch = 0;
    for (const TOutput& output : FOutputs) {
        // A fractional scale shows in the output's mode (pixels) against its
        // logical size; an integer one in its scale.
        const int64_t pixels = output.Turned ? output.ModeHeight : output.ModeWidth;
        // The integer scale stands unless the sizes are known. With a mode 3840 wide and a logical
        // width of 2560, the line below gives (2 * 96 * 3840 + 2560) / 5120 = 144; adding the
        // divisor's half rounds to nearest, and the 64-bit `pixels` keeps the product from
        // overflowing.
        int32_t outputPpi = 96 * output.Scale;
        if (fractional && pixels > 0 && output.LogicalWidth > 0)
            outputPpi = int32_t((2 * 96 * pixels + output.LogicalWidth) / (2 * int64_t(output.LogicalWidth)));
        // The largest output wins: one at 96 beside one at 144 gives 144.
        pixelsPerInch = std::max(pixelsPerInch, outputPpi);
    }
    // Without a single output, 96 stands for a scale of 1.
    return pixelsPerInch > 0 ? pixelsPerInch : 96;
}

//=============================================================================
// [SECTION] Pointer
//=============================================================================

void TWaylandConnection::SeatCapabilities(uint32_t capabilities) {
    // The compositor sends the full set of capabilities whenever it changes, so each device is
    // made when its bit appears and dropped when it goes; the null checks keep a repeated bit from
    // making a second one.
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !FPointer) {
        FPointer = wl_seat_get_pointer(FSeat);
        // Events that are not used still get an empty handler, because libwayland aborts the
        // program when an event arrives for a null slot.
        static const wl_pointer_listener listener = {
            [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
                static_cast<TWaylandConnection*>(data)->PointerEnter(serial, surface, x, y);
            },
            [](void* data, wl_pointer*, uint32_t, wl_surface* surface) {
                static_cast<TWaylandConnection*>(data)->PointerLeave(surface);
            },
            [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                static_cast<TWaylandConnection*>(data)->PointerMotion(x, y);
            },
            [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
                static_cast<TWaylandConnection*>(data)->PointerButton(button, state);
            },
            [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
            [](void*, wl_pointer*) {},
            [](void*, wl_pointer*, uint32_t) {},
            [](void*, wl_pointer*, uint32_t, uint32_t) {},
            [](void*, wl_pointer*, uint32_t, int32_t) {},
#ifdef WL_POINTER_AXIS_VALUE120_SINCE_VERSION
            [](void*, wl_pointer*, uint32_t, int32_t) {},
#endif
        };
        wl_pointer_add_listener(FPointer, &listener, this);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && FPointer) {
        wl_pointer_destroy(FPointer);
        FPointer = nullptr;
        // PointerMotion and PointerButton do nothing while this is null.
        FPointerWindow = nullptr;
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !FKeyboard) {
        FKeyboard = wl_seat_get_keyboard(FSeat);
        static const wl_keyboard_listener listener = {
            [](void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
                static_cast<TWaylandConnection*>(data)->Keymap(format, fd, size);
            },
            [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
                static_cast<TWaylandConnection*>(data)->KeyboardFocus(surface, true);
            },
            [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
                static_cast<TWaylandConnection*>(data)->KeyboardFocus(surface, false);
            },
            [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
                static_cast<TWaylandConnection*>(data)->Key(key, state);
            },
            [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
               uint32_t group) {
                auto* connection = static_cast<TWaylandConnection*>(data);
                // The compositor sends the complete modifier state, so Key does not update
                // FKeyState itself. The event can come before a usable keymap, when there is no
                // state to update.
                if (connection->FKeyState)
                    xkb_state_update_mask(connection->FKeyState, depressed, latched, locked, 0, 0, group);
            },
            [](void* data, wl_keyboard*, int32_t rate, int32_t delay) {
                auto* connection = static_cast<TWaylandConnection*>(data);
                // The rate is in keys per second and the delay in milliseconds. A rate of 0 turns
                // repeat off, and RepeatKey then never divides by it.
                connection->FRepeatRate = std::max(0, rate);
                connection->FRepeatDelay = std::max(0, delay);
            },
        };
        wl_keyboard_add_listener(FKeyboard, &listener, this);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && FKeyboard) {
        wl_keyboard_destroy(FKeyboard);
        FKeyboard = nullptr;
    }
}

void TWaylandConnection::PointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    // Null when the pointer entered a surface that is not one of our windows.
    TWaylandWindow* window = FindSurface(surface);
    // Decorations are libdecor's surfaces: for our windows the pointer has left.
    if (FPointerWindow && FPointerWindow != window) Post(EventFor(TBackendEvent::TKind::MouseLeave, FPointerWindow->Id()));
    FPointerWindow = window;
    if (!window) return;
    // The pointer's image is undefined after each enter until the client sets it, and the request
    // must carry this enter's serial.
    SetCursor(serial);
    // An enter brings a position but need not be followed by a motion, so it is reported as a
    // move; otherwise a click without moving would use the old coordinates.
    PointerMotion(x, y);
}

void TWaylandConnection::PointerLeave(wl_surface* surface) {
    TWaylandWindow* window = FindSurface(surface);
    // A leave for a window that is not the current one is ignored, so a MouseLeave already posted
    // by PointerEnter is not posted twice.
    if (!window || window != FPointerWindow) return;
    FPointerWindow = nullptr;
    Post(EventFor(TBackendEvent::TKind::MouseLeave, window->Id()));
}

void TWaylandConnection::PointerMotion(wl_fixed_t x, wl_fixed_t y) {
    if (!FPointerWindow) return;
    // The position comes in logical units, as fixed-point numbers, and the program works in
    // pixels. The result is kept because button events carry no position of their own.
    FPointerX = FPointerWindow->ToPixels(wl_fixed_to_double(x));
    FPointerY = FPointerWindow->ToPixels(wl_fixed_to_double(y));
    TBackendEvent event = EventFor(TBackendEvent::TKind::MouseMove, FPointerWindow->Id());
    event.X = FPointerX;
    event.Y = FPointerY;
    event.Shift = Shift();
    Post(event);
}

void TWaylandConnection::PointerButton(uint32_t button, uint32_t state) {
    if (!FPointerWindow) return;
    TBackendEvent event = EventFor(
        state == WL_POINTER_BUTTON_STATE_PRESSED ? TBackendEvent::TKind::MouseDown : TBackendEvent::TKind::MouseUp,
        FPointerWindow->Id());
    // Other buttons return before the Post, so the program gets neither their press nor their
    // release.
    switch (button) {
        case BTN_LEFT: event.Button = TMouseButton::mbLeft; break;
        case BTN_RIGHT: event.Button = TMouseButton::mbRight; break;
        case BTN_MIDDLE: event.Button = TMouseButton::mbMiddle; break;
        default: return;
    }
    event.X = FPointerX;
    event.Y = FPointerY;
    event.Shift = Shift();
    Post(event);
}

// The arrow, at the window's scale; the theme's own, or libwayland-cursor's
// built-in one where no theme is installed.
void TWaylandConnection::SetCursor(uint32_t serial) {
    // A cursor buffer's scale is an integer, so the density is rounded up: 96 gives 1, 120 gives
    // 215 / 96 = 2, and 193 gives 3. A cursor that is too fine is scaled down by the compositor
    // rather than blurred up.
    const int32_t scale = std::max(1, (FPointerWindow->Density() + 95) / 96);
    // The theme is loaded again only when the scale changes, as when the pointer moves to a window
    // of another density.
    if (scale != FCursorScale) {
        if (FCursorTheme) wl_cursor_theme_destroy(FCursorTheme);
        const char* sizeText = std::getenv("XCURSOR_SIZE");
        // An unset, non-numeric or non-positive XCURSOR_SIZE gives 24. The size is in logical
        // units, so at scale 2 the theme is loaded at 48 pixels.
        const int size = sizeText && std::atoi(sizeText) > 0 ? std::atoi(sizeText) : 24;
        FCursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size * scale, FGlobals.Shm);
        FCursorScale = scale;
    }
    wl_cursor* cursor = FCursorTheme ? wl_cursor_theme_get_cursor(FCursorTheme, "left_ptr") : nullptr;
    if (!cursor || cursor->image_count == 0) return;
    wl_cursor_image* image = cursor->images[0];
    // The buffer belongs to the theme and must not be destroyed here.
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    // The hotspot is given in logical units, the image's in pixels: a hotspot at pixel 8 with
    // scale 2 is sent as 4.
    wl_pointer_set_cursor(FPointer, serial, FCursorSurface, int32_t(image->hotspot_x) / scale,
                          int32_t(image->hotspot_y) / scale);
    wl_surface_set_buffer_scale(FCursorSurface, scale);
    wl_surface_attach(FCursorSurface, buffer, 0, 0);
    wl_surface_damage_buffer(FCursorSurface, 0, 0, int32_t(image->width), int32_t(image->height));
    // Scale, buffer and damage are only pending until this commit, which applies them together.
    wl_surface_commit(FCursorSurface);
}

//=============================================================================
// [SECTION] Keyboard
//=============================================================================

void TWaylandConnection::Keymap(uint32_t format, int fd, uint32_t size) {
    // The descriptor is ours once the event arrives, so it is closed on every path, also when the
    // keymap is not used.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (text == MAP_FAILED) return;
    // The text normally ends in a null byte that `size` counts; strnlen leaves it out and does not
    // read past the mapping if it is absent.
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(FXkb, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // A keymap that does not compile leaves the previous one in use.
    if (!keymap) return;
    if (FKeyState) xkb_state_unref(FKeyState);
    if (FKeymap) xkb_keymap_unref(FKeymap);
    FKeymap = keymap;
    // The fresh state has no modifiers down until the compositor's next modifiers event fills it
    // in.
    FKeyState = xkb_state_new(keymap);
}

void TWaylandConnection::KeyboardFocus(wl_surface* surface, bool gained) {
    TWaylandWindow* window = FindSurface(surface);
    if (!window) return;
    FKeyboardWindow = gained ? window->Id() : 0;
    // Gaining and losing focus both end a repeat, so a key held across the change does not go on
    // typing into the next window.
    FRepeatKey = 0;
    Post(EventFor(gained ? TBackendEvent::TKind::FocusGained : TBackendEvent::TKind::FocusLost, window->Id()));
}

TShiftState TWaylandConnection::Shift() const {
    TShiftState shift = 0;
    // Before a keymap has arrived no modifier can be known, and mouse events still get a valid,
    // empty state.
    if (!FKeyState) return shift;
    const auto active = [this](const char* name) {
        // The call returns -1 when the keymap has no modifier of that name, so only a value above
        // 0 counts as held.
        return xkb_state_mod_name_is_active(FKeyState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (active(XKB_MOD_NAME_SHIFT)) shift |= TShiftState(TShiftFlag::ssShift);
    if (active(XKB_MOD_NAME_CTRL)) shift |= TShiftState(TShiftFlag::ssCtrl);
    if (active(XKB_MOD_NAME_ALT)) shift |= TShiftState(TShiftFlag::ssAlt);
    return shift;
}

void TWaylandConnection::Key(uint32_t key, uint32_t state) {
    // Without a focused window there is nobody to address the event to, and without a keymap the
    // key has no meaning.
    if (!FKeyboardWindow || !FKeyState) return;
    TBackendEvent event = EventFor(
        state == WL_KEYBOARD_KEY_STATE_PRESSED ? TBackendEvent::TKind::KeyDown : TBackendEvent::TKind::KeyUp,
        FKeyboardWindow);
    // Wayland's key codes are evdev codes; XKB's (and X's) are 8 higher.
    event.KeyCode = key + 8;
    // The symbol and the text follow the modifiers and layout in FKeyState at this moment, so a
    // capital letter depends on the modifiers event having been handled before the key.
    event.KeySym = xkb_state_key_get_one_sym(FKeyState, key + 8);
    // Zeroed so that a key without text gives an empty string; longer text is cut to fit, with its
    // null byte.
    char text[16] = {};
    xkb_state_key_get_utf8(FKeyState, key + 8, text, sizeof text);
    event.KeyText = text;
    event.Key = KeyOfKeysym(event.KeySym);
    event.Shift = Shift();
    Post(event);
    // Wayland leaves key repeat to the client, at the rate the compositor gives.
    if (event.Kind == TBackendEvent::TKind::KeyUp) {
        // Only the key that is repeating ends the repeat: with A held, then B pressed, releasing A
        // leaves B repeating.
        if (key == FRepeatKey) FRepeatKey = 0;
    } else if (FRepeatRate > 0 && FKeymap && xkb_keymap_key_repeats(FKeymap, key + 8)) {
        // The latest repeating key takes over from the one before. A key that does not repeat,
        // such as Shift, leaves a running repeat alone.
        FRepeatKey = key;
        FRepeatEvent = event;
        FRepeatDue = nowMs() + FRepeatDelay;
    }
}

// Posts the held key again when its repeat is due; returns how long until
// the next one (-1: no key repeats).
int64_t TWaylandConnection::RepeatKey() {
    if (!FRepeatKey || FRepeatRate <= 0) return -1;
    const int64_t now = nowMs();
    // At a rate of 25 the step is 40 ms. Due at 1000 and called at 1010, the next is due at 1040
    // and 30 is returned; called at 1100, the due time becomes 1101 rather than 1040. The `now +
    // 1` also keeps the result above 0 when a rate over 1000 makes the step 0.
    if (now >= FRepeatDue) {
        // Modifiers are read afresh for each repeat, while the symbol and text stay those of the
        // first press.
        FRepeatEvent.Shift = Shift();
        Post(FRepeatEvent);
        // A late wake-up repeats once, not in a burst.
        FRepeatDue = std::max(FRepeatDue + 1000 / FRepeatRate, now + 1);
    }
    return FRepeatDue - now;
}

//=============================================================================
// [SECTION] Waiting
//=============================================================================

void TWaylandConnection::Lost() {
    // Several failures can follow one another, but the program gets one Quit. It goes to the back
    // of the queue, so events that came before the loss are still handed out.
    if (FBroken) return;
    FBroken = true;
    const int error = wl_display_get_error(FGlobals.Display);
    TBackendEvent quit = EventFor(TBackendEvent::TKind::Quit, 0);
    // The display may hold no error code of its own, for instance when the compositor simply
    // closed the socket; EPIPE then gives the message a reason.
    quit.Message = std::string(program_invocation_short_name) + ": the connection to the Wayland compositor (" +
                   displayName() + ") was lost: " + std::strerror(error ? error : EPIPE);
    FEvents.push_back(quit);
}

// One wait on the display and the wake-up descriptor, in libwayland's
// prepare/read pattern so that no event can be read behind our back.
bool TWaylandConnection::Dispatch(int64_t timeoutMs) {
    wl_display* display = FGlobals.Display;
    // Cleared on each call, so Woken tells about this wait only.
    FWoken = false;
    if (FBroken) return false;
    // Posts a repeat that is due and shortens the sleep to the next one: with a timeout of 500 and
    // 30 ms to the repeat, the poll waits 30. WaitEvent then comes round again for the rest of its
    // time.
    const int64_t repeatIn = RepeatKey();
    if (repeatIn >= 0 && (timeoutMs < 0 || repeatIn < timeoutMs)) timeoutMs = repeatIn;
    // prepare_read fails while events are queued, so those are dispatched until none is left.
    // Sleeping without this could leave an event unhandled that has already been read from the
    // socket.
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) {
            Lost();
            return false;
        }
    }
    // Events that came with the pending ones are handled before any wait.
    if (!FEvents.empty()) timeoutMs = 0;
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {FWakeFd.Fd(), POLLIN, 0}};
    // Comes after the handlers above, so that the requests they made reach the compositor before
    // the sleep.
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            Lost();
            return false;
        }
        // The send buffer is full: poll also wakes when there is room again, and the next Dispatch
        // flushes the rest.
        fds[0].events |= POLLOUT;
    }
    const bool defer = !(fds[0].events & POLLOUT) && DefersDisplayEvents(FrameInFlight(), timeoutMs);
    // poll skips an entry with a negative descriptor, so compositor traffic does not end this
    // sleep; the wake-up descriptor and the timeout still do. This is not done while requests wait
    // to be written, since they need the POLLOUT wake-up.
    if (defer) fds[0].fd = -1;
    // The clamp keeps -1 as an endless wait and stops a long 64-bit timeout from turning into a
    // wrong int.
    int ready = poll(fds, 2, int(std::clamp<int64_t>(timeoutMs, -1, INT_MAX)));
    if (defer && ready >= 0) {
        // What the compositor sent meanwhile is read in this wake-up.
        fds[0].fd = wl_display_get_fd(display);
        // A look without waiting. It sets revents for both descriptors anew, so a wake-up seen by
        // the first poll is still seen below.
        ready = poll(fds, 2, 0);
    }
    // Errors and hang-ups go to the read as well, because the read is what reports the loss. If
    // poll was interrupted, `ready` is -1 and the prepared read is cancelled.
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(display) < 0) {
            Lost();
            return false;
        }
    } else {
        wl_display_cancel_read(display);
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) {
        // Left undrained, the descriptor would stay readable and each later poll would return at
        // once.
        FWakeFd.Drain();
        FWoken = true;
    }
    // The read only queues events; their handlers run here and post to FEvents. Returning true
    // means that the connection still works, not that an event came.
    if (wl_display_dispatch_pending(display) < 0) {
        Lost();
        return false;
    }
    return true;
}

// One window waiting for its frame is enough; Dispatch passes the answer on when it decides
// whether display events may wait.
bool TWaylandConnection::FrameInFlight() const {
    return std::any_of(FWindows.begin(), FWindows.end(),
                       [](const auto& entry) { return entry.second->FrameInFlight(); });
}

// Oldest first. `event` is left untouched when the queue is empty.
bool TWaylandConnection::TakeAny(TBackendEvent& event) {
    if (FEvents.empty()) return false;
    event = FEvents.front();
    FEvents.pop_front();
    return true;
}

// Makes the descriptor that Dispatch polls readable. A call made before the poll starts is not
// lost, since the descriptor stays readable until it is drained.
void TWaylandConnection::Wake() { FWakeFd.Wake(); }

}  // namespace gleam

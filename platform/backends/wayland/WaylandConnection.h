#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wayland-util.h>

#include "platform/backends/FrameWait.h"
#include "platform/backends/WakeFd.h"
#include <gleamgauge/platform/core/Backend.h>

#include "WaylandWindow.h"

struct wl_cursor_theme;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct xkb_context;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct xkb_keymap;
struct xkb_state;

namespace gleam {

// The connection to the compositor: its globals, the seat's input turned
// into our events, the windows, the event queue and the wait.
class TWaylandConnection final : public IWaylandHost {
public:
    TWaylandConnection();
    ~TWaylandConnection();

    const TGlobals& Globals() const override { return FGlobals; }
    libdecor* Decorations() override;
    const std::string& AppId() const override { return FAppId; }
    void Post(const TBackendEvent& event) override { FEvents.push_back(event); }
    void FrameCommitted() override;
    void PreferredScale(uint32_t scale120) override { FPreferredScale = scale120; }
    void WindowDensityMayHaveChanged(TWaylandWindow& window) override;

    int32_t PixelsPerInch() const;
    TWaylandWindow* Find(TWindowId id) const;
    TWaylandWindow* FindSurface(wl_surface* surface) const;
    TWaylandWindow& MakeWindow(const TWindowOptions& options);
    void DestroyWindow(TWindowId id);
    // Shows or hides a window; its popups go before it hides.
    void ShowWindow(TWindowId id, bool visible);
    bool Dispatch(int64_t timeoutMs);
    bool TakeAny(TBackendEvent& event);
    size_t QueuedEvents() const { return FEvents.size(); }
    // True when the last Dispatch ended because of Wake.
    bool Woken() const { return FWoken; }
    void Wake();
    bool FrameInFlight() const;
    void FlushWindows() {
        for (const auto& [id, window] : FWindows) window->Flush();
    }

    // Settings the backend makes: whether the first frame ends the session,
    // the app id of new windows.
    bool FQuitAfterFirstPresent = false;
    std::string FAppId;

private:
    struct TOutput {
        wl_output* Output = nullptr;
        uint32_t Name = 0;
        int32_t Scale = 1;
        // The current mode in pixels, whether it is turned by 90 degrees,
        // and the size in logical units (xdg-output).
        int32_t ModeWidth = 0;
        int32_t ModeHeight = 0;
        bool Turned = false;
        zxdg_output_v1* Logical = nullptr;
        int32_t LogicalWidth = 0;
        int32_t LogicalHeight = 0;
    };
    void WatchLogicalSize(TOutput& output);
    TOutput* FindOutput(wl_output* output);
    void Global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    void GlobalRemove(uint32_t name);
    void SeatCapabilities(uint32_t capabilities);
    void PointerEnter(uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void PointerLeave(wl_surface* surface);
    void PointerMotion(wl_fixed_t x, wl_fixed_t y);
    void PointerButton(uint32_t button, uint32_t state);
    void SetCursor(uint32_t serial);
    void Keymap(uint32_t format, int fd, uint32_t size);
    void Key(uint32_t key, uint32_t state);
    void KeyboardFocus(wl_surface* surface, bool gained);
    int64_t RepeatKey();
    TShiftState Shift() const;
    void Lost();
    void Release();
    TBackendEvent EventFor(TBackendEvent::TKind kind, TWindowId window) const;

    TGlobals FGlobals;
    wl_registry* FRegistry = nullptr;
    wl_seat* FSeat = nullptr;
    wl_pointer* FPointer = nullptr;
    wl_keyboard* FKeyboard = nullptr;
    std::vector<TOutput> FOutputs;
    zxdg_output_manager_v1* FOutputManager = nullptr;
    uint32_t FPreferredScale = 0;
    libdecor* FDecorations = nullptr;
    bool FDecorationsFailed = false;

    std::map<TWindowId, std::unique_ptr<TWaylandWindow>> FWindows;
    TWindowId FNextId = 1;
    std::deque<TBackendEvent> FEvents;
    TWakeFd FWakeFd;
    bool FBroken = false;
    bool FWoken = false;
    bool FPresented = false;

    // The pointer: the window under it, where, and the cursor shown there.
    TWaylandWindow* FPointerWindow = nullptr;
    int32_t FPointerX = 0;
    int32_t FPointerY = 0;
    wl_cursor_theme* FCursorTheme = nullptr;
    int32_t FCursorScale = 0;
    wl_surface* FCursorSurface = nullptr;

    xkb_context* FXkb = nullptr;
    xkb_keymap* FKeymap = nullptr;
    xkb_state* FKeyState = nullptr;
    TWindowId FKeyboardWindow = 0;
    // Key repeat: the compositor's rate (per second, 0: none) and delay
    // (ms), the key held (evdev code, 0: none) and when it repeats next.
    int32_t FRepeatRate = 25;
    int32_t FRepeatDelay = 600;
    uint32_t FRepeatKey = 0;
    TBackendEvent FRepeatEvent;
    int64_t FRepeatDue = 0;
};

}  // namespace gleam

#pragma once

// The X11 backend's state, shared by its files: the connection (X11Connection),
// keys (X11Keyboard), windows (X11Window), presenting (X11Present), waiting and
// events (X11Events) and the error box (X11MessageBox).

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/platform/graphics/PixelBuffer.h>

#include "X11Backend.h"

#include "X11Translate.h"
#include "platform/backends/WakeFd.h"

namespace gleam {

class TBitmap;

namespace x11 {

// Set by SIGTERM or SIGINT: the session ends as a quit request, as closing
// the window would.
extern std::atomic<int> quitSignal;

template <typename T>
struct TFree {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree<T>>;

// The atoms we use, interned together in one round trip.
enum TAtom : size_t {
    WM_PROTOCOLS,
    WM_DELETE_WINDOW,
    WM_CLIENT_MACHINE,
    _NET_WM_PING,
    _NET_WM_PID,
    _NET_WM_NAME,
    _NET_WM_ICON,
    _NET_WM_WINDOW_TYPE,
    _NET_WM_WINDOW_TYPE_DIALOG,
    _NET_WM_WINDOW_TYPE_TOOLTIP,
    UTF8_STRING,
    _XSETTINGS_SETTINGS,
    MANAGER,
    AtomCount
};

}  // namespace x11

struct TX11Backend::TImpl {
    // One shared-memory image the server reads from; busy from a frame's
    // last ShmPutImage until its completion event.
    struct TSegment : x11::TImageState {
        uint8_t* Pixels = nullptr;
    };
    struct TWindow : x11::TWindowState {
        xcb_window_t Id = 0;
        bool Resizable = true;
        // Holds the changed parts of one frame, one after another: its
        // completion comes before the next frame, read with the next tick.
        TSegment Image;
        std::vector<uint32_t> Rows;  // PutImage's pixels
    };

    TBackendOptions Options;
    xcb_connection_t* Connection = nullptr;
    std::string DisplayName;
    xcb_screen_t* Screen = nullptr;
    xcb_visualid_t Visual = 0;
    uint8_t Depth = 0;
    // The visual's pixel as the server stores it; the pad byte stays 0.
    TPixelWord Pixel{16, 8, 0, 0, false};
    xcb_gcontext_t Gc = 0;
    std::array<xcb_atom_t, x11::AtomCount> Atoms{};
    TWakeFd WakeFd;

    std::map<xcb_window_t, TWindow> Windows;
    std::deque<TBackendEvent> Pending;

    // MIT-SHM: unknown until the first Present tries it.
    enum class TShm { Untried, Yes, No } Shm = TShm::Untried;
    // The atoms and extension event codes that events are read with.
    x11::TEventContext EventContext;

    // Keys: the keymap is loaded at the first key event.
    bool XkbTried = false;
    int32_t KeyboardDevice = -1;
    xkb_context* XkbContext = nullptr;
    xkb_keymap* Keymap = nullptr;
    xkb_state* KeyState = nullptr;

    xcb_get_property_cookie_t ResourcesCookie{};
    bool ResourcesAsked = false;
    int32_t Dpi = 0;
    // Reads the density again: XSETTINGS' Xft/DPI where a manager states
    // it, else the resources' Xft.dpi, else 96.
    int32_t ReadDensity();
    // Finds the XSETTINGS manager's window and watches it.
    void WatchSettingsOwner();

    bool Presented = false;
    bool QuitSent = false;
    bool QuitAfterPresent = false;

    explicit TImpl(const TBackendOptions& options);
    ~TImpl();

    void FreeKeymap();
    void LoadKeymap();
    TKey KeyOf(xcb_keycode_t code, uint16_t state);

    TWindow* Find(xcb_window_t id);
    void SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                     const void* data);
    void SetSizeHints(const TWindow& window, bool position, int32_t x, int32_t y);
    void SetCaption(xcb_window_t w, const std::string& caption);
    // Where a tooltip of the window's size goes on the screen for `options`
    // (its owner and anchor); false when the owner is unknown or gone.
    bool PlaceTooltipWindow(const TWindow& window, const TWindowOptions& options, int32_t& left, int32_t& top);

    void TryShm();
    bool MakeSegment(TSegment& segment, size_t capacity);
    void FreeSegment(TSegment& segment);
    // False when shared memory failed; nothing was sent then.
    bool PutShm(TWindow& window, const TBitmap& bitmap, const std::vector<TRect>& parts, size_t pixels);
    void PutPlain(TWindow& window, const TBitmap& bitmap, const TRect& area);

    // The next event from the server within the timeout (negative: none);
    // null on timeout, on Wake, or when the connection failed. `woken` says
    // which of the first two it was.
    xcb_generic_event_t* NextEvent(int64_t timeoutMs, bool& woken);
    // A shared image is still read by the server: its completion is due.
    bool ImageInFlight() const;
    // The last wait ran out its time: a look without waiting right after it
    // (the message loop's round after a timer's wakeup) is spared its poll;
    // what came meanwhile is read by the next wait, a paint later.
    bool TimedOut = false;
    // Turns an X event into one of ours, handling the rest here; false for
    // events the message loop does not see.
    bool Translate(const xcb_generic_event_t* in, TBackendEvent& out);
    // The session's end when the connection failed or a signal asked.
    bool EndOfSession(TBackendEvent& out);
    // Reads events until the server no longer reads `segment`, keeping the
    // message loop's for later.
    void WaitIdle(TSegment& segment);
    // What PresentChanged sends: the changed parts, clipped.
    std::vector<TRect> Parts;
};

}  // namespace gleam

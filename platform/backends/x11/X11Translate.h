#pragma once

// The X11 backend's decisions that need no server: what an X event means for
// the message loop, given what the backend knows of the window, and which
// shared-memory image a frame may be written to. Kept apart from the
// connection so that tests can feed them crafted events.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <gleamgauge/platform/core/Backend.h>

struct xkb_state;

namespace gleam::x11 {

// Every event a window of ours selects. Visibility and structure changes
// tell when the window cannot be seen, so that nothing is presented then.
constexpr uint32_t WindowEventMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
    XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE |
    XCB_EVENT_MASK_VISIBILITY_CHANGE;
// A tooltip's: it is drawn and seen, but takes no input.
constexpr uint32_t TooltipEventMask =
    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE;

// What the backend knows of one of its windows that events change.
struct TWindowState {
    // The client size the server last reported (or we asked for).
    int32_t Width = 0;
    int32_t Height = 0;
    bool Mapped = false;
    bool FullyObscured = false;
    // What the message loop was last told: Shown (true) or Hidden.
    bool Seen = false;
};

// What translation needs to know of the connection.
struct TEventContext {
    xcb_atom_t WmProtocols = 0;
    xcb_atom_t WmDeleteWindow = 0;
    xcb_atom_t NetWmPing = 0;
    // Event codes of the extensions; 0 where the extension is not in use.
    uint8_t ShmCompletion = 0;
    uint8_t XkbEvent = 0;
    // The root window's size: no surface needs to be larger than what can be
    // seen of a window on the screen.
    int32_t ScreenWidth = 32767;
    int32_t ScreenHeight = 32767;
    // Where the desktop's density is stated: the root window's
    // RESOURCE_MANAGER (Xft.dpi) and the XSETTINGS manager's window
    // (Xft/DPI), whose owner announces itself with a MANAGER message.
    xcb_window_t Root = 0;
    xcb_window_t SettingsWindow = 0;
    xcb_atom_t SettingsProperty = 0;   // _XSETTINGS_SETTINGS
    xcb_atom_t SettingsSelection = 0;  // _XSETTINGS_S<screen>
    xcb_atom_t Manager = 0;
};

// What the backend does with an event besides handing Event on.
enum class TEventAction {
    None,
    // Event is the message loop's.
    Deliver,
    // Event is a key event whose Key the keymap must fill in from KeyCode
    // and KeyState.
    DeliverKey,
    // The server has done with the shared-memory segment Segment.
    ShmCompleted,
    // The keymap changed: it is loaded again at the next key.
    KeymapChanged,
    // The window manager asks whether we are alive: answer to the root.
    AnswerPing,
    // Another client destroyed the window: it is gone, and the session
    // ends (Event is the Quit).
    WindowDestroyed,
    // Xft.dpi or the XSETTINGS may have changed: read the density again.
    DensitySettingsChanged,
    // The XSETTINGS manager came or went: find its window, then as above.
    SettingsOwnerChanged,
};

struct TTranslation {
    TEventAction Action = TEventAction::None;
    TBackendEvent Event;
    xcb_shm_seg_t Segment = 0;
    xcb_keycode_t KeyCode = 0;
    uint16_t KeyState = 0;
};

// The window's state for an id, or null for windows that are not ours.
using TFindWindow = std::function<TWindowState*(xcb_window_t)>;

// What `in` means, updating the state of the window it concerns. Synthetic
// events (sent by another client) may only close, ping or expose: they
// neither resize, hide, show nor destroy.
TTranslation TranslateEvent(const xcb_generic_event_t& in, const TEventContext& context,
                            const TFindWindow& findWindow);

// Xft/DPI from the value of an _XSETTINGS_SETTINGS property (the XSETTINGS
// wire format: byte order, serial, settings of type integer, string or
// colour), in 1024ths of a pixel per inch, rounded to whole pixels per inch.
// Nothing when it is not there, not an integer, out of range or the data is
// cut short.
std::optional<int32_t> ParseXSettingsDpi(std::string_view settings);

// Where a box of `box` pixels goes along one axis of a screen of `screen`
// pixels, over the middle of the part of its owner (at `ownerAt`, `owner`
// pixels long) that lies on the screen, and within the screen.
int32_t BoxPlace(int32_t ownerAt, int32_t owner, int32_t box, int32_t screen);

// The shift state of a core event's modifier mask.
TShiftState ShiftStateOf(uint16_t state);

// The key of a core key event, through the keymap in `keyState` with the
// event's modifiers and group (Shift+Tab is ISO_Left_Tab, still Tab).
TKey KeyOfCoreEvent(xkb_state* keyState, xcb_keycode_t code, uint16_t state);

// A window's shared-memory image, as far as ordering goes.
struct TImageState {
    xcb_shm_seg_t Id = 0;
    bool Allocated = false;
    size_t Capacity = 0;  // pixels
    // From a frame's last ShmPutImage until the server's completion event
    // for it (or a round trip).
    bool Busy = false;
};

// A completion for `segment` frees that image alone; false when no image
// has that segment.
bool CompleteImage(std::span<TImageState> images, xcb_shm_seg_t segment);

// One ShmPutImage of a frame: `Area` of the window, from the rows of
// Area.Width() pixels at pixel `Offset` of the image. `WaitFirst`: the frame
// did not fit in the image, which is written again from its start once the
// server has done with the puts before.
struct TSharedPut {
    TRect Area;
    size_t Offset = 0;
    bool WaitFirst = false;
};
// The puts that send `parts` (each inside the window's 32767-pixel limits)
// through an image of `capacity` pixels, at least as many as the widest
// part's row: in order, the parts packed one after another, each split into
// bands of whole rows where the image is full. Nothing when a part is wider
// than the image.
std::vector<TSharedPut> PlanSharedPuts(const std::vector<TRect>& parts, size_t capacity);

}  // namespace gleam::x11

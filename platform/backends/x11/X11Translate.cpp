/*
 * Turns raw X events into actions and message-loop events, and does the arithmetic for density,
 * box placement and shared-memory puts, without a call to the server. TranslateEvent takes off the
 * synthetic bit, compares the extensions' event codes, then switches on the core type. It reads
 * and updates the TWindowState that findWindow returns, so events must be passed in the order they
 * arrived. PlanSharedPuts and CompleteImage serve one rule: image memory is not written again
 * while the server may still read it.
 */
#include "X11Translate.h"

#include <algorithm>

#include <gleamgauge/platform/core/ScreenDensity.h>

namespace gleam::x11 {

namespace {

using K = TBackendEvent::TKind;

template <typename T>
const T& as(const xcb_generic_event_t& in) {
    // Only valid once response_type has shown that the event is a T, or a type that has the fields
    // read at the same places.
    return reinterpret_cast<const T&>(in);
}

TTranslation deliver(K kind, xcb_window_t window) {
    TTranslation t;
    t.Action = TEventAction::Deliver;
    t.Event.Kind = kind;
    t.Event.Window = window;
    return t;
}

// Hidden or Shown when whether the window can be seen has changed: mapped
// and not covered whole. A partly covered window is seen.
TTranslation visibilityChange(TWindowState& window, xcb_window_t id) {
    // Mapping and covering are reported by separate events, so both flags are kept and only a
    // change of their combination is told. A window mapped while FullyObscured is still set stays
    // unseen until a VisibilityNotify clears it.
    const bool seen = window.Mapped && !window.FullyObscured;
    if (seen == window.Seen) return {};
    window.Seen = seen;
    return deliver(seen ? K::Shown : K::Hidden, id);
}

}  // namespace

std::optional<int32_t> ParseXSettingsDpi(std::string_view settings) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(settings.data());
    const size_t size = settings.size();
    // The header takes 12 bytes: the byte order and padding, a serial at 4, the number of settings
    // at 8.
    if (size < 12) return std::nullopt;
    const bool msbFirst = bytes[0] != 0;
    // Neither reader checks bounds; the callers compare with size first.
    const auto card16 = [&](size_t at) {
        return uint32_t(msbFirst ? (bytes[at] << 8) | bytes[at + 1] : bytes[at] | (bytes[at + 1] << 8));
    };
    const auto card32 = [&](size_t at) {
        return msbFirst ? (uint32_t(card16(at)) << 16) | card16(at + 2) : card16(at) | (uint32_t(card16(at + 2)) << 16);
    };
    // Names and strings are padded to a multiple of four: 7 bytes take 8, and 8 stay 8.
    const auto padded = [](size_t n) { return (n + 3) & ~size_t(3); };
    uint32_t count = card32(8);
    size_t at = 12;
    std::optional<int32_t> dpi;
    for (; count > 0; --count) {
        // Type, a padding byte and the name's length must be there before they are read.
        if (at + 4 > size) return std::nullopt;
        const uint8_t type = bytes[at];
        const size_t nameLength = card16(at + 2);
        const size_t nameAt = at + 4;
        // A first setting named Xft/DPI starts at 12: its name is at 16, padded to 24, the serial
        // follows, and the value is at 28. Its four bytes end at 32, where the next setting
        // starts.
        const size_t valueAt = nameAt + padded(nameLength) + 4;  // after the last-change serial
        // Also proves that the name lies within the data, since it ends before valueAt.
        if (valueAt > size) return std::nullopt;
        const std::string_view name = settings.substr(nameAt, nameLength);
        size_t valueSize = 0;
        switch (type) {
            case 0: valueSize = 4; break;
            case 1:
                if (valueAt + 4 > size) return std::nullopt;
                // The length itself, then the padded text.
                valueSize = 4 + padded(card32(valueAt));
                break;
            case 2: valueSize = 8; break;
            // The length of an unknown type is unknown too, so the settings after it cannot be
            // found.
            default: return std::nullopt;
        }
        if (valueAt + valueSize > size) return std::nullopt;
        if (name == "Xft/DPI") {
            if (type != 0) return std::nullopt;
            const auto value = int64_t(int32_t(card32(valueAt)));
            // Half a unit is added before the shift, to round to the nearest: 99000 becomes 99512
            // >> 10 = 97. The sum is made in 64 bits so that it cannot overflow.
            const int64_t ppi = (value + 512) >> 10;
            dpi = ppi >= MinPixelsPerInch && ppi <= MaxPixelsPerInch ? std::optional<int32_t>(int32_t(ppi))
                                                                      : std::nullopt;
        }
        // The walk goes on after a match: a later setting of the same name replaces the value, and
        // data cut short further on still gives nothing.
        at = valueAt + valueSize;
    }
    return dpi;
}

// An owner at -100, 500 long, on a screen of 1000 shows from 0 to 400, so a box of 200 goes at
// 100. An owner wholly off the screen leaves from equal to to, and the box is centred on the
// screen, here at 400. A box larger than the screen starts at 0.
int32_t BoxPlace(int32_t ownerAt, int32_t owner, int32_t box, int32_t screen) {
    const int64_t from = std::clamp<int64_t>(ownerAt, 0, screen);
    const int64_t to = std::clamp<int64_t>(int64_t(ownerAt) + owner, 0, screen);
    const int64_t at = from < to ? from + (to - from - box) / 2 : int64_t(screen - box) / 2;
    return int32_t(std::clamp<int64_t>(at, 0, std::max(0, screen - box)));
}

// Mod1 counts as Alt; other bits, such as Caps Lock and the pointer buttons, are dropped.
TShiftState ShiftStateOf(uint16_t state) {
    TShiftState shift = 0;
    if (state & XCB_MOD_MASK_SHIFT) shift |= TShiftState(TShiftFlag::ssShift);
    if (state & XCB_MOD_MASK_CONTROL) shift |= TShiftState(TShiftFlag::ssCtrl);
    if (state & XCB_MOD_MASK_1) shift |= TShiftState(TShiftFlag::ssAlt);
    return shift;
}

TTranslation TranslateEvent(const xcb_generic_event_t& in, const TEventContext& context,
                            const TFindWindow& findWindow) {
    // The top bit marks an event sent by a client with SendEvent; the rest is the type.
    const uint8_t type = in.response_type & 0x7F;
    const bool synthetic = (in.response_type & 0x80) != 0;
    if (type == 0) return {};  // an error for a request we did not check; nothing to do about it
    // Extension codes are given out by the server at run time, so they cannot be case labels. Zero
    // means not in use and must not match.
    if (context.ShmCompletion && type == context.ShmCompletion) {
        TTranslation t;
        t.Action = TEventAction::ShmCompleted;
        t.Segment = as<xcb_shm_completion_event_t>(in).shmseg;
        return t;
    }
    // XKB sends its different events under this one code, so taking a match as a keymap change
    // relies on LoadKeymap selecting only those that mean it.
    if (context.XkbEvent && type == context.XkbEvent) {
        // NewKeyboardNotify or MapNotify.
        TTranslation t;
        t.Action = TEventAction::KeymapChanged;
        return t;
    }
    switch (type) {
        case XCB_EXPOSE: {
            const auto& e = as<xcb_expose_event_t>(in);
            if (!findWindow(e.window)) return {};
            TTranslation t = deliver(K::Exposed, e.window);
            // The event gives a corner and a size, the area two corners: 30 by 40 at (10, 20)
            // becomes {10, 20, 40, 60}.
            t.Event.Area = {e.x, e.y, e.x + e.width, e.y + e.height};
            return t;
        }
        // Minimised (unmapped by the window manager) or covered whole: the
        // loop stops painting and presenting until the window shows again.
        case XCB_UNMAP_NOTIFY:
        case XCB_MAP_NOTIFY: {
            // The unmap event has its window field at the same place as the map event, so one view
            // serves both.
            const auto& e = as<xcb_map_notify_event_t>(in);
            TWindowState* window = synthetic ? nullptr : findWindow(e.window);
            if (!window) return {};
            window->Mapped = type == XCB_MAP_NOTIFY;
            return visibilityChange(*window, e.window);
        }
        case XCB_VISIBILITY_NOTIFY: {
            const auto& e = as<xcb_visibility_notify_event_t>(in);
            TWindowState* window = synthetic ? nullptr : findWindow(e.window);
            if (!window) return {};
            window->FullyObscured = e.state == XCB_VISIBILITY_FULLY_OBSCURED;
            return visibilityChange(*window, e.window);
        }
        case XCB_CONFIGURE_NOTIFY: {
            // A synthetic one (ICCCM: the window manager's word on a move)
            // carries no size of its own that can be trusted.
            const auto& e = as<xcb_configure_notify_event_t>(in);
            TWindowState* window = synthetic ? nullptr : findWindow(e.window);
            // Moves and restacking send this event too; with the size unchanged there is nothing
            // to resize.
            if (!window || (window->Width == e.width && window->Height == e.height)) return {};
            // The true size is kept and only the event's is limited. On a screen 1920 wide, a
            // window 5000 wide stores 5000 and reports 1920.
            window->Width = e.width;
            window->Height = e.height;
            TTranslation t = deliver(K::Resize, e.window);
            // What lies beyond the screen cannot be seen: the surface stops there.
            t.Event.X = std::clamp<int32_t>(e.width, 1, std::max(context.ScreenWidth, 1));
            t.Event.Y = std::clamp<int32_t>(e.height, 1, std::max(context.ScreenHeight, 1));
            return t;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = as<xcb_destroy_notify_event_t>(in);
            // Tested before findWindow, because the settings window belongs to another client.
            if (!synthetic && context.SettingsWindow && e.window == context.SettingsWindow) {
                TTranslation t;
                t.Action = TEventAction::SettingsOwnerChanged;
                return t;
            }
            // Our own DestroyWindow forgets the window before the server's word comes.
            if (synthetic || e.window != e.event || !findWindow(e.window)) return {};
            TTranslation t;
            t.Action = TEventAction::WindowDestroyed;
            t.Event.Kind = K::Quit;
            t.Event.Window = e.window;
            t.Event.Message = "the window was destroyed by another program";
            return t;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& e = as<xcb_property_notify_event_t>(in);
            const bool resources = e.window == context.Root && e.atom == XCB_ATOM_RESOURCE_MANAGER;
            // SettingsWindow is 0 while no settings manager is known, and then matches nothing.
            const bool settings = context.SettingsWindow && e.window == context.SettingsWindow &&
                                  e.atom == context.SettingsProperty;
            if (!resources && !settings) return {};
            TTranslation t;
            t.Action = TEventAction::DensitySettingsChanged;
            return t;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto& e = as<xcb_client_message_event_t>(in);
            // The second data word of a MANAGER message is the selection that was taken, so
            // managers of other selections or screens are passed over. The data are words only
            // when the format is 32.
            if (context.Manager && e.window == context.Root && e.type == context.Manager && e.format == 32 &&
                e.data.data32[1] == context.SettingsSelection) {
                TTranslation t;
                t.Action = TEventAction::SettingsOwnerChanged;
                return t;
            }
            if (e.type != context.WmProtocols || e.format != 32) return {};
            if (e.data.data32[0] == context.WmDeleteWindow) {
                if (!findWindow(e.window)) return {};
                return deliver(K::Close, e.window);
            }
            // The translation carries nothing of the message, so the answer has to be made from
            // the event itself.
            if (e.data.data32[0] == context.NetWmPing) {
                TTranslation t;
                t.Action = TEventAction::AnswerPing;
                return t;
            }
            return {};
        }
        case XCB_MOTION_NOTIFY: {
            const auto& e = as<xcb_motion_notify_event_t>(in);
            // The coordinates are relative to e.event, the window that selected the event, so that
            // is the window named.
            TTranslation t = deliver(K::MouseMove, e.event);
            t.Event.X = e.event_x;
            t.Event.Y = e.event_y;
            t.Event.Shift = ShiftStateOf(e.state);
            return t;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto& e = as<xcb_button_press_event_t>(in);
            TMouseButton button;
            switch (e.detail) {
                case 1: button = TMouseButton::mbLeft; break;
                case 2: button = TMouseButton::mbMiddle; break;
                case 3: button = TMouseButton::mbRight; break;
                default: return {};  // the wheel and the rest
            }
            TTranslation t = deliver(type == XCB_BUTTON_PRESS ? K::MouseDown : K::MouseUp, e.event);
            t.Event.Button = button;
            t.Event.X = e.event_x;
            t.Event.Y = e.event_y;
            t.Event.Shift = ShiftStateOf(e.state);
            return t;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto& e = as<xcb_leave_notify_event_t>(in);
            // Other modes come from a grab starting or ending, not from the pointer moving out.
            if (e.mode != XCB_NOTIFY_MODE_NORMAL) return {};
            return deliver(K::MouseLeave, e.event);
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto& e = as<xcb_key_press_event_t>(in);
            TTranslation t = deliver(type == XCB_KEY_PRESS ? K::KeyDown : K::KeyUp, e.event);
            // deliver() has set Deliver, which would hand the event on without its key. The raw
            // state goes along because ShiftStateOf drops the group and modifiers the keymap
            // needs.
            t.Action = TEventAction::DeliverKey;
            // X gives the modifiers as they were just before the event: pressing Shift alone does
            // not show ssShift, releasing it does.
            t.Event.Shift = ShiftStateOf(e.state);
            t.KeyCode = e.detail;
            t.KeyState = e.state;
            return t;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto& e = as<xcb_focus_in_event_t>(in);
            // Moves within the window, and the pointer's share in focus, are no news.
            if (e.detail == XCB_NOTIFY_DETAIL_INFERIOR || e.detail == XCB_NOTIFY_DETAIL_POINTER ||
                e.mode == XCB_NOTIFY_MODE_GRAB || e.mode == XCB_NOTIFY_MODE_UNGRAB)
                return {};
            return deliver(type == XCB_FOCUS_IN ? K::FocusGained : K::FocusLost, e.event);
        }
        case XCB_MAPPING_NOTIFY: {
            // Without XKB the core mapping is all there is.
            if (context.XkbEvent) return {};
            TTranslation t;
            t.Action = TEventAction::KeymapChanged;
            return t;
        }
        default: return {};
    }
}

bool CompleteImage(std::span<TImageState> images, xcb_shm_seg_t segment) {
    for (TImageState& s : images) {
        // An image that is not allocated may still hold an id, so Allocated is tested too. A
        // completion for a segment already given up matches none and is reported as false.
        if (s.Allocated && s.Id == segment) {
            s.Busy = false;
            return true;
        }
    }
    return false;
}

std::vector<TSharedPut> PlanSharedPuts(const std::vector<TRect>& parts, size_t capacity) {
    std::vector<TSharedPut> puts;
    // Done for all parts before the first put is planned, so the plan is either the whole frame or
    // empty. It also ensures that a row fits once offset is back at 0, without which the loop
    // below would not end.
    for (const TRect& part : parts)
        if (!part.IsEmpty() && size_t(part.Width()) > capacity) return puts;
    size_t offset = 0;
    for (const TRect& part : parts) {
        if (part.IsEmpty()) continue;
        const size_t width = size_t(part.Width());
        for (int32_t top = part.Top; top < part.Bottom;) {
            bool wait = false;
            // Not even one row fits in what is left. The first put never waits, since it starts at
            // 0; an image still busy from the frame before is the caller's to wait for.
            if (offset + width > capacity) {
                offset = 0;
                wait = true;
            }
            // At least 1, by the test above. With room for 100 pixels, a part 30 wide and 5 high
            // goes as 3 rows at offset 0, then, after a wait, 2 rows at 0. A next part 20 wide
            // starts at 60 and has room for 2 rows there.
            const size_t rows = std::min((capacity - offset) / width, size_t(part.Bottom - top));
            const int32_t bottom = top + int32_t(rows);
            puts.push_back({TRect{part.Left, top, part.Right, bottom}, offset, wait});
            offset += rows * width;
            top = bottom;
        }
    }
    return puts;
}

}  // namespace gleam::x11

/*
 * Names the key of a core key event by way of an xkbcommon keymap read from the server. KeyOf
 * loads the keymap on first use, LoadKeymap sets up the XKB extension once per backend and then
 * builds Keymap and KeyState, and KeyOfCoreEvent does the lookup. A null KeyState is the sign,
 * shared by these methods, that a keymap has still to be loaded.
 */
#include "X11Impl.h"

// xkb.h names a field `explicit`, a keyword in C++.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/backends/XkbKeys.h"

namespace gleam {

using namespace x11;

void TX11Backend::TImpl::FreeKeymap() {
    // Both pointers are cleared after the release, so a second call does nothing and the next
    // KeyOf loads afresh.
    if (KeyState) xkb_state_unref(KeyState);
    if (Keymap) xkb_keymap_unref(Keymap);
    KeyState = nullptr;
    Keymap = nullptr;
}

void TX11Backend::TImpl::LoadKeymap() {
    if (!XkbTried) {
        // Set before the attempt, so that a server without XKB is asked only once.
        XkbTried = true;
        uint8_t firstEvent = 0;
        if (!xkb_x11_setup_xkb_extension(Connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent,
                                         nullptr))
            return;
        // From here on TranslateEvent recognises XKB events by this code and ignores the core
        // MappingNotify.
        EventContext.XkbEvent = firstEvent;
        KeyboardDevice = xkb_x11_get_core_keyboard_device_id(Connection);
        XkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // A new keymap when the keyboard or its mapping changes.
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        xcb_xkb_select_events(Connection, uint16_t(KeyboardDevice), events, 0, events, 0, 0, nullptr);
    }
    // The device id is -1 when the server could not name a core keyboard.
    if (!XkbContext || KeyboardDevice < 0) return;
    FreeKeymap();
    Keymap = xkb_x11_keymap_new_from_device(XkbContext, Connection, KeyboardDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // If either step fails KeyState stays null, and the next key tries again.
    if (Keymap) KeyState = xkb_x11_state_new_from_device(Keymap, Connection, KeyboardDevice);
}

TKey TX11Backend::TImpl::KeyOf(xcb_keycode_t code, uint16_t state) {
    if (!KeyState) LoadKeymap();
    if (!KeyState) return TKey::Other;
    return KeyOfCoreEvent(KeyState, code, state);
}

namespace x11 {

// The low eight bits are the modifiers, bits 13 and 14 the group; the pointer buttons between them
// are dropped. State 0x2001 gives modifier mask 1 (Shift) and group 1. Each call replaces the
// whole mask, so nothing carries over from the key before.
TKey KeyOfCoreEvent(xkb_state* keyState, xcb_keycode_t code, uint16_t state) {
    // The core event's state holds the modifiers and the group at the time.
    xkb_state_update_mask(keyState, state & 0xFF, 0, 0, 0, 0, (state >> 13) & 3);
    return KeyOfKeysym(xkb_state_key_get_one_sym(keyState, code));
}

}  // namespace x11

}  // namespace gleam

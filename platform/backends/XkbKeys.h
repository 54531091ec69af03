#pragma once

// The keys the controls care about, from an XKB keysym: one table for the
// backends that read keys through xkbcommon (X11 and Wayland).

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>

#include <gleamgauge/platform/core/Backend.h>

namespace gleam {

// Shift-Tab arrives as ISO_Left_Tab, the keypad's Enter as KP_Enter; both
// mean what their plain keys mean to a control.
inline TKey KeyOfKeysym(uint32_t keysym) {
    switch (keysym) {
        case XKB_KEY_space: return TKey::Space;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: return TKey::Return;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab: return TKey::Tab;
        case XKB_KEY_Escape: return TKey::Escape;
        default: return TKey::Other;
    }
}

}  // namespace gleam

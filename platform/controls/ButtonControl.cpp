/*
 * Tracks hover, press and focus for button-like controls and asks for a repaint when they change.
 * Mouse clicks are left to TControl; a Space click is made here, from a press and its release.
 */
#include <gleamgauge/platform/controls/ButtonControl.h>

#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {

bool TButtonControl::FocusCueShown() const { return FFocused && Parent() && Parent()->FocusCuesShown(); }

void TButtonControl::SetHovered(bool value) {
    if (value == FHovered) return;
    FHovered = value;
    Invalidate();
}

void TButtonControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (button == TMouseButton::mbLeft) {
        FMouseDown = true;
        FHovered = Inside(x, y);
        Invalidate();
    }
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TButtonControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    SetHovered(Inside(x, y));
    TGraphicControl::MouseMove(shift, x, y);
}

// A click clicks through TControl, which the release reaches.
void TButtonControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
    if (button == TMouseButton::mbLeft && FMouseDown) {
        FMouseDown = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

void TButtonControl::MouseEnter() { SetHovered(true); }

void TButtonControl::MouseLeave() { SetHovered(false); }

void TButtonControl::KeyDown(TKey key, TShiftState shift) {
    TGraphicControl::KeyDown(key, shift);
    // A held key repeats, so only the first press arms the click.
    if (key != TKey::Space || FSpaceDown) return;
    FSpaceDown = true;
    Invalidate();
}

void TButtonControl::KeyUp(TKey key, TShiftState shift) {
    TGraphicControl::KeyUp(key, shift);
    if (key != TKey::Space || !FSpaceDown) return;
    // The flag is cleared before Click, because a click handler may destroy the control; nothing
    // touches it afterwards.
    FSpaceDown = false;
    Invalidate();
    Click();
}

void TButtonControl::DoEnter() {
    FFocused = true;
    Invalidate();
    AccessibleChanged(TAccessibleChange::States);
}

void TButtonControl::DoExit() {
    FFocused = false;
    // Losing focus with Space held cancels the click: the later release finds the flag cleared.
    FSpaceDown = false;
    Invalidate();
    AccessibleChanged(TAccessibleChange::States);
}

}  // namespace gleam

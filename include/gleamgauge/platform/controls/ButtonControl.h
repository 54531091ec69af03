#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>

#include <gleamgauge/platform/controls/Control.h>

namespace gleam {

// What a push button and a check box share: the Tab stop, the keyboard
// focus, the pointer's hover and the press, by the left button (while the
// pointer is inside) or by Space (while focused). Each change of these looks
// repaints (deferred). Space clicks (calls Click) when it is released, as on
// every desktop, so holding it down clicks once; a left click clicks through
// TControl.
class TButtonControl : public TGraphicControl {
public:
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value) {
        CheckGuiThread("SetTabStop");
        FTabStop = value;
    }
    bool CanFocus() const override { return FTabStop && Visible(); }
    // Whether it has the keyboard focus in the active window.
    bool Focused() const { return FFocused; }
    // The looks it is in: under the pointer, and held down by the mouse
    // (while the pointer is inside) or by the Space key.
    bool Hovered() const { return FHovered; }
    bool Pressed() const { return (FMouseDown && FHovered) || FSpaceDown; }

    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void KeyDown(TKey key, TShiftState shift) override;
    void KeyUp(TKey key, TShiftState shift) override;
    void DoEnter() override;
    void DoExit() override;

protected:
    explicit TButtonControl(TComponent* AOwner) : TGraphicControl(AOwner) {}
    // Whether the dotted focus cue is due: focused, once keys are in use in
    // its window (see TWinControl::FocusCuesShown).
    bool FocusCueShown() const;

private:
    void SetHovered(bool value);
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }

    bool FTabStop = true;
    bool FHovered = false;
    bool FMouseDown = false;
    bool FSpaceDown = false;
    bool FFocused = false;
};

}  // namespace gleam

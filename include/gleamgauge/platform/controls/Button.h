#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <string>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/core/Properties.h>

namespace gleam {

// A push button with a centred caption, drawn flat from the system colours
// like the check box: clBtnFace inside a clBtnShadow border, the border in
// clHighlight under the pointer and for the form's default button, darker
// while pressed, a dotted focus cue around the caption once keys are in use.
//
// It clicks (calls OnClick) on a left click, on Space released while it
// has the focus, on Enter while it has the focus, and through its form:
// Enter anywhere else on the form clicks the form's Default button, Escape
// its Cancel button (see TForm). A disabled button does none of these.
class TButton : public TGraphicControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);
    // Enter on the form clicks this button.
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    // Escape on the form clicks this button.
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value);
    bool TabStop() const { return FTabStop; }
    void SetTabStop(bool value) {
        CheckGuiThread("SetTabStop");
        FTabStop = value;
    }

    bool CanFocus() const override { return FTabStop && Visible() && Enabled(); }
    bool Focused() const { return FFocused; }
    bool Pressed() const { return (FMouseDown && FHovered) || FSpaceDown; }

    // Clicks as the user does: OnClick, when the button is enabled.
    void Click() override;

    void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseMove(TShiftState shift, int32_t x, int32_t y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void KeyDown(TKey key, TShiftState shift) override;
    void KeyUp(TKey key, TShiftState shift) override;
    void DoEnter() override;
    void DoExit() override;

    // A push button named by its caption, focusable and focused as it is,
    // with one action, "click".
    TAccessibleDescription AccessibleDescription() const override;
    bool DoAccessibleAction(int32_t index) override;

protected:
    void Paint() override;
    void FontChanged() override { Invalidate(); }

private:
    void SetHovered(bool value);

    std::string FCaption;
    bool FDefault = false;
    bool FCancel = false;
    bool FTabStop = true;
    bool FHovered = false;
    bool FMouseDown = false;
    bool FSpaceDown = false;
    bool FFocused = false;
};

// The published properties of a button: Left, Top, Width, Height, Anchors,
// Caption, Cancel, Default, Color, Font's parts, ParentColor, ParentFont,
// ParentShowHint, ShowHint, TabOrder, TabStop, Enabled, Hint, Visible, and
// the events OnClick, OnMouseDown, OnMouseMove, OnMouseUp.
const TPropertyTable& ButtonProperties();

}  // namespace gleam

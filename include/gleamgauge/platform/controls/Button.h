#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <string>

#include <gleamgauge/platform/controls/ButtonControl.h>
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
class TButton : public TButtonControl {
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
    bool CanFocus() const override { return TButtonControl::CanFocus() && Enabled(); }

    // Clicks as the user does: OnClick, when the button is enabled.
    void Click() override;

    // Enter clicks at once.
    void KeyDown(TKey key, TShiftState shift) override;

    // A push button named by its caption, focusable and focused as it is,
    // with one action, "click".
    TAccessibleDescription AccessibleDescription() const override;
    bool DoAccessibleAction(int32_t index) override;

protected:
    void Paint() override;
    void FontChanged() override { Invalidate(); }

private:
    std::string FCaption;
    bool FDefault = false;
    bool FCancel = false;
};

// The published properties of a button: Left, Top, Width, Height, Anchors,
// Caption, Cancel, Default, Color, Font's parts, ParentColor, ParentFont,
// ParentShowHint, ShowHint, TabOrder, TabStop, Enabled, Hint, Visible, and
// the events OnClick, OnMouseDown, OnMouseMove, OnMouseUp.
const TPropertyTable& ButtonProperties();

}  // namespace gleam

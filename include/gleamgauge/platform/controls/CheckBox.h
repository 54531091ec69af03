#pragma once

#include <gleamgauge/Config.h>

#include <cstdint>
#include <string>

#include <gleamgauge/platform/controls/ButtonControl.h>
#include <gleamgauge/platform/core/Properties.h>

namespace gleam {

// A box that the user ticks and unticks, with a caption beside it, drawn in
// a flat modern style from the system colours, so it follows the theme: a
// rounded box (clWindow inside, clBtnShadow border, clHighlight border under
// the pointer), filled with clHighlight and a clHighlightText check mark when
// checked, a darker look while pressed, the caption in the control's font
// (which follows the form's), and a dotted rectangle around the caption
// while it has the keyboard focus and its window is the active one, once a
// key has been pressed in that window (see TWinControl::FocusCuesShown).
//
// A left click (press and release inside; two quick clicks are two clicks,
// not a double click) and the Space key (press and release while focused)
// toggle Checked. Every change of Checked, by the
// user or by code, repaints the box (deferred) and then calls OnClick, so a
// handler always sees the new state.
class TCheckBox : public TButtonControl {
public:
    // The box's side and the gap between box and caption, in pixels at 96
    // pixels per inch; like every length of the look they are scaled to the
    // control's CurrentPPI (26 and 10 at 192).
    static constexpr int32_t BoxSize = 13;
    static constexpr int32_t CaptionGap = 5;

    explicit TCheckBox(TComponent* AOwner);
    ~TCheckBox() override;

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);
    bool Checked() const { return FChecked; }
    void SetChecked(bool value);
    // Toggles Checked, as the user does.
    void Toggle() { SetChecked(!FChecked); }

    // A check box named by its caption, with checkable, checked, focusable
    // and focused, and one action, "click", which toggles it as a click does.
    TAccessibleDescription AccessibleDescription() const override;
    bool DoAccessibleAction(int32_t index) override;

protected:
    void Click() override;
    void Paint() override;
    void FontChanged() override { Invalidate(); }

private:
    std::string FCaption;
    bool FChecked = false;
};

// The published properties of a checkbox in their published order: Left,
// Top, Width, Height, Anchors, Caption, Checked, Color, Font's parts,
// ParentColor, ParentFont, ParentShowHint, ShowHint, TabOrder, TabStop,
// Visible, and the events OnClick, OnMouseDown, OnMouseMove, OnMouseUp.
const TPropertyTable& CheckBoxProperties();

}  // namespace gleam

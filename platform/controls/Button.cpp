/*
 * Draws a push button, turns Enter into a click and builds the table that sets the button's
 * properties from text. Mouse and Space input run through TButtonControl, and all routes end in
 * Click, which does nothing while the button is disabled. A setter that changes the look stores
 * the value and invalidates; Paint later gathers the current state into a TButtonLook for
 * drawButton. The table's own writers go through the public setters, so text values meet the same
 * checks as values set in code.
 */
#include <gleamgauge/platform/controls/Button.h>

#include <algorithm>
#include <optional>

#include <gleamgauge/platform/controls/ControlProperties.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

#include "FocusCue.h"

namespace gleam {

namespace {

// Paint fills this by position, so the order of the fields must match the list there.
struct TButtonLook {
    bool Hovered = false;
    bool Pressed = false;
    bool Focused = false;
    bool Default = false;
    bool Enabled = true;
    int32_t PixelsPerInch = 96;
};

// Paints the whole button: border, face, caption, focus cue; lengths are
// designed at 96 pixels per inch and scaled.
void drawButton(TCanvas& canvas, int32_t width, int32_t height, const TButtonLook& look, const std::string& caption) {
    // At 192 pixels per inch a line is 2 pixels; the lower bound of 1 keeps it visible at very low
    // densities.
    const int32_t line = std::max(1, MulDiv(1, look.PixelsPerInch, 96));
    const TColor border = look.Enabled && (look.Hovered || look.Pressed || look.Default) ? clHighlight : clBtnShadow;
    const TColor face = look.Pressed ? MixColors(clBtnShadow, clBtnFace, 30) : clBtnFace;
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(border);
    // The border is what remains of this full fill after the face is painted over it, one line
    // further in.
    canvas.FillRect({0, 0, width, height});
    canvas.Brush().SetColor(face);
    canvas.FillRect({line, line, width - line, height - line});
    // A default button's border is twice as thick.
    if (look.Default && look.Enabled) {
        canvas.Brush().SetColor(border);
        // Top, bottom, left and right strips just inside the first border. With a line of 1 on a
        // 75 by 25 button they cover rows 1 and 23 and columns 1 and 73.
        canvas.FillRect({line, line, width - line, 2 * line});
        canvas.FillRect({line, height - 2 * line, width - line, height - line});
        canvas.FillRect({line, line, 2 * line, height - line});
        canvas.FillRect({width - 2 * line, line, width - line, height - line});
    }
    if (caption.empty()) return;
    if (!look.Enabled) canvas.Font().SetColor(clGrayText);
    const TSize text = canvas.TextExtent(caption);
    // Text 40 wide on a 75 wide button starts at 17. Text wider than the button starts at a
    // negative place, so it is cut at both ends.
    const int32_t left = int32_t((int64_t(width) - text.cx) / 2);
    const int32_t top = int32_t((int64_t(height) - text.cy) / 2);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(left, top, caption);
    if (look.Focused) {
        const int32_t gap = 3 * line;
        DrawFocusRect(canvas, {gap, gap, width - gap, height - gap}, canvas.Font().Color(), line);
    }
}

}  // namespace

TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
    SetBounds(0, 0, 75, 25);
    // Painting fills the whole area, so Invalidate need not have the parent erase it first.
    ControlStyle().Include(csOpaque);
    ControlStyle().Include(csCaptureMouse);
    // Each of two quick presses then counts as a click of its own.
    ControlStyle().Exclude(csDoubleClicks);
}

TButton::~TButton() = default;

void TButton::SetCaption(const std::string& value) {
    CheckGuiThread("SetCaption");
    if (value == FCaption) return;
    FCaption = value;
    Invalidate();
    AccessibleChanged(TAccessibleChange::Name);
}

void TButton::SetDefault(bool value) {
    CheckGuiThread("SetDefault");
    if (value == FDefault) return;
    FDefault = value;
    Invalidate();
}

// Does not repaint, because the look does not depend on this value.
void TButton::SetCancel(bool value) {
    CheckGuiThread("SetCancel");
    FCancel = value;
}

// The one gate for mouse, keyboard and accessibility clicks: a disabled button never reaches
// OnClick from here.
void TButton::Click() {
    if (Enabled()) TGraphicControl::Click();
}

TAccessibleDescription TButton::AccessibleDescription() const {
    TAccessibleDescription d = TGraphicControl::AccessibleDescription();
    d.Role = TAccessibleRole::PushButton;
    // A name set for accessibility wins over the caption.
    d.Name = AccessibleName().empty() ? FCaption : AccessibleName();
    d.Set(TAccessibleState::Focusable, TabStop() && Enabled());
    d.Set(TAccessibleState::Focused, Focused());
    d.Action = "click";
    return d;
}

// The only action is number 0. False tells the caller that nothing was clicked.
bool TButton::DoAccessibleAction(int32_t index) {
    if (index != 0 || !Enabled()) return false;
    Click();
    return true;
}

// Enter clicks at once; Space through the base, when it is released.
void TButton::KeyDown(TKey key, TShiftState shift) {
    if (key != TKey::Return) {
        TButtonControl::KeyDown(key, shift);
        return;
    }
    TGraphicControl::KeyDown(key, shift);
    Click();
}

void TButton::Paint() {
    TCanvas& canvas = Canvas();
    // Set at each paint, since drawButton changes the canvas font's colour for a disabled button.
    canvas.SetFont(Font());
    drawButton(canvas, Width(), Height(), {Hovered(), Pressed(), FocusCueShown(), FDefault, Enabled(), CurrentPPI()},
               FCaption);
}

//-----------------------------------------------------------------------------
// Property table
//-----------------------------------------------------------------------------

namespace {

TButton& asButton(TComponent& object) {
    auto* button = dynamic_cast<TButton*>(&object);
    if (!button) throw EConvertError("'" + object.Name() + "' is not a TButton");
    return *button;
}

TPropertyTable buildButtonTable() {
    using K = TPropertyKind;
    TPropertyTable table;
    // Takes over the entry shared by all controls. A name missing there throws, so a misspelling
    // shows the first time the table is built.
    auto standard = [&table](const char* name) {
        const TPropertyTable::TEntry* entry = ControlProperties().Find(name);
        if (!entry) throw EConvertError(std::string("No standard control property '") + name + "'");
        table.Add(*entry);
    };
    // The setter is captured by value, because the entry's function outlives this lambda and its
    // arguments.
    auto flag = [&table](const char* name, void (TButton::*setter)(bool), const char* declaredDefault) {
        table.Add({name, K::Boolean,
                   [setter](TComponent& object, std::string_view text) { (asButton(object).*setter)(ParseBoolean(text)); },
                   nullptr, std::string(declaredDefault)});
    };
    for (const char* name : {"Left", "Top", "Width", "Height", "Anchors"}) standard(name);
    table.Add({"Caption", K::String,
               [](TComponent& object, std::string_view text) { asButton(object).SetCaption(std::string(text)); },
               nullptr, std::nullopt});
    flag("Cancel", &TButton::SetCancel, "False");
    flag("Default", &TButton::SetDefault, "False");
    for (const char* name : {"Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Size",
                             "Font.Style", "ParentColor", "ParentFont", "ParentShowHint", "ShowHint"})
        standard(name);
    table.Add({"TabOrder", K::Integer,
               [](TComponent& object, std::string_view text) { asButton(object).SetTabOrder(ParseInteger(text)); },
               nullptr, std::string("-1")});
    flag("TabStop", &TButton::SetTabStop, "True");
    for (const char* name : {"Enabled", "Hint", "Visible", "OnClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"})
        standard(name);
    return table;
}

}  // namespace

const TPropertyTable& ButtonProperties() {
    // Built once, at the first call. If building throws, the next call tries again.
    static const TPropertyTable table = buildButtonTable();
    return table;
}

}  // namespace gleam

#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/controls/ControlProperties.h>

#include <algorithm>
#include <optional>

#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/controls/WinControl.h>

#include "FocusCue.h"

namespace gleam {

namespace {

struct TCheckBoxLook {
    bool Checked = false;
    bool Hovered = false;
    bool Pressed = false;
    bool Focused = false;
    TColor Background = clBtnFace;
    int32_t PixelsPerInch = 96;
};

// Paints the whole control area: background, box, mark, caption, focus cue.
// Every length is designed at 96 pixels per inch and scaled to the look's
// density, so the box grows with the font on a denser screen.
void drawCheckBox(TCanvas& canvas, int32_t width, int32_t height, const TCheckBoxLook& look,
                  const std::string& caption) {
    const auto px = [&look](int32_t length) { return MulDiv(length, look.PixelsPerInch, 96); };
    // The width of a one-pixel line at 96 pixels per inch.
    const int32_t line = std::max(1, px(1));

    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(look.Background);
    canvas.FillRect({0, 0, width, height});

    // The box: unticked it is the window colour in a shadow-grey border that
    // takes the accent colour under the pointer; ticked it is filled with the
    // accent, lighter under the pointer and darker while pressed.
    TColor fill = clWindow;
    TColor border = look.Hovered || look.Pressed ? clHighlight : clBtnShadow;
    if (look.Checked) {
        border = clHighlight;
        fill = look.Pressed   ? MixColors(clWindowText, clHighlight, 20)
               : look.Hovered ? MixColors(clWindow, clHighlight, 15)
                              : clHighlight;
    } else if (look.Pressed) {
        fill = MixColors(clHighlight, clWindow, 20);
    }
    const int32_t side = px(TCheckBox::BoxSize);
    const int32_t boxTop = std::max(0, (height - side) / 2);
    const TRect box{0, boxTop, side, boxTop + side};
    canvas.Brush().SetColor(border);
    canvas.FillRect(box);
    canvas.Brush().SetColor(fill);
    canvas.FillRect({box.Left + line, box.Top + line, box.Right - line, box.Bottom - line});
    // Softened corners make the box look rounded.
    canvas.Brush().SetColor(MixColors(border, look.Background, 50));
    for (const TPoint p : {TPoint{box.Left, box.Top}, TPoint{box.Right - line, box.Top},
                           TPoint{box.Left, box.Bottom - line}, TPoint{box.Right - line, box.Bottom - line}})
        canvas.FillRect({p.X, p.Y, p.X + line, p.Y + line});

    // The check mark: a short and a long stroke, two lines thick, meeting
    // at the box's lower middle.
    if (look.Checked) {
        canvas.Pen().SetColor(clHighlightText);
        const auto stroke = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
            for (int32_t dy = 0; dy < 2 * line; ++dy) {
                canvas.MoveTo(box.Left + px(x0), box.Top + px(y0) + dy);
                canvas.LineTo(box.Left + px(x1), box.Top + px(y1) + dy);
            }
        };
        stroke(3, 6, 6, 9);
        stroke(5, 8, 10, 3);
    }

    const int32_t textLeft = side + px(TCheckBox::CaptionGap);
    const TSize text = caption.empty() ? TSize{} : canvas.TextExtent(caption);
    const int32_t textTop = (height - text.cy) / 2;
    if (!caption.empty()) {
        canvas.Brush().SetStyle(bsClear);
        canvas.TextOut(textLeft, textTop, caption);
    }

    // The focus cue: a dotted rectangle around the caption (around the box
    // when there is none) with a pixel of air between it and the text's
    // cell and ink on every side, kept inside the control.
    if (look.Focused) {
        TRect ring = box;
        if (!caption.empty()) {
            const TRect ink = Offset(canvas.TextInkBounds(caption), textLeft, textTop);
            const TRect cell{textLeft, textTop, textLeft + text.cx, textTop + text.cy};
            const TRect around = ink.IsEmpty() ? cell : Union(cell, ink);
            const int32_t gap = px(2);
            ring = Intersect(TRect{around.Left - gap, around.Top - gap, around.Right + gap, around.Bottom + gap},
                             TRect{0, 0, width, height});
        }
        DrawFocusRect(canvas, ring, canvas.Font().Color(), line);
    }
}

}  // namespace

TCheckBox::TCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
    SetBounds(0, 0, 97, 17);
    // The box paints its own background, so the host need not erase it first.
    ControlStyle().Include(csOpaque);
    ControlStyle().Include(csCaptureMouse);
    // Two quick clicks toggle twice.
    ControlStyle().Exclude(csDoubleClicks);
}

TCheckBox::~TCheckBox() = default;

void TCheckBox::SetCaption(const std::string& value) {
    CheckGuiThread("SetCaption");
    if (value == FCaption) return;
    FCaption = value;
    Invalidate();
    AccessibleChanged(TAccessibleChange::Name);
}

void TCheckBox::SetChecked(bool value) {
    CheckGuiThread("SetChecked");
    if (value == FChecked) return;
    FChecked = value;
    Invalidate();
    AccessibleChanged(TAccessibleChange::States);
    if (OnClick) OnClick(this);
}

TAccessibleDescription TCheckBox::AccessibleDescription() const {
    TAccessibleDescription d = TGraphicControl::AccessibleDescription();
    d.Role = TAccessibleRole::CheckBox;
    d.Name = AccessibleName().empty() ? FCaption : AccessibleName();
    d.Set(TAccessibleState::Checkable, true);
    d.Set(TAccessibleState::Checked, FChecked);
    d.Set(TAccessibleState::Focusable, TabStop());
    d.Set(TAccessibleState::Focused, Focused());
    d.Action = "click";
    return d;
}

bool TCheckBox::DoAccessibleAction(int32_t index) {
    if (index != 0) return false;
    Toggle();
    return true;
}

// Toggling calls OnClick itself, once per change.
void TCheckBox::Click() { Toggle(); }

void TCheckBox::Paint() {
    TCanvas& canvas = Canvas();
    canvas.SetFont(Font());
    drawCheckBox(canvas, Width(), Height(), {FChecked, Hovered(), Pressed(), FocusCueShown(), Color(), CurrentPPI()},
                 FCaption);
}

//-----------------------------------------------------------------------------
// Property table
//-----------------------------------------------------------------------------

namespace {

using TEntry = TPropertyTable::TEntry;

TCheckBox& asCheckBox(TComponent& object) {
    auto* box = dynamic_cast<TCheckBox*>(&object);
    if (!box) throw EConvertError("'" + object.Name() + "' is not a TCheckBox");
    return *box;
}

TEntry standard(const char* name) {
    const TEntry* entry = ControlProperties().Find(name);
    if (!entry) throw EConvertError(std::string("No standard control property '") + name + "'");
    return *entry;
}

template <class TValue>
TEntry own(const char* name, TPropertyKind kind, void (*write)(TCheckBox&, TValue), TValue (*parse)(std::string_view),
           std::optional<std::string> declaredDefault) {
    return {name, kind,
            [write, parse](TComponent& object, std::string_view text) { write(asCheckBox(object), parse(text)); },
            nullptr, std::move(declaredDefault)};
}

TPropertyTable buildCheckBoxTable() {
    using K = TPropertyKind;
    TPropertyTable table;
    for (const char* name : {"Left", "Top", "Width", "Height", "Anchors"}) table.Add(standard(name));
    table.Add({"Caption", K::String,
               [](TComponent& object, std::string_view text) { asCheckBox(object).SetCaption(std::string(text)); },
               nullptr, std::nullopt});
    table.Add(own<bool>("Checked", K::Boolean, [](TCheckBox& c, bool v) { c.SetChecked(v); }, ParseBoolean, "False"));
    for (const char* name : {"Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Size",
                             "Font.Style", "ParentColor", "ParentFont", "ParentShowHint", "ShowHint"})
        table.Add(standard(name));
    table.Add(own<int32_t>("TabOrder", K::Integer, [](TCheckBox& c, int32_t v) { c.SetTabOrder(v); }, ParseInteger,
                           "-1"));
    table.Add(own<bool>("TabStop", K::Boolean, [](TCheckBox& c, bool v) { c.SetTabStop(v); }, ParseBoolean, "True"));
    for (const char* name : {"Visible", "OnClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"})
        table.Add(standard(name));
    return table;
}

}  // namespace

const TPropertyTable& CheckBoxProperties() {
    static const TPropertyTable table = buildCheckBoxTable();
    return table;
}

}  // namespace gleam

/*
 * Draws a caption over a filled background and offers a table through which label properties are
 * set from text. SetCaption stores the text, asks for a repaint and reports the new accessible
 * name; Paint and AccessibleDescription both read that stored text. The table reuses entries of
 * the shared control table and adds Caption, whose setter goes through SetCaption.
 */
#include <gleamgauge/platform/controls/Label.h>

#include <gleamgauge/platform/controls/ControlProperties.h>
#include <gleamgauge/platform/graphics/Canvas.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
    SetBounds(0, 0, 65, 17);
    // The parent window's EraseArea skips opaque controls, so Paint must fill the whole label,
    // even with an empty caption.
    ControlStyle().Include(csOpaque);
}

TLabel::~TLabel() = default;

void TLabel::SetCaption(const std::string& value) {
    CheckGuiThread("SetCaption");
    if (value == FCaption) return;
    FCaption = value;
    Invalidate();
    AccessibleChanged(TAccessibleChange::Name);
}

TAccessibleDescription TLabel::AccessibleDescription() const {
    TAccessibleDescription d = TGraphicControl::AccessibleDescription();
    d.Role = TAccessibleRole::Label;
    // A non-empty accessible name replaces the caption here, while Text still carries the caption.
    d.Name = AccessibleName().empty() ? FCaption : AccessibleName();
    d.HasText = true;
    d.Text = FCaption;
    return d;
}

void TLabel::Paint() {
    TCanvas& canvas = Canvas();
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(Color());
    canvas.FillRect({0, 0, Width(), Height()});
    if (FCaption.empty()) return;
    canvas.SetFont(Font());
    // Comes after SetFont, which would otherwise bring back the label's own colour.
    if (!Enabled()) canvas.Font().SetColor(clGrayText);
    canvas.Brush().SetStyle(bsClear);
    canvas.TextOut(0, 0, FCaption);
}

namespace {

// Throws EConvertError when the component is of another class.
TLabel& asLabel(TComponent& object) {
    auto* label = dynamic_cast<TLabel*>(&object);
    if (!label) throw EConvertError("'" + object.Name() + "' is not a TLabel");
    return *label;
}

TPropertyTable buildLabelTable() {
    TPropertyTable table;
    auto standard = [&table](const char* name) {
        const TPropertyTable::TEntry* entry = ControlProperties().Find(name);
        if (!entry) throw EConvertError(std::string("No standard control property '") + name + "'");
        table.Add(*entry);
    };
    for (const char* name : {"Left", "Top", "Width", "Height", "Anchors"}) standard(name);
    table.Add({"Caption", TPropertyKind::String,
               [](TComponent& object, std::string_view text) { asLabel(object).SetCaption(std::string(text)); },
               nullptr, std::nullopt});
    for (const char* name : {"Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Size",
                             "Font.Style", "ParentColor", "ParentFont", "ParentShowHint", "ShowHint", "Enabled",
                             "Hint", "Visible", "OnClick", "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"})
        standard(name);
    return table;
}

}  // namespace

const TPropertyTable& LabelProperties() {
    // Built on the first call; if a standard name is missing, the exception leaves it unbuilt and
    // the next call tries again.
    static const TPropertyTable table = buildLabelTable();
    return table;
}

}  // namespace gleam

#include "HintWindow.h"

#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/graphics/Canvas.h>

namespace gleam {

namespace {
// Pixels around the text, at 96 pixels per inch.
constexpr int32_t HintMargin = 4;
}  // namespace

THintWindow::THintWindow(TComponent* AOwner) : TWinControl(AOwner), FLabel(TComponent::Create<TLabel>(this)) {
    SetColor(clInfoBk);
    FLabel->SetParent(this);
    FLabel->Font().SetColor(clInfoText);
}

void THintWindow::ShowText(const std::string& text, TWindowId owner, const TRect& anchor, int32_t pixelsPerInch) {
    DestroyHandle();
    FOwnerWindow = owner;
    FAnchor = anchor;
    SetCurrentPPI(pixelsPerInch);
    FLabel->Font().SetHeight(MulDiv(TFont::DefaultHeight, pixelsPerInch, 96));
    // The text's size in the label's font, measured on a scratch canvas.
    TBitmap scratch(1, 1);
    scratch.Canvas().SetFont(FLabel->Font());
    const TSize extent = scratch.Canvas().TextExtent(text);
    const int32_t margin = ScaleValue(HintMargin);
    FLabel->SetCaption(text);
    FLabel->SetBounds(margin, margin, extent.cx, extent.cy);
    // The caption names the window for the desktop and assistive technologies.
    SetCaption(text);
    SetClientSize(extent.cx + 2 * margin, extent.cy + 2 * margin);
    Show();
}

void THintWindow::Dismiss() {
    if (Showing()) Hide();
    DestroyHandle();
}

void THintWindow::CompleteWindowOptions(TWindowOptions& options) const {
    options.Kind = TWindowKind::Tooltip;
    options.Owner = FOwnerWindow;
    options.Anchor = FAnchor;
    options.Resizable = false;
}

TAccessibleDescription THintWindow::AccessibleDescription() const {
    TAccessibleDescription d = TWinControl::AccessibleDescription();
    d.Role = TAccessibleRole::ToolTip;
    d.Set(TAccessibleState::Resizable, false);
    return d;
}

}  // namespace gleam

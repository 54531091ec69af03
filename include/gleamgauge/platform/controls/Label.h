#pragma once

#include <gleamgauge/Config.h>

#include <string>

#include <gleamgauge/platform/controls/Control.h>
#include <gleamgauge/platform/core/Properties.h>

namespace gleam {

// A line of text on its parent: the caption in the control's font (which
// follows the form's), on the control's colour (which follows the form's),
// from the top-left corner, cut off at the control's edges. Told to
// assistive technologies as a label named by its caption. It takes no focus.
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* AOwner);
    ~TLabel() override;

    const std::string& Caption() const { return FCaption; }
    // A different caption is stored and invalidates.
    void SetCaption(const std::string& value);

    TAccessibleDescription AccessibleDescription() const override;

protected:
    void Paint() override;
    void FontChanged() override { Invalidate(); }

private:
    std::string FCaption;
};

// The published properties of a label: Left, Top, Width, Height, Anchors,
// Caption, Color, Font's parts, ParentColor, ParentFont, ParentShowHint,
// ShowHint, Enabled, Hint, Visible, and the mouse events.
const TPropertyTable& LabelProperties();

}  // namespace gleam

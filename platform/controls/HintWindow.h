#pragma once

#include <string>

#include <gleamgauge/platform/controls/Label.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {

// The small window a control's Hint shows in: the text in clInfoText on
// clInfoBk, sized to it with a few pixels of margin, as a tooltip window of
// the backend over the window the pointer is in. Windows create it when the
// pointer has rested on a control whose hint is in force for HintPauseMs
// (see TWinControl).
class THintWindow : public TWinControl {
public:
    explicit THintWindow(TComponent* AOwner);

    // Shows `text` over `owner`, below `anchor` (the pointer and its
    // cursor, in the owner's client coordinates), laid out for the owner's
    // density `pixelsPerInch`. The native window is made anew for each
    // showing: a tooltip's place is fixed when it is made.
    void ShowText(const std::string& text, TWindowId owner, const TRect& anchor, int32_t pixelsPerInch = 96);
    // Hides it and lets its native window go.
    void Dismiss();
    const std::string& Text() const { return FLabel->Caption(); }

    TAccessibleDescription AccessibleDescription() const override;

protected:
    void CompleteWindowOptions(TWindowOptions& options) const override;

private:
    TLabel* FLabel;
    TWindowId FOwnerWindow = 0;
    TRect FAnchor;
};

}  // namespace gleam

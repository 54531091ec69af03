#pragma once

#include <string>

#include <gleamgauge/platform/controls/Label.h>
#include <gleamgauge/platform/controls/WinControl.h>

namespace gleam {

// The small window a control's Hint shows in: the text in clInfoText on
// clInfoBk, sized to it with a few pixels of margin, without a caption.
// Windows create it when the pointer has rested on a control whose hint is
// in force for HintPauseMs (see TWinControl).
class THintWindow : public TWinControl {
public:
    explicit THintWindow(TComponent* AOwner);

    // Shows the window with `text`, sized to it.
    void ShowText(const std::string& text);
    const std::string& Text() const { return FLabel->Caption(); }

private:
    TLabel* FLabel;
};

}  // namespace gleam

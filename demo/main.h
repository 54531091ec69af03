#pragma once

#include <string_view>

#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/controls/Form.h>

namespace gleam {

// The program's only window: a half-full lime gauge and the "Marquee mode"
// checkbox that switches the gauge's marquee animation on and off. The form
// is built from its stored description when it is created.
class TForm1 : public TForm {
public:
    TGleamGauge* GleamGauge1 = nullptr;
    TCheckBox* CheckBox1 = nullptr;

    explicit TForm1(TComponent* AOwner);

    // The handler of CheckBox1's OnClick: the gauge's marquee mode follows the box.
    void CheckBox1Click(TComponent* Sender);
};

// The one instance of TForm1, created by the application at start-up.
extern TForm1* Form1;

// The form's stored description, as the form reader reads it.
std::string_view Form1Description();

}  // namespace gleam

#include "demo/main.h"

#include <gleamgauge/platform/forms/FormReader.h>

namespace gleam {

TForm1* Form1 = nullptr;

namespace {

// The values come in the order the reader applies them: the form's own
// first, then each control's bounds followed by its other values in the
// order its class publishes them.
constexpr std::string_view form1Text = R"(object Form1: TForm1
  Left = 0
  Top = 0
  Caption = 'GleamGauge v1.5'
  ClientHeight = 66
  ClientWidth = 291
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object GleamGauge1: TGleamGauge
    Left = 8
    Top = 8
    Width = 273
    Height = 17
    MarqueeSize = 40
    MarqueeFade = 40
    MarqueeSpeed = 30
    Max = 50
    AltMode = False
    Percentage = False
    Position = 25
    ShowPosText = False
    Color = clLime
  end
  object CheckBox1: TCheckBox
    Left = 8
    Top = 31
    Width = 97
    Height = 17
    Caption = 'Marquee mode'
    TabOrder = 0
    OnClick = CheckBox1Click
  end
end
)";

}  // namespace

std::string_view Form1Description() { return form1Text; }

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    PublishField("GleamGauge1", GleamGauge1);
    PublishField("CheckBox1", CheckBox1);
    PublishMethod("CheckBox1Click", [this](TComponent* Sender) { CheckBox1Click(Sender); });

    TFormReader reader;
    reader.RegisterClass<TGleamGauge>("TGleamGauge", GleamGaugeProperties());
    reader.RegisterClass<TCheckBox>("TCheckBox", CheckBoxProperties());
    reader.ReadForm(*this, "TForm1", FormProperties(), Form1Description());
}

void TForm1::CheckBox1Click(TComponent* Sender) {
    (void)Sender;
    GleamGauge1->SetMarquee(CheckBox1->Checked());
}

}  // namespace gleam

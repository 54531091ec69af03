// The demo's main window on the headless backend: built from its stored
// description, its start-up picture, and the checkbox driving the gauge.
// Built only together with the demo, which provides TForm1.
#if defined(GLEAM_HAVE_DEMO_FORM)

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include "PixelTesting.h"
#include "demo/AppIcon.h"
#include "demo/main.h"
#include "support/TestHooks.h"

namespace gleam {
namespace {

using testing::Grey;
using testing::PixelAt;
using testing::Rgb;

class DemoTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        Application.Initialize();
        Application.SetMainFormOnTaskBar(true);
        Application.CreateForm(Form1);
    }
    void TearDown() override {
        HeadlessTest::TearDown();
        Form1 = nullptr;
    }

    // Shows the form as the message loop does when it starts, and runs the first round.
    void Start() {
        Form1->Show();
        Application.ProcessMessages();
    }
    void ClickCheckBox() {
        Backend.Click(Form1->Handle(), 8 + 6, 31 + 8);
        Application.ProcessMessages();
    }
    // A pixel of the gauge as it is on screen, in the gauge's coordinates.
    Rgb Gauge(int32_t x, int32_t y) { return PixelAt(Backend.Window(Form1->Handle())->Screen, 8 + x, 8 + y); }
};

TEST_F(DemoTest, TheDescriptionListsTheWindowsValuesInTheirOrder) {
    // Each "Name = value" line of the description, under its object.
    std::vector<std::string> values;
    std::string object;
    const std::regex objectLine(R"(\s*object (\w+): \w+\s*)");
    const std::regex valueLine(R"(\s*(\S+) = (.*))");
    std::istringstream text{std::string(Form1Description())};
    std::smatch match;
    for (std::string line; std::getline(text, line);) {
        if (std::regex_match(line, match, objectLine))
            object = match[1];
        else if (std::regex_match(line, match, valueLine))
            values.push_back(object + "." + match[1].str() + "=" + match[2].str());
    }
    EXPECT_EQ(values, (std::vector<std::string>{
                          "Form1.Left=0", "Form1.Top=0", "Form1.Caption='GleamGauge v1.5'", "Form1.ClientHeight=66",
                          "Form1.ClientWidth=291", "Form1.Color=clBtnFace", "Form1.Font.Charset=DEFAULT_CHARSET",
                          "Form1.Font.Color=clWindowText", "Form1.Font.Height=-11", "Form1.Font.Name='Tahoma'",
                          "Form1.Font.Style=[]", "Form1.OldCreateOrder=False", "Form1.PixelsPerInch=96",
                          "Form1.TextHeight=13",
                          "GleamGauge1.Left=8", "GleamGauge1.Top=8", "GleamGauge1.Width=273", "GleamGauge1.Height=17",
                          "GleamGauge1.MarqueeSize=40", "GleamGauge1.MarqueeFade=40", "GleamGauge1.MarqueeSpeed=30",
                          "GleamGauge1.Max=50", "GleamGauge1.AltMode=False", "GleamGauge1.Percentage=False",
                          "GleamGauge1.Position=25", "GleamGauge1.ShowPosText=False", "GleamGauge1.Color=clLime",
                          "CheckBox1.Left=8", "CheckBox1.Top=31", "CheckBox1.Width=97", "CheckBox1.Height=17",
                          "CheckBox1.Caption='Marquee mode'", "CheckBox1.TabOrder=0",
                          "CheckBox1.OnClick=CheckBox1Click"}));
}

TEST_F(DemoTest, TheFormIsBuiltFromItsDescription) {
    ASSERT_EQ(Application.MainForm(), Form1);
    EXPECT_EQ(Form1->Name(), "Form1");
    EXPECT_EQ(Form1->Caption(), "GleamGauge v1.5");
    EXPECT_EQ(Form1->ClientWidth(), 291);
    EXPECT_EQ(Form1->ClientHeight(), 66);
    EXPECT_EQ(Form1->Color(), clBtnFace);
    EXPECT_EQ(Form1->Font().Name(), "Tahoma");
    EXPECT_EQ(Form1->Font().Height(), -11);
    EXPECT_EQ(Form1->Font().Color(), clWindowText);
    EXPECT_EQ(Form1->Font().Style(), 0);
    EXPECT_EQ(Form1->PixelsPerInch(), 96);
    EXPECT_EQ(Form1->TextHeight(), 13);

    TGleamGauge* gauge = Form1->GleamGauge1;
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->Owner(), Form1);
    EXPECT_EQ(gauge->Parent(), Form1);
    EXPECT_EQ(gauge->BoundsRect(), (TRect{8, 8, 281, 25}));
    EXPECT_EQ(gauge->Min(), 0);
    EXPECT_EQ(gauge->Max(), 50);
    EXPECT_EQ(gauge->Position(), 25);
    EXPECT_EQ(gauge->MarqueeSize(), 40);
    EXPECT_EQ(gauge->MarqueeFade(), 40);
    EXPECT_EQ(gauge->MarqueeSpeed(), 30);
    EXPECT_EQ(gauge->MarqueeTimer().Interval(), 30u);
    EXPECT_FALSE(gauge->MarqueeTimer().Enabled());
    EXPECT_FALSE(gauge->Marquee());
    EXPECT_FALSE(gauge->ShowPosText());
    EXPECT_EQ(gauge->Color(), clLime);
    EXPECT_EQ(gauge->Font().Name(), "Tahoma");  // not stored: it follows the form

    TCheckBox* box = Form1->CheckBox1;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Parent(), Form1);
    EXPECT_EQ(box->BoundsRect(), (TRect{8, 31, 105, 48}));
    EXPECT_EQ(box->Caption(), "Marquee mode");
    EXPECT_EQ(box->TabOrder(), 0);
    EXPECT_FALSE(box->Checked());
    EXPECT_TRUE(box->OnClick);
}

// Gauge pixels on row 8 (row 7 of the 15 interior rows, in the lower band,
// whose row colour there is 160 + 53 * 7 div 15 = 184 for the track and
// 153 + 51 * 7 div 15 = 176 green for the fill):
// - (1, 8) and (134, 8): the fill's outer columns, 176 + floor((127 - 176) / 8)
//   = 169 green;
// - (135, 8): track body with edge shade 253: 184 + (253 - 184) div 2 = 218;
// - without the fill, (1, 8) is the track's outer column, 184 + floor((200 -
//   184) / 8) = 186, and (3, 8) track body with edge shade 200 + 53 * 2 div 25
//   = 204: 194; (134, 8) is track body like (135, 8).
TEST_F(DemoTest, StartsWithTheHalfFullGaugeAndTheBoxFocused) {
    Start();
    EXPECT_EQ(Gauge(134, 8), (Rgb{0, 169, 0}));
    EXPECT_EQ(Gauge(135, 8), Grey(218));
    EXPECT_EQ(Gauge(1, 8), (Rgb{0, 169, 0}));
    const TColor face = ColorToRGB(clBtnFace);
    EXPECT_EQ(PixelAt(Backend.Window(Form1->Handle())->Screen, 2, 2),
              (Rgb{GetRValue(face), GetGValue(face), GetBValue(face)}));
    EXPECT_EQ(Form1->FocusedControl(), Form1->CheckBox1);
    EXPECT_EQ(Backend.Window(Form1->Handle())->Options.Caption, "GleamGauge v1.5");
}

// The stored anchors are the default left and top, so resizing the window
// leaves both controls where they are, at their stored sizes, whether the
// window grows, shrinks below them or comes back.
TEST_F(DemoTest, ResizingTheWindowKeepsTheGaugeAndTheBoxInPlace) {
    Start();
    for (const TSize size : {TSize{600, 300}, TSize{100, 20}, TSize{291, 66}}) {
        TBackendEvent resize;
        resize.Kind = TBackendEvent::TKind::Resize;
        resize.Window = Form1->Handle();
        resize.X = size.cx;
        resize.Y = size.cy;
        Backend.Post(resize);
        Application.ProcessMessages();
        ASSERT_EQ(Form1->ClientWidth(), size.cx);
        EXPECT_EQ(Form1->GleamGauge1->BoundsRect(), (TRect{8, 8, 8 + 273, 8 + 17}));
        EXPECT_EQ(Form1->CheckBox1->BoundsRect(), (TRect{8, 31, 8 + 97, 31 + 17}));
    }
}

// In phase 1 the band's three faintest columns cover x = 0 .. 2: column 1
// keeps 250/256 of the track's 186 over lime: red 0 + floor(250 * 186 / 256)
// = 181, green 255 + floor(250 * (186 - 255) / 256) = 187.
TEST_F(DemoTest, TickingTheBoxRepaintsAtOnceThenTheBandEntersFromTheLeft) {
    Start();
    ClickCheckBox();
    EXPECT_TRUE(Form1->GleamGauge1->Marquee());
    EXPECT_TRUE(Form1->GleamGauge1->MarqueeTimer().Enabled());
    // Phase 0, before any tick: no fill and no band.
    EXPECT_EQ(Gauge(134, 8), Grey(218));
    EXPECT_EQ(Gauge(1, 8), Grey(186));

    Backend.Advance(30);
    Application.ProcessMessages();
    EXPECT_EQ(Form1->GleamGauge1->MarqueePhase(), 1);
    EXPECT_EQ(Gauge(1, 8), (Rgb{181, 187, 181}));
    EXPECT_EQ(Gauge(3, 8), Grey(194));

    for (int tick = 0; tick < 9; ++tick) {
        Backend.Advance(30);
        Application.ProcessMessages();
    }
    const int32_t phase = Form1->GleamGauge1->MarqueePhase();
    EXPECT_EQ(phase, 10);

    // Unticked: half full again at once, and the timer stops.
    ClickCheckBox();
    EXPECT_EQ(Gauge(134, 8), (Rgb{0, 169, 0}));
    EXPECT_FALSE(Form1->GleamGauge1->MarqueeTimer().Enabled());
    Backend.Advance(300);
    Application.ProcessMessages();
    EXPECT_EQ(Form1->GleamGauge1->MarqueePhase(), phase);

    // Ticked again, by the Space key this time: the band goes on from where it stopped.
    Backend.PressKey(Form1->Handle(), TKey::Space);
    Application.ProcessMessages();
    EXPECT_TRUE(Form1->GleamGauge1->Marquee());
    Backend.Advance(30);
    Application.ProcessMessages();
    EXPECT_EQ(Form1->GleamGauge1->MarqueePhase(), phase + 1);
}

TEST_F(DemoTest, AFailingClickShowsTheErrorAndTheWindowGoesOn) {
    Start();
    TTestHooks::SetTimersAvailable(false);
    ClickCheckBox();
    EXPECT_EQ(Backend.MessageBoxes(), (std::vector<std::string>{"Not enough timers available"}));
    EXPECT_TRUE(Form1->CheckBox1->Checked());
    EXPECT_TRUE(Form1->GleamGauge1->Marquee());

    // Unticking needs no timer: it works, and the half-full gauge is back.
    ClickCheckBox();
    EXPECT_FALSE(Form1->GleamGauge1->Marquee());
    EXPECT_EQ(Gauge(134, 8), (Rgb{0, 169, 0}));
    EXPECT_EQ(Backend.MessageBoxes().size(), 1u);
    EXPECT_FALSE(Application.Terminated());
}

TEST_F(DemoTest, ClosingTheMainWindowEndsTheLoop) {
    Start();
    TBackendEvent close;
    close.Kind = TBackendEvent::TKind::Close;
    close.Window = Form1->Handle();
    Backend.Post(close);
    Application.Run();
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(Application.ExitCode(), 0);
    EXPECT_TRUE(Application.Components().empty());  // the form and its controls are gone
    Form1 = nullptr;
}

TEST_F(DemoTest, TheIconIsAnOpaqueGaugeOnATransparentlyCorneredTile) {
    const TIconImage icon = MakeAppIcon();
    ASSERT_EQ(icon.Width, 32);
    ASSERT_EQ(icon.Height, 32);
    ASSERT_EQ(icon.Rgba.size(), 32u * 32u * 4u);
    auto alpha = [&](int x, int y) { return icon.Rgba[size_t(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(31, 31), 0);
    EXPECT_EQ(alpha(16, 16), 255);
    // The gauge's frame at its left edge: 0xA0A0A0.
    const uint8_t* frame = &icon.Rgba[size_t(16 * 32 + 3) * 4];
    EXPECT_EQ((Rgb{frame[0], frame[1], frame[2]}), Grey(160));
}

}  // namespace
}  // namespace gleam

#endif

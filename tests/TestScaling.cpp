// Forms on screens of another density: the integer scaling rule, where the
// density comes from (X resources, the environment, the backend), and the
// demo's window, gauge, checkbox and icons scaled at load time.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/ScreenDensity.h>

#include "platform/backends/XftDpi.h"
#include <gleamgauge/platform/forms/FormReader.h>
#include <gleamgauge/platform/graphics/Types.h>

#if defined(GLEAM_HAVE_DEMO_FORM)
#include "demo/AppIcon.h"
#include "demo/main.h"
#endif

namespace gleam {
namespace {

using testing::PixelAt;
using testing::Rgb;

// The tests of this program expect 96 dpi unless they set a density
// themselves, so the user's override is cleared when the program starts.
[[maybe_unused]] const bool overrideCleared = [] {
    unsetenv("GLEAMGAUGE_DPI");
    unsetenv("GLEAMGAUGE_SCALE");
    return true;
}();

// Used only by the demo form's tests.
[[maybe_unused]] Rgb rgbOf(TColor color) {
    const TColor c = ColorToRGB(color);
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

TEST(MulDivTest, RoundsHalvesAwayFromZeroInIntegers) {
    struct TCase {
        int32_t Number, Numerator, Denominator, Expected;
    };
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    constexpr int32_t min = std::numeric_limits<int32_t>::min();
    const TCase cases[] = {
        {273, 192, 96, 546},   {-11, 192, 96, -22},  {273, 144, 96, 410},  // 409.5
        {17, 144, 96, 26},     {-11, 144, 96, -17},  {13, 144, 96, 20},    // 25.5, -16.5, 19.5
        {-13, 144, 96, -20},   {273, 120, 96, 341},  {66, 120, 96, 83},    // -19.5, 341.25, 82.5
        {291, 120, 96, 364},   {-11, 120, 96, -14},  {1, 1, 3, 0},         // 363.75, -13.75
        {2, 1, 3, 1},          {-2, 1, 3, -1},       {5, 1, -2, -3},       // -2.5 with the sign below
        {-5, 1, -2, 3},        {300, 96, 120, 240},  {17, 96, 120, 14},    // 13.6
        {max, 2, 1, max},      {min, 1, 1, -max},    {min, min, 1, max},   // held within +-INT32_MAX
        {max, max, max, max},  {7, 3, 0, 0},                               // no intermediate overflow; 0 divisor
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Number) + " * " + std::to_string(c.Numerator) + " / " +
                     std::to_string(c.Denominator));
        EXPECT_EQ(MulDiv(c.Number, c.Numerator, c.Denominator), c.Expected);
    }
}

TEST(ScreenDensityTest, ReadsXftDpiFromTheResourceDatabase) {
    struct TCase {
        const char* Resources;
        std::optional<int32_t> Expected;
    };
    const TCase cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi:\t120", 120},                       // no final line break
        {"  Xft.dpi :  96.5 \r\n", 97},               // blanks around, a fraction rounds half up
        {"Xft.dpi:\t120\nXft.dpi:\t192\n", 192},      // the last entry counts, as xrdb -merge leaves it
        {"Xft.dpi:\t192\nXft.dpi:\tlarge\n", std::nullopt},
        {"", std::nullopt},
        {"! Xft.dpi:\t192\n", std::nullopt},          // a comment
        {"*dpi:\t192\nXft*dpi:\t192\nXft.dpix:\t192\nXXft.dpi:\t192\n", std::nullopt},
        {"Xft.dpi:\n", std::nullopt},
        {"Xft.dpi:\t-192\n", std::nullopt},
        {"Xft.dpi:\t192 dpi\n", std::nullopt},
        {"Xft.dpi:\t0\n", std::nullopt},
        {"Xft.dpi:\t23\n", std::nullopt},             // out of range
        {"Xft.dpi:\t961\n", std::nullopt},
        {"Xft.dpi:\t99999999999999999999\n", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Resources);
        EXPECT_EQ(ParseXftDpi(c.Resources), c.Expected);
    }
}

TEST(ScreenDensityTest, ReadsScaleFactorsAndDensitiesAsUsersWriteThem) {
    struct TCase {
        const char* Text;
        std::optional<int32_t> Factor, Density;
    };
    const TCase cases[] = {
        {"2", 192, std::nullopt},  {"1.5", 144, std::nullopt}, {"1.25", 120, std::nullopt},
        {"1", 96, std::nullopt},   {"0.5", 48, std::nullopt},  {"1.3333", 128, std::nullopt},  // 127.9968
        {"10", 960, std::nullopt}, {"192", std::nullopt, 192}, {"144.5", std::nullopt, 145},
        {" 120 ", std::nullopt, 120}, {"24", std::nullopt, 24}, {"960", std::nullopt, 960},
        {"0", std::nullopt, std::nullopt},   {"", std::nullopt, std::nullopt},
        {"x", std::nullopt, std::nullopt},   {"2.", std::nullopt, std::nullopt},
        {".5", std::nullopt, std::nullopt},  {"-1", std::nullopt, std::nullopt},
        {"2,5", std::nullopt, std::nullopt}, {"1e2", std::nullopt, std::nullopt},
        {"11", std::nullopt, std::nullopt},  {"1.0000001", std::nullopt, std::nullopt},
        {"000192", std::nullopt, 192},       {"0000192", std::nullopt, std::nullopt},  // at most 6 digits
        {"1.999999", 192, std::nullopt},     {"99999999999999999999", std::nullopt, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("'") + c.Text + "'");
        EXPECT_EQ(ParseScaleFactor(c.Text), c.Factor);
        EXPECT_EQ(ParsePixelsPerInch(c.Text), c.Density);
    }
}

// Sets the override variables for one test and restores them afterwards.
class TEnvironment {
public:
    TEnvironment() {
        for (const char* name : Names)
            if (const char* value = std::getenv(name)) FSaved.push_back({name, value});
        Unset();
    }
    ~TEnvironment() {
        Unset();
        for (const auto& [name, value] : FSaved) setenv(name.c_str(), value.c_str(), 1);
    }
    void Set(const char* name, const char* value) { setenv(name, value, 1); }
    static void Unset() {
        for (const char* name : Names) unsetenv(name);
    }

private:
    static constexpr const char* Names[] = {"GLEAMGAUGE_DPI", "GLEAMGAUGE_SCALE"};
    std::vector<std::pair<std::string, std::string>> FSaved;
};

class DesktopDensityTest : public testing::HeadlessTest {
protected:
    TEnvironment Environment;
};

TEST_F(DesktopDensityTest, TheOverrideComesFirstThenTheBackendThen96) {
    Backend.SetScreenPixelsPerInch(144);
    EXPECT_EQ(DesktopPixelsPerInch(), 144);
    Environment.Set("GLEAMGAUGE_SCALE", "2");
    EXPECT_EQ(DesktopPixelsPerInch(), 192);
    Environment.Set("GLEAMGAUGE_DPI", "120");
    EXPECT_EQ(DesktopPixelsPerInch(), 120);  // the density wins over the factor
    Environment.Set("GLEAMGAUGE_DPI", "lots");
    EXPECT_EQ(DesktopPixelsPerInch(), 192);  // an unusable value counts as unset
    Environment.Set("GLEAMGAUGE_SCALE", "0");
    EXPECT_EQ(DesktopPixelsPerInch(), 144);

    Backend.SetScreenPixelsPerInch(5000);  // nonsense from the desktop
    EXPECT_EQ(DesktopPixelsPerInch(), 96);
    Application.SetBackend(nullptr);
    EXPECT_EQ(DesktopPixelsPerInch(), 96);
}

// A form with one checkbox, read from a description, for the scaling rules
// apart from the demo.
class TScaledForm : public TForm {
public:
    TCheckBox* Box = nullptr;
    explicit TScaledForm(TComponent* AOwner) : TForm(AOwner) { PublishField("Box", Box); }
};

class FormScalingTest : public DesktopDensityTest {
protected:
    TScaledForm* Read(const std::string& formValues, const std::string& boxValues) {
        auto* form = TComponent::Create<TScaledForm>(&Application);
        TFormReader reader;
        reader.RegisterClass<TCheckBox>("TCheckBox", CheckBoxProperties());
        reader.ReadForm(*form, "TScaledForm", FormProperties(),
                        "object Form: TScaledForm\n  ClientWidth = 300\n  ClientHeight = 100\n  Font.Height = -11\n" +
                            formValues + "\n  object Box: TCheckBox\n    Left = 17\n    Top = 31\n    Width = 97\n" +
                            "    Height = 17\n" + boxValues + "\n  end\nend\n");
        return form;
    }
};

TEST_F(FormScalingTest, FontHeightsOfEitherSignScaleWithTheirControls) {
    Backend.SetScreenPixelsPerInch(144);
    struct TCase {
        int32_t Height, Expected;
    };
    // A positive height is a cell height, a negative one a character height;
    // both scale by 3/2, halves away from zero; 0 (the default) stays.
    for (const TCase c : {TCase{13, 20}, {-13, -20}, {11, 17}, {-12, -18}, {22, 33}, {0, 0}}) {
        SCOPED_TRACE(c.Height);
        TScaledForm* form = Read("  PixelsPerInch = 96", "    Font.Height = " + std::to_string(c.Height));
        EXPECT_EQ(form->Box->Font().Height(), c.Expected);
        EXPECT_FALSE(form->Box->ParentFont());
        EXPECT_EQ(form->Font().Height(), -17);
        TComponent::Free(form);
    }
}

TEST_F(FormScalingTest, AFormMadeForADenserScreenShrinksUnlessItIsNotScaled) {
    TScaledForm* form = Read("  PixelsPerInch = 120", "");
    EXPECT_EQ(form->PixelsPerInch(), 96);
    EXPECT_EQ(form->CurrentPPI(), 96);
    EXPECT_EQ((TSize{form->ClientWidth(), form->ClientHeight()}), (TSize{240, 80}));
    EXPECT_EQ(form->Box->BoundsRect(), (TRect{14, 25, 14 + 78, 25 + 14}));  // 13.6, 24.8, 77.6, 13.6
    EXPECT_EQ(form->Font().Height(), -9);                                   // -8.8
    EXPECT_EQ(form->Box->Font().Height(), -9);                              // it follows the form's
    TComponent::Free(form);

    form = Read("  PixelsPerInch = 120\n  Scaled = False", "");
    EXPECT_EQ((TSize{form->ClientWidth(), form->ClientHeight()}), (TSize{300, 100}));
    EXPECT_EQ(form->Box->BoundsRect(), (TRect{17, 31, 17 + 97, 31 + 17}));
    EXPECT_EQ(form->PixelsPerInch(), 120);
    EXPECT_EQ(form->CurrentPPI(), 120);
    TComponent::Free(form);
}

// A form built in code, as examples/code-window builds one: laid out for
// the screen when it is first shown, by the same rule as a stored form.
class CodeFormTest : public DesktopDensityTest {
protected:
    TForm* Build(int32_t designPPI) {
        TForm* form = nullptr;
        Application.CreateForm(form);
        form->SetPixelsPerInch(designPPI);
        form->SetClientSize(289, 98);
        Gauge = TComponent::Create<TGleamGauge>(form);
        Gauge->SetParent(form);
        Gauge->SetBounds(8, 8, 273, 17);
        Box = TComponent::Create<TCheckBox>(form);
        Box->SetParent(form);
        Box->SetBounds(8, 77, 121, 17);
        return form;
    }
    TGleamGauge* Gauge = nullptr;
    TCheckBox* Box = nullptr;
};

TEST_F(CodeFormTest, AFormBuiltInCodeIsScaledForTheScreenWhenFirstShown) {
    struct TCase {
        const char* Scale;
        int32_t Screen, Design;
        TSize Client;
        TRect Gauge, Box;
        int32_t FontHeight;
    };
    const TCase cases[] = {
        {"2", 96, 96, {578, 196}, {16, 16, 16 + 546, 16 + 34}, {16, 154, 16 + 242, 154 + 34}, -22},
        // 433.5, 147, 409.5, 25.5, 115.5, 181.5, 25.5, -16.5
        {nullptr, 144, 96, {434, 147}, {12, 12, 12 + 410, 12 + 26}, {12, 116, 12 + 182, 116 + 26}, -17},
        // Designed at 192 by the program: halved, 144.5, 49, 136.5, 8.5, 4, 38.5, 60.5, 8.5, -5.5
        {nullptr, 96, 192, {145, 49}, {4, 4, 4 + 137, 4 + 9}, {4, 39, 4 + 61, 39 + 9}, -6},
        {"1", 192, 96, {289, 98}, {8, 8, 8 + 273, 8 + 17}, {8, 77, 8 + 121, 17 + 77}, -11},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Scale ? c.Scale : "-") + ", " + std::to_string(c.Screen));
        if (c.Scale)
            Environment.Set("GLEAMGAUGE_SCALE", c.Scale);
        else
            TEnvironment::Unset();
        Backend.SetScreenPixelsPerInch(c.Screen);
        TForm* form = Build(c.Design);
        EXPECT_EQ((TSize{form->ClientWidth(), form->ClientHeight()}), (TSize{289, 98})) << "nothing before Show";
        form->Show();
        EXPECT_EQ((TSize{form->ClientWidth(), form->ClientHeight()}), c.Client);
        EXPECT_EQ(Gauge->BoundsRect(), c.Gauge);
        EXPECT_EQ(Box->BoundsRect(), c.Box);
        EXPECT_EQ(Gauge->Font().Height(), c.FontHeight);
        const TWindowOptions& options = Backend.Window(form->Handle())->Options;
        EXPECT_EQ((TSize{options.ClientWidth, options.ClientHeight}), c.Client);
        // Shown again, it stays as it is.
        form->Hide();
        form->Show();
        EXPECT_EQ((TSize{form->ClientWidth(), form->ClientHeight()}), c.Client);
        TComponent::Free(form);
    }
}

// At 2x the focus cue is dots of 2 x 2 pixels: around a check box without a
// caption it runs over the 26-pixel box (12 + 1 dots a side, every other one
// drawn, the corners included), in the font's colour.
TEST_F(CodeFormTest, TheFocusCueIsTwoPixelsThickAtTwiceTheDensity) {
    Environment.Set("GLEAMGAUGE_SCALE", "2");
    TForm* form = Build(96);
    Box->SetCaption("");
    form->Show();
    Application.ProcessMessages();
    Backend.PressKey(form->Handle(), TKey::Other);  // focus cues show once a key was pressed
    Application.ProcessMessages();
    ASSERT_TRUE(Box->Focused());
    const TBitmap& screen = Backend.Window(form->Handle())->Screen;
    const int32_t left = Box->Left();
    const int32_t top = Box->Top() + 4;  // the 26-pixel box in the 34 rows
    const Rgb dot = rgbOf(clWindowText);
    for (int32_t i = 0; i < 13; ++i)
        for (int32_t d = 0; d < 2; ++d) {
            SCOPED_TRACE(std::to_string(i) + ", " + std::to_string(d));
            const bool drawn = i % 2 == 0;
            const int32_t along = i * 2 + d;
            for (int32_t across : {0, 1, 24, 25}) {
                EXPECT_EQ(PixelAt(screen, left + along, top + across) == dot, drawn) << "top and bottom";
                EXPECT_EQ(PixelAt(screen, left + across, top + along) == dot, drawn) << "left and right";
            }
            EXPECT_NE(PixelAt(screen, left + along, top + 2), dot) << "nothing inside";
        }
    TComponent::Free(form);
}

#if defined(GLEAM_HAVE_DEMO_FORM)

// The demo's form on screens of several densities, each value scaled by
// hand from the stored one: MulDiv(value, screen, 96).
TEST_F(DesktopDensityTest, TheDemoFormScalesItsBoundsAndFontsAtLoadTime) {
    struct TCase {
        int32_t Screen;
        TSize Client;
        TRect Gauge, Box;
        int32_t FontHeight;
    };
    const TCase cases[] = {
        {96, {291, 66}, {8, 8, 8 + 273, 8 + 17}, {8, 31, 8 + 97, 31 + 17}, -11},
        {192, {582, 132}, {16, 16, 16 + 546, 16 + 34}, {16, 62, 16 + 194, 62 + 34}, -22},
        // 436.5, 409.5, 25.5, 46.5, 145.5, 25.5, -16.5
        {144, {437, 99}, {12, 12, 12 + 410, 12 + 26}, {12, 47, 12 + 146, 47 + 26}, -17},
        // 363.75, 82.5, 341.25, 21.25, 38.75, 121.25, 21.25, -13.75
        {120, {364, 83}, {10, 10, 10 + 341, 10 + 21}, {10, 39, 10 + 121, 39 + 21}, -14},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Screen);
        Backend.SetScreenPixelsPerInch(c.Screen);
        Application.CreateForm(Form1);
        EXPECT_EQ((TSize{Form1->ClientWidth(), Form1->ClientHeight()}), c.Client);
        EXPECT_EQ(Form1->GleamGauge1->BoundsRect(), c.Gauge);
        EXPECT_EQ(Form1->CheckBox1->BoundsRect(), c.Box);
        EXPECT_EQ(Form1->Font().Height(), c.FontHeight);
        EXPECT_EQ(Form1->GleamGauge1->Font().Height(), c.FontHeight);
        EXPECT_EQ(Form1->CheckBox1->Font().Height(), c.FontHeight);
        EXPECT_EQ(Form1->PixelsPerInch(), c.Screen);
        EXPECT_EQ(Form1->CheckBox1->CurrentPPI(), c.Screen);
        Form1->Show();
        EXPECT_EQ((TSize{Backend.Window(Form1->Handle())->Options.ClientWidth,
                         Backend.Window(Form1->Handle())->Options.ClientHeight}),
                  c.Client);
        TComponent::Free(Form1);
        Form1 = nullptr;
    }
}

// Where the desktop scales windows (Wayland), the backend learns what the
// layout is for: the screen's density, or under the user's override the
// backend's own share of it, so that the layout's pixels are screen pixels.
TEST_F(DesktopDensityTest, TheWindowTellsTheBackendTheDensityOfItsLayout) {
    struct TCase {
        int32_t Backend;
        const char* Scale;
        int32_t Client, Layout;
    };
    const TCase cases[] = {
        {96, nullptr, 291, 96},  {192, nullptr, 582, 192}, {144, nullptr, 437, 144},
        {96, "2", 582, 96},      {192, "1", 291, 192},     {192, "1.5", 437, 192},  // 144 * 192 / 144
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Backend) + (c.Scale ? std::string(", scale ") + c.Scale : ""));
        Backend.SetScreenPixelsPerInch(c.Backend);
        if (c.Scale)
            Environment.Set("GLEAMGAUGE_SCALE", c.Scale);
        else
            TEnvironment::Unset();
        Application.CreateForm(Form1);
        Form1->Show();
        const TWindowOptions& options = Backend.Window(Form1->Handle())->Options;
        EXPECT_EQ(options.ClientWidth, c.Client);
        EXPECT_EQ(options.PixelsPerInch, c.Layout);
        TComponent::Free(Form1);
        Form1 = nullptr;
    }
}

class DoubleDensityDemoTest : public DesktopDensityTest {
protected:
    void SetUp() override {
        DesktopDensityTest::SetUp();
        Environment.Set("GLEAMGAUGE_SCALE", "2");
        Application.CreateForm(Form1);
        Form1->Show();
        Application.ProcessMessages();
    }
    void TearDown() override {
        DesktopDensityTest::TearDown();
        Form1 = nullptr;
    }
    const TBitmap& Screen() { return Backend.Window(Form1->Handle())->Screen; }
};

// The gauge draws itself at its new size: on screen it is exactly the image
// a gauge of 546 x 34 with the same values and a 22-pixel font draws.
TEST_F(DoubleDensityDemoTest, TheGaugeDrawsNativelyAtItsScaledSize) {
    auto expected = [](bool marquee, int ticks) {
        TGleamGauge* gauge = TComponent::Create<TGleamGauge>(nullptr);
        gauge->SetVisible(false);
        gauge->SetBounds(0, 0, 546, 34);
        gauge->Font().SetHeight(-22);
        gauge->SetMarqueeSize(40);
        gauge->SetMarqueeFade(40);
        gauge->SetMax(50);
        gauge->SetPosition(25);
        gauge->SetColor(clLime);
        gauge->SetMarquee(marquee);
        for (int i = 0; i < ticks; ++i) gauge->TimerTick(gauge);
        TBitmap image(546, 34);
        gauge->Draw(image.Canvas(), 0, 0, gauge->Position(), gauge->Max());
        TComponent::Free(gauge);
        return image;
    };
    auto onScreen = [this] {
        TBitmap image(546, 34);
        image.Canvas().Draw(-16, -16, Screen());
        return image;
    };
    EXPECT_TRUE(testing::SameImage(onScreen(), expected(false, 0), "scaled-gauge-half"));

    Backend.Click(Form1->Handle(), 28, 78);
    Application.ProcessMessages();
    for (int i = 0; i < 7; ++i) {
        Backend.Advance(30);
        Application.ProcessMessages();
    }
    ASSERT_EQ(Form1->GleamGauge1->MarqueePhase(), 7);
    EXPECT_TRUE(testing::SameImage(onScreen(), expected(true, 7), "scaled-gauge-phase-7"));
}

// The box is 13 pixels at 96 dpi with a one-pixel border: here 26 with a
// two-pixel border, centred in the 34 rows (66 .. 91), and the check mark's
// strokes start at twice their design offsets (3, 6) and (5, 8), four rows thick.
TEST_F(DoubleDensityDemoTest, TheCheckBoxDrawsItsBoxAndMarkAtTheScale) {
    const TCheckBox& box = *Form1->CheckBox1;
    const int32_t left = box.Left();
    const int32_t top = box.Top() + 4;
    const int32_t middle = top + 13;
    auto at = [this](int32_t x, int32_t y) { return PixelAt(Screen(), x, y); };
    for (const int32_t x : {left, left + 1, left + 24, left + 25}) EXPECT_EQ(at(x, middle), rgbOf(clBtnShadow)) << x;
    for (const int32_t y : {top, top + 1, top + 24, top + 25}) EXPECT_EQ(at(left + 13, y), rgbOf(clBtnShadow)) << y;
    for (const int32_t x : {left + 2, left + 23}) EXPECT_EQ(at(x, middle), rgbOf(clWindow)) << x;
    EXPECT_EQ(at(left + 26, middle), rgbOf(clBtnFace));
    EXPECT_EQ(at(left + 13, top - 1), rgbOf(clBtnFace));
    EXPECT_EQ(at(left + 13, top + 26), rgbOf(clBtnFace));

    // By the keyboard, so that the box is not in its hover look.
    Backend.PressKey(Form1->Handle(), TKey::Space);
    Application.ProcessMessages();
    ASSERT_TRUE(box.Checked());
    for (int32_t dy = 0; dy < 4; ++dy) {
        EXPECT_EQ(at(left + 6, top + 12 + dy), rgbOf(clHighlightText)) << dy;
        EXPECT_EQ(at(left + 10, top + 16 + dy), rgbOf(clHighlightText)) << dy;
    }
    EXPECT_EQ(at(left + 6, top + 16), rgbOf(clHighlight));  // below the short stroke
}

TEST(AppIconTest, EachSizeIsDrawnAtItsSizeWithTheGaugeScaledFrom32) {
    for (const int32_t side : AppIconSizes) {
        SCOPED_TRACE(side);
        const TIconImage icon = MakeAppIcon(side);
        ASSERT_EQ(icon.Width, side);
        ASSERT_EQ(icon.Height, side);
        ASSERT_EQ(icon.Rgba.size(), size_t(side) * side * 4);
        auto pixel = [&](int32_t x, int32_t y) { return &icon.Rgba[(size_t(y) * side + size_t(x)) * 4]; };
        EXPECT_EQ(pixel(0, 0)[3], 0);
        EXPECT_EQ(pixel(side - 1, side - 1)[3], 0);
        EXPECT_EQ(pixel(side / 2, side / 2)[3], 255);
        // The gauge's grey frame at its left edge, 3/32 of the side in
        // (rounded), half way down the gauge (10/32 .. 22/32 of the side).
        const uint8_t* frame = pixel(MulDiv(3, side, 32), MulDiv(16, side, 32));
        EXPECT_EQ((Rgb{frame[0], frame[1], frame[2]}), testing::Grey(160));
    }
}

// The desktop's density changes while the demo runs: each change lays the
// window out again from the stored values (never by scaling the last
// layout), tells the backend, and draws the gauge at its new size as a gauge
// of that size draws itself.
TEST_F(DesktopDensityTest, ALiveDensityChangeLaysTheRunningDemoOutAgainFromItsStoredValues) {
    struct TLayout {
        int32_t Screen;
        TSize Client;
        TRect Gauge, Box;
        int32_t FontHeight;
    };
    // As at load time: MulDiv(stored value, screen, 96).
    const TLayout layouts[] = {
        {192, {582, 132}, {16, 16, 16 + 546, 16 + 34}, {16, 62, 16 + 194, 62 + 34}, -22},
        {96, {291, 66}, {8, 8, 8 + 273, 8 + 17}, {8, 31, 8 + 97, 31 + 17}, -11},
        {144, {437, 99}, {12, 12, 12 + 410, 12 + 26}, {12, 47, 12 + 146, 47 + 26}, -17},
        {120, {364, 83}, {10, 10, 10 + 341, 10 + 21}, {10, 39, 10 + 121, 39 + 21}, -14},
        {192, {582, 132}, {16, 16, 16 + 546, 16 + 34}, {16, 62, 16 + 194, 62 + 34}, -22},
        {96, {291, 66}, {8, 8, 8 + 273, 8 + 17}, {8, 31, 8 + 97, 31 + 17}, -11},
    };
    Application.CreateForm(Form1);
    Form1->Show();
    Application.ProcessMessages();
    const TWindowId window = Form1->Handle();
    for (const TLayout& l : layouts) {
        SCOPED_TRACE(l.Screen);
        Backend.SetScreenPixelsPerInch(l.Screen);
        TBackendEvent change;
        change.Kind = TBackendEvent::TKind::DensityChanged;
        change.Window = window;
        change.X = l.Screen;
        Backend.Post(change);
        Application.ProcessMessages();
        EXPECT_EQ(Form1->Handle(), window) << "the same window, no restart";
        EXPECT_EQ((TSize{Form1->ClientWidth(), Form1->ClientHeight()}), l.Client);
        EXPECT_EQ(Form1->GleamGauge1->BoundsRect(), l.Gauge);
        EXPECT_EQ(Form1->CheckBox1->BoundsRect(), l.Box);
        EXPECT_EQ(Form1->GleamGauge1->Font().Height(), l.FontHeight);
        EXPECT_EQ(Form1->PixelsPerInch(), l.Screen);
        EXPECT_EQ(Form1->CheckBox1->CurrentPPI(), l.Screen);
        const THeadlessBackend::TWindowState& state = *Backend.Window(window);
        EXPECT_EQ((TSize{state.Options.ClientWidth, state.Options.ClientHeight}), l.Client);
        EXPECT_EQ(state.Options.PixelsPerInch, l.Screen);
        // What reached the screen is the gauge of that size, drawn natively.
        TGleamGauge alone(nullptr);
        const auto w = int32_t(l.Gauge.Width()), h = int32_t(l.Gauge.Height());
        alone.SetBounds(0, 0, w, h);
        alone.Font().SetHeight(l.FontHeight);
        alone.SetMax(50);
        alone.SetPosition(25);
        TBitmap expected(w, h);
        alone.Draw(expected.Canvas(), 0, 0, 25, 50);
        TBitmap onScreen(w, h);
        onScreen.Canvas().Draw(-l.Gauge.Left, -l.Gauge.Top, state.Screen);
        EXPECT_TRUE(testing::SameImage(onScreen, expected, "live-density-" + std::to_string(l.Screen)));
    }
    Form1 = nullptr;
}

TEST_F(DesktopDensityTest, UnderTheUsersOverrideALiveDensityChangeChangesNothing) {
    Environment.Set("GLEAMGAUGE_SCALE", "1");
    Application.CreateForm(Form1);
    Form1->Show();
    Backend.SetScreenPixelsPerInch(192);
    TBackendEvent change;
    change.Kind = TBackendEvent::TKind::DensityChanged;
    change.Window = Form1->Handle();
    change.X = 192;
    Backend.Post(change);
    Application.ProcessMessages();
    EXPECT_EQ((TSize{Form1->ClientWidth(), Form1->ClientHeight()}), (TSize{291, 66}));
    EXPECT_EQ(Form1->PixelsPerInch(), 96);
    Form1 = nullptr;
}

TEST_F(DesktopDensityTest, TheWindowCarriesItsIconInSeveralSizes) {
    Application.CreateForm(Form1);
    Form1->SetIcons(MakeWindowIcons());
    Form1->Show();
    const THeadlessBackend::TWindowState& window = *Backend.Window(Form1->Handle());
    std::vector<int32_t> sides;
    for (const TIconImage& icon : window.Icons) sides.push_back(icon.Width);
    EXPECT_EQ(sides, (std::vector<int32_t>{16, 24, 32, 48, 64, 128}));
    // A backend that takes one icon gets the largest.
    EXPECT_EQ(window.Icon.Width, 128);
    Form1 = nullptr;
}

#endif

}  // namespace
}  // namespace gleam

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include "PixelTesting.h"
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/graphics/Colors.h>
#include <gleamgauge/platform/controls/Form.h>

namespace gleam {
namespace {

using testing::PixelAt;
using testing::Rgb;
using K = TBackendEvent::TKind;

Rgb rgbOf(TColor color) {
    const TColor c = ColorToRGB(color);
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

// A shown 120 x 60 form with the box at (8, 31), 97 x 17, as in the demo.
// Its 13 x 13 box lies at (8, 33) .. (20, 45) on the form.
class CheckBoxTest : public testing::HeadlessTest {
protected:
    static constexpr int32_t boxLeft = 8;
    static constexpr int32_t boxTop = 33;

    void SetUp() override {
        HeadlessTest::SetUp();
        Form = TComponent::Create<TForm>(&Application);
        Form->SetClientSize(120, 60);
        Box = TComponent::Create<TCheckBox>(Form);
        Box->SetBounds(8, 31, 97, 17);
        Box->SetCaption("Marquee mode");
        Box->SetParent(Form);
        Box->OnClick = [this](TComponent* sender) {
            Log.push_back(std::string("click ") + (static_cast<TCheckBox*>(sender)->Checked() ? "on" : "off"));
        };
        Form->Show();
        Application.ProcessMessages();
    }
    void TearDown() override {
        ResetSystemColors();
        HeadlessTest::TearDown();
    }

    void Post(K kind, int32_t x, int32_t y, TMouseButton button = TMouseButton::mbLeft) {
        TBackendEvent event;
        event.Kind = kind;
        event.Window = Form->Handle();
        event.X = x;
        event.Y = y;
        event.Button = button;
        Backend.Post(event);
    }
    void PostKey(K kind, TKey key) {
        TBackendEvent event;
        event.Kind = kind;
        event.Window = Form->Handle();
        event.Key = key;
        Backend.Post(event);
    }
    // A pixel of the box on screen, in the box's own coordinates.
    Rgb BoxPixel(int32_t x, int32_t y) {
        Application.ProcessMessages();
        return PixelAt(Backend.Window(Form->Handle())->Screen, boxLeft + x, boxTop + y);
    }
    // How many pixels of the column between box and caption show the text colour.
    int FocusDots() {
        Application.ProcessMessages();
        const TBitmap& screen = Backend.Window(Form->Handle())->Screen;
        int dots = 0;
        for (int32_t y = 31; y < 48; ++y) dots += PixelAt(screen, 8 + TCheckBox::BoxSize + 3, y) == rgbOf(clWindowText);
        return dots;
    }

    TForm* Form = nullptr;
    TCheckBox* Box = nullptr;
};

TEST_F(CheckBoxTest, EachClickTogglesCheckedAndThenCallsOnClick) {
    Backend.Click(Form->Handle(), 12, 38);
    Application.ProcessMessages();
    EXPECT_TRUE(Box->Checked());
    // On the caption, far from the box, a click counts the same.
    Backend.Click(Form->Handle(), 90, 40);
    Application.ProcessMessages();
    EXPECT_FALSE(Box->Checked());
    // Two clicks in quick succession at one point are two toggles, not a
    // double click, and OnClick comes once for each.
    int dblClicks = 0;
    Box->OnDblClick = [&](TComponent*) { ++dblClicks; };
    Backend.Click(Form->Handle(), 12, 38);
    Backend.Click(Form->Handle(), 12, 38);
    Application.ProcessMessages();
    EXPECT_FALSE(Box->Checked());
    EXPECT_EQ(dblClicks, 0);
    EXPECT_EQ(Log, (std::vector<std::string>{"click on", "click off", "click on", "click off"}));
}

TEST_F(CheckBoxTest, OnlyALeftPressAndReleaseBothInsideToggle) {
    struct Case {
        const char* Name;
        std::vector<std::tuple<K, int32_t, int32_t, TMouseButton>> Events;
    };
    const TMouseButton left = TMouseButton::mbLeft;
    const Case cases[] = {
        {"released outside", {{K::MouseDown, 12, 38, left}, {K::MouseMove, 12, 55, left}, {K::MouseUp, 12, 55, left}}},
        {"pressed outside", {{K::MouseDown, 12, 20, left}, {K::MouseMove, 12, 38, left}, {K::MouseUp, 12, 38, left}}},
        {"right button", {{K::MouseDown, 12, 38, TMouseButton::mbRight}, {K::MouseUp, 12, 38, TMouseButton::mbRight}}},
        {"only pressed", {{K::MouseDown, 12, 38, left}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& [kind, x, y, button] : c.Events) Post(kind, x, y, button);
        Application.ProcessMessages();
        EXPECT_FALSE(Box->Checked());
        EXPECT_TRUE(Log.empty());
        Post(K::MouseUp, 0, 0);  // lets go of whatever is still held
        Application.ProcessMessages();
    }
}

TEST_F(CheckBoxTest, TheOnlyTabStopHasTheFocusAndSpaceTogglesOnRelease) {
    EXPECT_EQ(Form->FocusedControl(), Box);
    EXPECT_TRUE(Box->Focused());

    PostKey(K::KeyDown, TKey::Space);
    Application.ProcessMessages();
    EXPECT_TRUE(Box->Pressed());
    EXPECT_FALSE(Box->Checked());
    PostKey(K::KeyUp, TKey::Space);
    Application.ProcessMessages();
    EXPECT_TRUE(Box->Checked());

    // Tab finds no other stop; Return is not Space.
    Backend.PressKey(Form->Handle(), TKey::Tab);
    Backend.PressKey(Form->Handle(), TKey::Return);
    Application.ProcessMessages();
    EXPECT_EQ(Form->FocusedControl(), Box);
    EXPECT_TRUE(Box->Checked());

    // A key press that the focus leaves in between toggles nothing.
    PostKey(K::KeyDown, TKey::Space);
    Post(K::FocusLost, 0, 0);
    PostKey(K::KeyUp, TKey::Space);
    Application.ProcessMessages();
    EXPECT_TRUE(Box->Checked());
    EXPECT_EQ(Log, (std::vector<std::string>{"click on"}));
}

TEST_F(CheckBoxTest, ABoxWithoutTabStopTakesNoFocus) {
    TForm* form = TComponent::Create<TForm>(&Application);
    TCheckBox* box = TComponent::Create<TCheckBox>(form);
    box->SetTabStop(false);
    box->SetParent(form);
    form->Show();
    EXPECT_EQ(form->FocusedControl(), nullptr);
    Backend.PressKey(form->Handle(), TKey::Space);
    Application.ProcessMessages();
    EXPECT_FALSE(box->Checked());
}

TEST_F(CheckBoxTest, SettingCheckedFromCodeAlsoCallsOnClickButOnlyOnAChange) {
    Box->SetChecked(true);
    Box->SetChecked(true);
    Box->SetChecked(false);
    EXPECT_EQ(Log, (std::vector<std::string>{"click on", "click off"}));
}

// Box pixels, in the box's own coordinates: (0, 6) is on the left border,
// (2, 3) inside away from the check mark, (3, 6) on the mark's first stroke.
TEST_F(CheckBoxTest, TheBoxIsDrawnInTheThemesColours) {
    EXPECT_EQ(BoxPixel(0, 6), rgbOf(clBtnShadow));
    EXPECT_EQ(BoxPixel(2, 3), rgbOf(clWindow));
    EXPECT_EQ(BoxPixel(3, 6), rgbOf(clWindow));

    Post(K::MouseMove, 12, 38);  // under the pointer the border takes the accent
    EXPECT_EQ(BoxPixel(0, 6), rgbOf(clHighlight));
    Post(K::MouseLeave, 0, 0);
    EXPECT_EQ(BoxPixel(0, 6), rgbOf(clBtnShadow));

    Box->SetChecked(true);
    EXPECT_EQ(BoxPixel(0, 6), rgbOf(clHighlight));
    EXPECT_EQ(BoxPixel(2, 3), rgbOf(clHighlight));
    EXPECT_EQ(BoxPixel(3, 6), rgbOf(clHighlightText));

    // A theme change reaches the box with its next paint.
    SetSystemColor(13, RGB(200, 30, 60));
    Box->Invalidate();
    EXPECT_EQ(BoxPixel(2, 3), (Rgb{200, 30, 60}));
}

TEST_F(CheckBoxTest, PressingShowsAnotherLookUntilReleased) {
    const Rgb released = BoxPixel(2, 3);
    Post(K::MouseDown, 12, 38);
    EXPECT_NE(BoxPixel(2, 3), released);
    Post(K::MouseMove, 12, 55);  // dragged off: the press would not count
    EXPECT_EQ(BoxPixel(2, 3), released);
    Post(K::MouseUp, 12, 55);
    EXPECT_EQ(BoxPixel(2, 3), released);
}

TEST_F(CheckBoxTest, TheFocusCueShowsOnceTheKeyboardIsUsedAndWhileTheWindowIsActive) {
    // Focused from the start, but a window used with the mouse shows no cue.
    EXPECT_TRUE(Box->Focused());
    EXPECT_EQ(FocusDots(), 0);
    Backend.Click(Form->Handle(), 12, 38);
    EXPECT_EQ(FocusDots(), 0);
    // Any key pressed in the window shows it, from then on.
    Backend.PressKey(Form->Handle(), TKey::Other);
    EXPECT_GT(FocusDots(), 0);
    Post(K::FocusLost, 0, 0);
    EXPECT_EQ(FocusDots(), 0);
    Post(K::FocusGained, 0, 0);
    EXPECT_GT(FocusDots(), 0);
    Backend.Click(Form->Handle(), 12, 38);
    EXPECT_GT(FocusDots(), 0);
}

// The cue round the caption, found as the outermost pixels of the caption
// area that are not the background: its outline alternates dot and
// background all the way round, no two dots touching, not even at a corner;
// the rows and columns just inside it are background, so neither the
// text's cell nor any glyph touches it; and its left edge lies 2 pixels
// before the caption's cell (box 13 + gap 5 - 2 = column 16 of the box).
TEST_F(CheckBoxTest, TheFocusCueKeepsAPixelOfAirRoundTheCaption) {
    for (const char* caption : {"Marquee mode", "Wg", "fj/", "I"}) {
        SCOPED_TRACE(caption);
        Box->SetCaption(caption);
        Backend.PressKey(Form->Handle(), TKey::Other);
        Application.ProcessMessages();
        const TBitmap& screen = Backend.Window(Form->Handle())->Screen;
        const Rgb background = rgbOf(clBtnFace);
        const Rgb dot = rgbOf(clWindowText);
        // The caption area: right of the box, within the control.
        const int32_t left = boxLeft + TCheckBox::BoxSize, right = 8 + 97, top = 31, bottom = 31 + 17;
        TRect ring{right, bottom, left, top};
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                if (PixelAt(screen, x, y) != background)
                    ring = {std::min(ring.Left, x), std::min(ring.Top, y), std::max(ring.Right, x + 1),
                            std::max(ring.Bottom, y + 1)};
        ASSERT_FALSE(ring.IsEmpty());
        EXPECT_EQ(ring.Left, boxLeft + 16);
        const auto onOutline = [&](int32_t x, int32_t y) {
            return x == ring.Left || x == ring.Right - 1 || y == ring.Top || y == ring.Bottom - 1;
        };
        const auto insideByOne = [&](int32_t x, int32_t y) {
            return !onOutline(x, y) &&
                   (x == ring.Left + 1 || x == ring.Right - 2 || y == ring.Top + 1 || y == ring.Bottom - 2);
        };
        int text = 0;
        for (int32_t y = ring.Top; y < ring.Bottom; ++y)
            for (int32_t x = ring.Left; x < ring.Right; ++x) {
                const Rgb p = PixelAt(screen, x, y);
                if (onOutline(x, y))
                    EXPECT_EQ(p, (x - ring.Left + y - ring.Top) % 2 == 0 ? dot : background) << x << "," << y;
                else if (insideByOne(x, y))
                    EXPECT_EQ(p, background) << "touches the cue at " << x << "," << y;
                else
                    text += p != background;
            }
        EXPECT_GT(text, 0);
    }
}

// A release on the box's last column or row still counts; one pixel past it
// does not. The box covers columns 8 .. 104 and rows 31 .. 47 of the form.
TEST_F(CheckBoxTest, ReleaseOnTheEdgesOfTheBox) {
    struct Case {
        const char* what;
        int32_t x, y;
        bool toggles;
    } cases[] = {
        {"right edge", 104, 40, true}, {"past the right edge", 105, 40, false},
        {"left edge", 8, 40, true},    {"past the left edge", 7, 40, false},
        {"bottom edge", 12, 47, true}, {"past the bottom edge", 12, 48, false},
        {"top edge", 12, 31, true},    {"past the top edge", 12, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool before = Box->Checked();
        Post(K::MouseDown, 12, 38);
        Post(K::MouseMove, c.x, c.y);
        Post(K::MouseUp, c.x, c.y);
        Application.ProcessMessages();
        EXPECT_EQ(Box->Checked() != before, c.toggles);
    }
}

}  // namespace
}  // namespace gleam

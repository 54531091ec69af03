// Buttons and labels: clicks by mouse, Space and Enter, a form's default and
// cancel buttons, the focus order, a disabled button, what assistive
// technologies are told; keys and clicks are crafted backend events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/platform/controls/Button.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/controls/Label.h>
#include <gleamgauge/platform/core/Application.h>

#include "platform/controls/HintWindow.h"

namespace gleam {
namespace {

using K = TBackendEvent::TKind;

class ButtonTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        Form = TComponent::Create<TForm>(&Application);
        Form->SetClientSize(300, 100);
        Box = Add<TCheckBox>(8, 8, 97, 17);
        Ok = Add<TButton>(120, 60, 75, 25);
        Ok->SetCaption("OK");
        Ok->SetDefault(true);
        Cancel = Add<TButton>(210, 60, 75, 25);
        Cancel->SetCaption("Cancel");
        Cancel->SetCancel(true);
        Ok->OnClick = [this](TComponent*) { Log.push_back("ok"); };
        Cancel->OnClick = [this](TComponent*) { Log.push_back("cancel"); };
        Form->Show();
        Application.ProcessMessages();
    }

    template <class T>
    T* Add(int32_t left, int32_t top, int32_t width, int32_t height) {
        auto* control = TComponent::Create<T>(Form);
        control->SetParent(Form);
        control->SetBounds(left, top, width, height);
        return control;
    }

    void Send(K kind, TKey key = TKey::Other, int32_t x = 0, int32_t y = 0) {
        TBackendEvent event;
        event.Kind = kind;
        event.Window = Form->Handle();
        event.Key = key;
        event.X = x;
        event.Y = y;
        Backend.Post(event);
        Application.ProcessMessages();
    }
    void Press(TKey key) {
        Send(K::KeyDown, key);
        Send(K::KeyUp, key);
    }

    TForm* Form = nullptr;
    TCheckBox* Box = nullptr;
    TButton* Ok = nullptr;
    TButton* Cancel = nullptr;
};

TEST_F(ButtonTest, EnterClicksTheDefaultAndEscapeTheCancelButton) {
    Form->SetFocusedControl(Box);
    Press(TKey::Return);
    Press(TKey::Escape);
    EXPECT_EQ(Log, (std::vector<std::string>{"ok", "cancel"}));
    EXPECT_FALSE(Box->Checked()) << "the focused check box is not toggled by Enter";
}

// A focused button answers Enter itself (not the default button) and
// Space on its release; the mouse clicks on release inside.
TEST_F(ButtonTest, FocusedButtonTakesEnterAndSpace) {
    Form->SetFocusedControl(Cancel);
    Press(TKey::Return);
    Send(K::KeyDown, TKey::Space);
    EXPECT_TRUE(Cancel->Pressed());
    EXPECT_EQ(Log, (std::vector<std::string>{"cancel"})) << "Space clicks on its release";
    Send(K::KeyUp, TKey::Space);
    Send(K::MouseDown, TKey::Other, 130, 70);
    Send(K::MouseUp, TKey::Other, 130, 70);
    Send(K::MouseDown, TKey::Other, 130, 70);
    Send(K::MouseUp, TKey::Other, 10, 95);  // released outside: no click
    EXPECT_EQ(Log, (std::vector<std::string>{"cancel", "cancel", "ok"}));
}

// Tab visits the check box and both buttons in the order made; a disabled
// button is skipped, ignores Enter, Escape and the mouse, and is told as
// insensitive.
TEST_F(ButtonTest, TabOrderAndADisabledButton) {
    Form->SetFocusedControl(Box);
    Press(TKey::Tab);
    EXPECT_EQ(Form->FocusedControl(), Ok);
    Press(TKey::Tab);
    EXPECT_EQ(Form->FocusedControl(), Cancel);
    Form->SetFocusedControl(Box);
    Cancel->SetEnabled(false);
    Ok->SetEnabled(false);
    Press(TKey::Tab);
    EXPECT_EQ(Form->FocusedControl(), Box);
    Press(TKey::Return);
    Press(TKey::Escape);
    Send(K::MouseDown, TKey::Other, 220, 70);
    Send(K::MouseUp, TKey::Other, 220, 70);
    EXPECT_TRUE(Log.empty());
    EXPECT_FALSE(Cancel->AccessibleDescription().Has(TAccessibleState::Sensitive));
    EXPECT_FALSE(Cancel->DoAccessibleAction(0));
}

TEST_F(ButtonTest, AccessibleDescriptions) {
    const TAccessibleDescription button = Ok->AccessibleDescription();
    EXPECT_EQ(button.Role, TAccessibleRole::PushButton);
    EXPECT_EQ(button.Name, "OK");
    EXPECT_EQ(button.Action, "click");
    EXPECT_TRUE(button.Has(TAccessibleState::Focusable));
    EXPECT_TRUE(Ok->DoAccessibleAction(0));
    EXPECT_EQ(Log, (std::vector<std::string>{"ok"}));

    auto* label = Add<TLabel>(8, 30, 200, 17);
    label->SetCaption("Copying 3 files");
    const TAccessibleDescription text = label->AccessibleDescription();
    EXPECT_EQ(text.Role, TAccessibleRole::Label);
    EXPECT_EQ(text.Name, "Copying 3 files");
    EXPECT_FALSE(label->CanFocus());
}

// A label paints its colour and its caption in the font's colour; a
// disabled one in clGrayText.
TEST_F(ButtonTest, LabelPaintsItsCaption) {
    auto* label = Add<TLabel>(8, 30, 120, 17);
    label->SetColor(clWhite);
    label->Font().SetColor(clRed);
    label->SetCaption("Files");
    Application.ProcessMessages();
    const TBitmap& surface = Form->Surface();
    auto count = [&](auto test) {
        int n = 0;
        for (int32_t y = 30; y < 47; ++y)
            for (int32_t x = 8; x < 128; ++x) n += test(surface.Row(y)[x]);
        return n;
    };
    EXPECT_GT(count([](TRGB p) { return p.r > 200 && p.g < 80 && p.b < 80; }), 5) << "red strokes";
    EXPECT_EQ(surface.Row(45)[120].r, 255) << "white beyond the text";
    label->SetEnabled(false);
    Application.ProcessMessages();
    EXPECT_EQ(count([](TRGB p) { return p.r > 200 && p.g < 80 && p.b < 80; }), 0) << "no red once disabled";
}

// A hint shows once the pointer has rested HintPauseMs on a control whose
// hint is in force (its own ShowHint, or the form's through
// ParentShowHint), in a window of its own; moving off, a press or a key
// hides it, and a control without a hint or with ShowHint off shows none.
TEST_F(ButtonTest, HintShowsAfterThePause) {
    Ok->SetHint("Start copying");
    Ok->SetShowHint(true);
    Cancel->SetHint("Stop");  // follows the form's ShowHint, which is off
    Send(K::MouseMove, TKey::Other, 130, 70);
    Backend.Advance(TWinControl::HintPauseMs - 1);
    Application.ProcessMessages();
    EXPECT_EQ(Form->HintWindow(), nullptr);
    Backend.Advance(1);
    Application.ProcessMessages();
    ASSERT_NE(Form->HintWindow(), nullptr);
    EXPECT_EQ(Form->HintWindow()->Text(), "Start copying");
    EXPECT_TRUE(Form->HintWindow()->Showing());
    const TWinControl* shown = Form->HintWindow();

    Send(K::MouseMove, TKey::Other, 220, 70);  // onto Cancel: no hint in force
    EXPECT_EQ(Form->HintWindow(), nullptr);
    EXPECT_FALSE(shown->Showing());
    Backend.Advance(2 * TWinControl::HintPauseMs);
    Application.ProcessMessages();
    EXPECT_EQ(Form->HintWindow(), nullptr);

    Form->SetShowHint(true);  // now Cancel's hint is in force through ParentShowHint
    Send(K::MouseMove, TKey::Other, 130, 70);
    Send(K::MouseMove, TKey::Other, 220, 70);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
    ASSERT_NE(Form->HintWindow(), nullptr);
    EXPECT_EQ(Form->HintWindow()->Text(), "Stop");
    Press(TKey::Tab);
    EXPECT_EQ(Form->HintWindow(), nullptr) << "a key hides it";

    // A press before the pause is over: no hint.
    Send(K::MouseMove, TKey::Other, 130, 70);
    Send(K::MouseDown, TKey::Other, 130, 70);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
    EXPECT_EQ(Form->HintWindow(), nullptr);
    Send(K::MouseUp, TKey::Other, 130, 70);
}

// The hint is a tooltip over the form, below where the pointer rested last
// (not where it entered the control), leaving the cursor's 20 pixels free;
// each showing makes its native window anew and hiding lets it go.
TEST_F(ButtonTest, HintIsATooltipBelowThePointer) {
    Ok->SetHint("Start copying");
    Ok->SetShowHint(true);
    Send(K::MouseMove, TKey::Other, 130, 70);
    Backend.Advance(TWinControl::HintPauseMs / 2);
    Send(K::MouseMove, TKey::Other, 150, 72);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
    ASSERT_NE(Form->HintWindow(), nullptr);
    const TWindowId tip = Form->HintWindow()->Handle();
    ASSERT_NE(Backend.Window(tip), nullptr);
    const TWindowOptions& made = Backend.Window(tip)->Options;
    EXPECT_EQ(made.Kind, TWindowKind::Tooltip);
    EXPECT_EQ(made.Owner, Form->Handle());
    EXPECT_EQ(made.Anchor, (TRect{150, 72, 151, 92}));
    EXPECT_EQ(made.Caption, "Start copying");
    EXPECT_FALSE(made.Resizable);
    EXPECT_TRUE(Backend.Window(tip)->Visible);
    EXPECT_EQ(Form->HintWindow()->AccessibleDescription().Role, TAccessibleRole::ToolTip);

    Send(K::MouseLeave);
    EXPECT_EQ(Form->HintWindow(), nullptr);
    EXPECT_EQ(Backend.Window(tip), nullptr) << "its native window is gone";

    // The window hiding takes it away too.
    Send(K::MouseMove, TKey::Other, 150, 72);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
    ASSERT_NE(Form->HintWindow(), nullptr);
    Form->Hide();
    EXPECT_EQ(Form->HintWindow(), nullptr);
    Send(K::MouseLeave);
    Form->Show();

    Send(K::MouseMove, TKey::Other, 190, 84);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
    ASSERT_NE(Form->HintWindow(), nullptr);
    EXPECT_EQ(Backend.Window(Form->HintWindow()->Handle())->Options.Anchor, (TRect{190, 84, 191, 104}));

    // Its owner's window going first takes the tooltip with it.
    const TWindowId again = Form->HintWindow()->Handle();
    Form->DestroyHandle();
    EXPECT_EQ(Backend.Window(again), nullptr);
    EXPECT_EQ(Form->HintWindow(), nullptr);
}

// On a form laid out for 192 dpi the hint is too: twice the font, and twice
// the cursor's height left free below the pointer.
TEST_F(ButtonTest, HintFollowsTheFormsDensity) {
    Form->ScaleTo(192);  // the OK button is now at (240, 120), 150 x 50
    Ok->SetHint("Start copying");
    Ok->SetShowHint(true);
    Send(K::MouseMove, TKey::Other, 260, 140);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
    ASSERT_NE(Form->HintWindow(), nullptr);
    EXPECT_EQ(Form->HintWindow()->CurrentPPI(), 192);
    const TWindowOptions& made = Backend.Window(Form->HintWindow()->Handle())->Options;
    EXPECT_EQ(made.Anchor, (TRect{260, 140, 261, 180}));
    EXPECT_EQ(made.PixelsPerInch, 192);
}

// A control freed while its hint waits or shows takes the hint with it.
TEST_F(ButtonTest, FreeingTheHintedControlEndsItsHint) {
    Ok->SetHint("Start copying");
    Ok->SetShowHint(true);
    Send(K::MouseMove, TKey::Other, 130, 70);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
    ASSERT_NE(Form->HintWindow(), nullptr);
    TComponent::Free(Ok);
    Ok = nullptr;
    EXPECT_EQ(Form->HintWindow(), nullptr);
    Backend.Advance(TWinControl::HintPauseMs);
    Application.ProcessMessages();
}

}  // namespace
}  // namespace gleam

// Clicks, double clicks and the focus order, through the headless backend's
// events as a real backend delivers them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/Form.h>

namespace gleam {
namespace {

using K = TBackendEvent::TKind;
using testing::TFillControl;

// The demo's gauge on a 291 x 66 form: (8, 8), 273 x 17, every event logged.
class GaugeClickTest : public testing::HeadlessTest {
protected:
    // The application owns the form and the form owns the gauge, so freeing the form also frees
    // the gauge. HeadlessTest::SetUp runs first, before any component is created.
    void SetUp() override {
        HeadlessTest::SetUp();
        Form = TComponent::Create<TForm>(&Application);
        Form->SetClientSize(291, 66);
        Gauge = TComponent::Create<TGleamGauge>(Form);
        // On the form the gauge covers x 8 to 280 and y 8 to 24, since 8 + 273 - 1 = 280 and 8 +
        // 17 - 1 = 24; the tests choose points inside and outside by these limits.
        Gauge->SetBounds(8, 8, 273, 17);
        Gauge->SetParent(Form);
        // A wrong sender logs "click?", which no expected list holds, so one comparison of the log
        // checks the sender as well as the order.
        Gauge->OnClick = [this](TComponent* sender) { Log.push_back(sender == Gauge ? "click" : "click?"); };
        Gauge->OnDblClick = [this](TComponent* sender) { Log.push_back(sender == Gauge ? "dblclick" : "dblclick?"); };
        Gauge->OnMouseDown = [this](TComponent*, TMouseButton, TShiftState, int32_t x, int32_t y) {
            Log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
        };
        Gauge->OnMouseUp = [this](TComponent*, TMouseButton, TShiftState, int32_t, int32_t) { Log.push_back("up"); };
        Form->Show();
        Application.ProcessMessages();
    }

    // One event at (x, y) on the form, handled at once, then `ms` pass.
    struct TStep {
        // The tests fill the steps by position, so the order of these fields matters; the time and
        // button may be left out.
        K Kind;
        int32_t X, Y;
        int64_t ThenMs = 0;
        TMouseButton Button = TMouseButton::mbLeft;
    };
    // Steps go through one at a time, so a handler's effects are complete before the next event is
    // posted.
    void Run(const std::vector<TStep>& steps) {
        for (const TStep& step : steps) {
            TBackendEvent event;
            event.Kind = step.Kind;
            // The handle is read anew for each step, so the form must still exist when a step
            // begins; a handler may free it only on the last one.
            event.Window = Form->Handle();
            event.X = step.X;
            event.Y = step.Y;
            event.Button = step.Button;
            Backend.Post(event);
            Application.ProcessMessages();
            // Time passes after the event, so the gap between two presses is the sum of the first
            // press's and its release's ThenMs.
            Backend.Advance(step.ThenMs);
        }
    }

    TForm* Form = nullptr;
    TGleamGauge* Gauge = nullptr;
};

// The log fixes that OnClick comes before OnMouseUp, and OnDblClick before OnMouseDown. The
// double-click time runs from press to press: 250 + 250 = 500 ms still counts, 250 + 251 = 501 ms
// does not. The distance is judged for each axis, so (22, 13) after (20, 15) counts and (23, 15)
// does not.
TEST_F(GaugeClickTest, ClicksAndDoubleClicksFireInTheOrderOfTheOriginalPlatform) {
    using V = std::vector<std::string>;
    const TMouseButton right = TMouseButton::mbRight;
    struct Case {
        const char* Name;
        std::vector<TStep> Steps;
        V Expected;
    };
    // (20, 15) on the form is (12, 7) in the gauge.
    const Case cases[] = {
        {"a click", {{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}}, V{"down 12,7", "click", "up"}},
        {"released on the gauge's last pixel", {{K::MouseDown, 20, 15}, {K::MouseUp, 280, 24}},
         V{"down 12,7", "click", "up"}},
        {"released outside", {{K::MouseDown, 20, 15}, {K::MouseMove, 20, 40}, {K::MouseUp, 20, 40}},
         V{"down 12,7", "up"}},
        {"pressed outside", {{K::MouseDown, 20, 40}, {K::MouseMove, 20, 15}, {K::MouseUp, 20, 15}}, V{"up"}},
        {"right button", {{K::MouseDown, 20, 15, 0, right}, {K::MouseUp, 20, 15, 0, right}}, V{"down 12,7", "up"}},
        {"a double click",
         {{K::MouseDown, 20, 15, 80}, {K::MouseUp, 20, 15, 100}, {K::MouseDown, 20, 15, 80}, {K::MouseUp, 20, 15}},
         V{"down 12,7", "click", "up", "dblclick", "down 12,7", "up"}},
        {"second press 500 ms after the first",
         {{K::MouseDown, 20, 15, 250}, {K::MouseUp, 20, 15, 250}, {K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}},
         V{"down 12,7", "click", "up", "dblclick", "down 12,7", "up"}},
        {"second press 501 ms after the first",
         {{K::MouseDown, 20, 15, 250}, {K::MouseUp, 20, 15, 251}, {K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}},
         V{"down 12,7", "click", "up", "down 12,7", "click", "up"}},
        {"second press 2 pixels away each way",
         {{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}, {K::MouseDown, 22, 13}, {K::MouseUp, 22, 13}},
         V{"down 12,7", "click", "up", "dblclick", "down 14,5", "up"}},
        {"second press 3 pixels away",
         {{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}, {K::MouseDown, 23, 15}, {K::MouseUp, 23, 15}},
         V{"down 12,7", "click", "up", "down 15,7", "click", "up"}},
        {"three quick presses: a double click, then a click",
         {{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}, {K::MouseDown, 20, 15}, {K::MouseUp, 20, 15},
          {K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}},
         V{"down 12,7", "click", "up", "dblclick", "down 12,7", "up", "down 12,7", "click", "up"}},
        {"a press released outside is no first click",
         {{K::MouseDown, 20, 15}, {K::MouseUp, 20, 40}, {K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}},
         V{"down 12,7", "up", "down 12,7", "click", "up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share one gauge and one log, so what the last case logged must go first.
        Log.clear();
        Run(c.Steps);
        EXPECT_EQ(Log, c.Expected);
        // Far apart in time from the next case.
        Backend.Advance(1000);
    }
}

// A handler may free the control it belongs to, or its whole window; the
// rest of the event then touches neither (the sanitizer build would see it).
// A disabled gauge gets no mouse input at all, and one disabled between its
// press and its release does not click; enabled again, it clicks as before.
TEST_F(GaugeClickTest, ADisabledControlGetsNoInput) {
    using V = std::vector<std::string>;
    Gauge->SetEnabled(false);
    Run({{K::MouseMove, 20, 15}, {K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}});
    EXPECT_EQ(Log, V{});
    Backend.Advance(1000);
    Gauge->SetEnabled(true);
    // The press arrives while the gauge is enabled and the release after it is disabled, so the
    // log gets neither "click" nor "up".
    Run({{K::MouseDown, 20, 15}});
    Gauge->SetEnabled(false);
    Run({{K::MouseUp, 20, 15}});
    EXPECT_EQ(Log, V{"down 12,7"});
    // Longer than the 500 ms of a double click, so the next press counts as a first one and gives
    // "click".
    Backend.Advance(1000);
    Log.clear();
    Gauge->SetEnabled(true);
    Run({{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Log, (V{"down 12,7", "click", "up"}));
}

// Three rounds free the gauge from its click, the form from the gauge's click, and the gauge from
// its double click. Each round rebuilds what the one before it destroyed.
TEST_F(GaugeClickTest, AClickHandlerMayFreeTheGaugeOrItsWindow) {
    Gauge->OnClick = [this](TComponent*) { TComponent::Free(Gauge); };
    Run({{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}});
    // Gauge dangles from here on, so the check goes through the form's list of children.
    EXPECT_TRUE(Form->Controls().empty());
    // The missing "up" shows that the release stopped once OnClick had freed the gauge.
    EXPECT_EQ(Log, (std::vector<std::string>{"down 12,7"}));

    Gauge = TComponent::Create<TGleamGauge>(Form);
    Gauge->SetBounds(8, 8, 273, 17);
    Gauge->SetParent(Form);
    // No time has passed since the last click, so this also needs the new gauge's first press not
    // to pair with the old gauge's: a double click would fire no OnClick and leave the form alive.
    Gauge->OnClick = [this](TComponent*) { TComponent::Free(Form); };
    Run({{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}});
    EXPECT_TRUE(Application.Components().empty());

    // Both pointers dangle after the form is freed, so the form and the gauge are made afresh.
    Form = TComponent::Create<TForm>(&Application);
    Form->SetClientSize(291, 66);
    Gauge = TComponent::Create<TGleamGauge>(Form);
    Gauge->SetBounds(8, 8, 273, 17);
    Gauge->SetParent(Form);
    Form->Show();
    // OnDblClick fires on the second press, so the last release reaches the form with no gauge
    // under it.
    Gauge->OnDblClick = [this](TComponent*) { TComponent::Free(Gauge); };
    Run({{K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}, {K::MouseDown, 20, 15}, {K::MouseUp, 20, 15}});
    EXPECT_TRUE(Form->Controls().empty());
}

// Three focusable controls A, B, C, made in this order on a shown window.
class TabOrderTest : public testing::HeadlessTest {
protected:
    // The controls are owned by the window but get no parent here, so each test decides when and
    // in what order they join.
    void SetUp() override {
        HeadlessTest::SetUp();
        Window = TComponent::Create<TWinControl>(&Root);
        Window->SetClientSize(100, 60);
        for (const char* name : {"A", "B", "C"}) {
            auto* control = TComponent::Create<TFillControl>(Window, &Log, clRed);
            control->SetName(name);
            // All three lie on the same spot, so their position cannot decide the focus order.
            control->SetBounds(0, 0, 10, 10);
            control->Focusable = true;
            Controls.push_back(control);
        }
    }
    void TearDown() override {
        // Root is a member and would outlive the base TearDown, so its components are destroyed
        // first, by hand.
        Root.DestroyComponents();
        HeadlessTest::TearDown();
    }
    void Tab(bool shift) {
        TBackendEvent event;
        event.Kind = K::KeyDown;
        event.Window = Window->Handle();
        event.Key = TKey::Tab;
        event.Shift = shift ? uint8_t(TShiftFlag::ssShift) : 0;
        Backend.Post(event);
        // The same event is sent again as the release, keeping its key and shift state; both are
        // queued before either is handled.
        event.Kind = K::KeyUp;
        Backend.Post(event);
        Application.ProcessMessages();
    }
    // The focused control's name after showing the window, then after each
    // of four Tabs, or of four Shift-Tabs.
    std::string Visits(bool shift) {
        Window->Show();
        // "-" stands for no focus, so a lost focus shows up as a mismatch in the string.
        std::string names = Window->FocusedControl() ? Window->FocusedControl()->Name() : "-";
        for (int i = 0; i < 4; ++i) {
            Tab(shift);
            names += Window->FocusedControl() ? Window->FocusedControl()->Name() : "-";
        }
        return names;
    }

    TComponent Root{nullptr};
    TWinControl* Window = nullptr;
    std::vector<TFillControl*> Controls;
};

// With tab orders 2, 0, 1 for A, B, C, the cycle is B, C, A: four Tabs give BCABC and four
// Shift-Tabs BACBA. Both begin at the lowest order, whatever the direction.
TEST_F(TabOrderTest, TheFocusGoesFromTheLowestTabOrderUpTiesByCreation) {
    struct Case {
        const char* Name;
        std::vector<int> JoinOrder;  // indices into A, B, C
        std::vector<int> TabOrders;  // for A, B, C after joining; -1 keeps what joining gave
        std::string Forward, Backward;
    };
    const Case cases[] = {
        {"none given: in the order they joined", {0, 1, 2}, {-1, -1, -1}, "ABCAB", "ACBAC"},
        {"joined in another order", {2, 0, 1}, {-1, -1, -1}, "CABCA", "CBACB"},
        {"given", {0, 1, 2}, {2, 0, 1}, "BCABC", "BACBA"},
        {"the same for all: creation decides", {2, 1, 0}, {4, 4, 4}, "ABCAB", "ACBAC"},
        {"gaps do not matter", {0, 1, 2}, {10, 30, 20}, "ACBAC", "ABCAB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every control leaves and loses its old order before any joins, so values such as 10, 30,
        // 20 cannot carry over into another case.
        for (TFillControl* control : Controls) {
            control->SetParent(nullptr);
            control->SetTabOrder(-1);
        }
        // With no focus left over, the Show in Visits starts from the first control again.
        Window->SetFocusedControl(nullptr);
        for (int i : c.JoinOrder) Controls[i]->SetParent(Window);
        // Given orders are set after all have joined, replacing those that joining assigned.
        for (int i = 0; i < 3; ++i)
            if (c.TabOrders[i] >= 0) Controls[i]->SetTabOrder(c.TabOrders[i]);
        EXPECT_EQ(Visits(/*shift=*/false), c.Forward);
        Window->SetFocusedControl(nullptr);
        EXPECT_EQ(Visits(/*shift=*/true), c.Backward);
    }
}

TEST_F(TabOrderTest, JoiningAParentGivesTheNextTabOrderAndSkipsWhatCannotTakeTheFocus) {
    for (TFillControl* control : Controls) control->SetParent(Window);
    EXPECT_EQ(Controls[0]->TabOrder(), 0);
    EXPECT_EQ(Controls[1]->TabOrder(), 1);
    EXPECT_EQ(Controls[2]->TabOrder(), 2);
    // Hiding A and making C unfocusable leaves B alone, so it has the focus at the start and each
    // of the four Tabs comes back to it.
    Controls[0]->SetVisible(false);
    Controls[2]->Focusable = false;
    EXPECT_EQ(Visits(/*shift=*/false), "BBBBB");
}

}  // namespace
}  // namespace gleam

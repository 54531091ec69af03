// The web backend's translation of DOM events and of accessible descriptions
// into ARIA, fed with crafted input: no browser is needed.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include "WebAria.h"
#include "WebEvents.h"
#include "platform/core/MessageBoxView.h"
#ifdef GLEAM_HAVE_DEMO_FORM
#include "demo/main.h"
#endif

namespace gleam {
namespace {

using K = TBackendEvent::TKind;
using TTarget = TWebEvents::TTarget;
using TMouseKind = TWebEvents::TMouseKind;

// Pops until the queue reports itself empty, so the queue is used up afterwards: a second call in
// the same test returns just what was queued since the first.
std::vector<TBackendEvent> drain(TWebEvents& events) {
    std::vector<TBackendEvent> out;
    TBackendEvent event;
    while (events.Pop(event)) out.push_back(event);
    return out;
}

TEST(WebEvents, MousePositionsAreTheClientPixelsUnderThePointer) {
    // CSS pixels times devicePixelRatio, rounded down to the pixel whose
    // square holds the point.
    struct TCase {
        // A ratio of 0, NaN or below zero counts as 1, which is why those rows expect the CSS
        // position unchanged.
        double Ratio;
        double CssX, CssY;
        int32_t X, Y;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rounding goes towards minus infinity, not towards zero: -0.5 at ratio 1 is pixel -1, where a
    // plain cast would give 0. At 1.5, x 3.4 becomes 5.1 and so pixel 5; at 2, x 10.25 becomes
    // 20.5 and so pixel 20. The last row guards the conversion to int32_t, which is undefined in
    // C++ for values out of range: 1e300 is held at INT32_MAX and a NaN position becomes 0.
    const TCase cases[] = {
        {1, 10, 39, 10, 39},     {1, 10.9, 0.2, 10, 0},  {2, 10, 39, 20, 78},   {2, 10.25, 39.5, 20, 79},
        {1.5, 3.4, 1, 5, 1},     {1, -0.5, -3, -1, -3},  {0, 7, 8, 7, 8},       {nan, 7, 8, 7, 8},
        {-2, 7, 8, 7, 8},        {1, 1e300, nan, INT32_MAX, 0},
    };
    for (const TCase& c : cases) {
        TWebEvents events;
        events.SetPixelRatio(c.Ratio);  // before there is a window: no density event
        // The number given here is the one the queued events carry in Window, so 3 has to come
        // back below.
        events.SetWindow(3);
        events.Mouse(TTarget::Window, TMouseKind::Down, c.CssX, c.CssY, 0, 0);
        const std::vector<TBackendEvent> out = drain(events);
        // Fatal on a wrong count, because the checks below index the vector.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].Kind, K::MouseDown);
        EXPECT_EQ(out[0].Window, 3u);
        EXPECT_EQ(out[0].X, c.X) << "ratio " << c.Ratio << ", x " << c.CssX;
        EXPECT_EQ(out[0].Y, c.Y) << "ratio " << c.Ratio << ", y " << c.CssY;
    }
}

TEST(WebEvents, MouseButtonsAndKinds) {
    TWebEvents events;
    events.SetWindow(1);
    // Buttons come in by the DOM's numbers, where 1 is the middle button and 2 the right one;
    // swapping the two would make a context click a middle click. The last argument is the set of
    // shift flags, handed on unchanged.
    events.Mouse(TTarget::Window, TMouseKind::Down, 1, 1, 2, uint8_t(TShiftFlag::ssShift));
    events.Mouse(TTarget::Window, TMouseKind::Up, 1, 1, 1, 0);
    // Back and forward buttons reach no control.
    events.Mouse(TTarget::Window, TMouseKind::Down, 1, 1, 3, 0);
    events.Mouse(TTarget::Window, TMouseKind::Move, 2, 2, 0, 0);
    events.Mouse(TTarget::Window, TMouseKind::Leave, 2, 2, 0, 0);
    const std::vector<TBackendEvent> out = drain(events);
    // Five calls, four events: the press of button 3 leaves nothing in the queue, and the order of
    // the rest is kept.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].Kind, K::MouseDown);
    EXPECT_EQ(out[0].Button, TMouseButton::mbRight);
    EXPECT_EQ(out[0].Shift, uint8_t(TShiftFlag::ssShift));
    EXPECT_EQ(out[1].Kind, K::MouseUp);
    EXPECT_EQ(out[1].Button, TMouseButton::mbMiddle);
    EXPECT_EQ(out[2].Kind, K::MouseMove);
    EXPECT_EQ(out[3].Kind, K::MouseLeave);
}

TEST(WebEvents, KeysAndWhichOnesThePageMustNotHandle) {
    struct TCase {
        const char* DomKey;
        TKey Key;
        bool PreventDefault;
    };
    // Space would scroll the page; Tab must stay the browser's, so that the
    // keyboard can leave the canvas.
    const TCase cases[] = {
        {" ", TKey::Space, true},       {"Enter", TKey::Return, true}, {"Tab", TKey::Tab, false},
        {"Escape", TKey::Escape, false}, {"a", TKey::Other, false},     {"Spacebar", TKey::Other, false},
        {"", TKey::Other, false},
    };
    for (const TCase& c : cases) {
        TWebEvents events;
        events.SetWindow(1);
        // The result tells the page whether to suppress its own handling of the key. It is
        // independent of queuing: the event is queued either way, also for a key without a TKey of
        // its own, which arrives as Other. Press and release must give the same answer.
        EXPECT_EQ(events.Key(TTarget::Window, true, c.DomKey, 0), c.PreventDefault) << '"' << c.DomKey << '"';
        EXPECT_EQ(events.Key(TTarget::Window, false, c.DomKey, 0), c.PreventDefault) << '"' << c.DomKey << '"';
        const std::vector<TBackendEvent> out = drain(events);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].Kind, K::KeyDown);
        EXPECT_EQ(out[1].Kind, K::KeyUp);
        EXPECT_EQ(out[0].Key, c.Key) << '"' << c.DomKey << '"';
    }
}

// Visibility is compared with the last known state, so a repeated report is dropped. Of the six
// calls, the initial true and the second false queue nothing, which leaves four events in call
// order.
TEST(WebEvents, VisibilityChangesAreToldOnceAndFocusAlways) {
    TWebEvents events;
    events.SetWindow(1);
    events.Visibility(true);  // a page starts visible: no change
    events.Visibility(false);
    events.Visibility(false);
    events.Focus(true);
    events.Visibility(true);
    events.Focus(false);
    const std::vector<TBackendEvent> out = drain(events);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].Kind, K::Hidden);
    EXPECT_EQ(out[1].Kind, K::FocusGained);
    EXPECT_EQ(out[2].Kind, K::Shown);
    EXPECT_EQ(out[3].Kind, K::FocusLost);
}

// Input that comes before SetWindow has no window to be addressed to, so it is dropped rather than
// kept for later.
TEST(WebEvents, NothingIsQueuedWithoutAWindow) {
    TWebEvents events;
    events.Mouse(TTarget::Window, TMouseKind::Down, 1, 1, 0, 0);
    events.Key(TTarget::Window, true, " ", 0);
    events.Focus(true);
    events.Visibility(false);
    EXPECT_TRUE(drain(events).empty());
}

TEST(WebEvents, DensityFollowsThePixelRatioWithinTheFormsRange) {
    struct TCase {
        double Ratio;
        int32_t PixelsPerInch;
    };
    // The density is 96 times the ratio, rounded to the nearest whole number and held within 24 to
    // 960: 1.1 gives 105.6 and so 106, 0.1 gives 9.6 and is raised to 24, 100 gives 9600 and is
    // cut to 960. A ratio of 0 counts as 1.
    const TCase cases[] = {{1, 96}, {2, 192}, {1.25, 120}, {1.1, 106}, {0.1, 24}, {100, 960}, {0, 96}};
    for (const TCase& c : cases) {
        TWebEvents events;
        events.SetPixelRatio(c.Ratio);
        EXPECT_EQ(events.PixelsPerInch(), c.PixelsPerInch) << "ratio " << c.Ratio;
    }
}

// The comparison is made on the rounded density, not on the ratio: 2.001 gives 192.096, still 192,
// and stays silent. Otherwise tiny changes of the ratio would each reach the window as a new
// density.
TEST(WebEvents, ADensityChangeIsToldToTheWindowOnce) {
    TWebEvents events;
    events.SetWindow(1);
    events.SetPixelRatio(1);     // as before: nothing to tell
    events.SetPixelRatio(2);
    events.SetPixelRatio(2.001); // still 192 pixels per inch
    events.SetPixelRatio(1.5);
    events.SetPixelRatio(0);     // taken for 1
    const std::vector<TBackendEvent> out = drain(events);
    ASSERT_EQ(out.size(), 3u);
    for (const TBackendEvent& event : out) EXPECT_EQ(event.Kind, K::DensityChanged);
    // A density event carries the new pixels per inch in X. The last one is a real change, from
    // 144 back to 96.
    EXPECT_EQ(out[0].X, 192);
    EXPECT_EQ(out[1].X, 144);
    EXPECT_EQ(out[2].X, 96);
}

class WebEventsBox : public testing::HeadlessTest {};

TEST_F(WebEventsBox, TheBoxTakesAllInputUntilItIsDismissed) {
    TWebEvents events;
    events.SetWindow(1);
    // The events object takes ownership of the view; from here on Box() gives access to it until
    // it is dismissed.
    events.ShowBox(std::make_unique<TMessageBoxView>("No timer is available"));
    // Reading the flag clears it, so one change is reported to one caller: the second call finds
    // nothing new.
    EXPECT_TRUE(events.TakeBoxChanged());
    EXPECT_FALSE(events.TakeBoxChanged());

    // The window gets no input while the box is up; focus and visibility
    // still reach it.
    events.Mouse(TTarget::Window, TMouseKind::Down, 14, 39, 0, 0);
    events.Key(TTarget::Window, true, " ", 0);
    events.Focus(false);
    std::vector<TBackendEvent> out = drain(events);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Kind, K::FocusLost);

    // A press and release on the OK button ends the box; in between it is
    // drawn pressed.
    const TRect button = events.Box()->Button();
    // Two pixels inside the button's top left corner. No pixel ratio was set, so CSS pixels and
    // the box's pixels are the same here.
    const double x = button.Left + 2, y = button.Top + 2;
    events.Mouse(TTarget::Box, TMouseKind::Down, x, y, 0, 0);
    EXPECT_TRUE(events.TakeBoxChanged());
    // The press alone must not dismiss the box; the release over the button does. Fatal, since the
    // rest of the sequence needs a box that is still up.
    ASSERT_NE(events.Box(), nullptr);
    events.Mouse(TTarget::Box, TMouseKind::Up, x, y, 0, 0);
    EXPECT_EQ(events.Box(), nullptr);
    // Dismissal counts as a change too, so that the page learns it has to take the box away.
    EXPECT_TRUE(events.TakeBoxChanged());
    // The click that ended the box must not also reach the window behind it.
    EXPECT_TRUE(drain(events).empty());

    // Then the window has its input back, and box input goes nowhere.
    events.Key(TTarget::Box, true, "Enter", 0);
    // Two Enter presses, one event: the one aimed at the box, which is gone, is not redirected to
    // the window.
    events.Key(TTarget::Window, true, "Enter", 0);
    out = drain(events);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Key, TKey::Return);
}

TEST_F(WebEventsBox, ReturnOrEscapeEndTheBox) {
    // A fresh object for each key, as the first key already ends its box. The box goes on the key
    // press, with no release needed, while an ordinary letter leaves it up.
    for (const char* key : {"Enter", "Escape"}) {
        TWebEvents events;
        events.SetWindow(1);
        events.ShowBox(std::make_unique<TMessageBoxView>("Out of memory"));
        events.Key(TTarget::Box, true, "a", 0);
        EXPECT_NE(events.Box(), nullptr) << key;
        events.Key(TTarget::Box, true, key, 0);
        EXPECT_EQ(events.Box(), nullptr) << key;
    }
}

TEST(WebAria, NodesFromDescriptions) {
    using S = TAccessibleState;
    TAccessibleDescription bar;
    bar.Role = TAccessibleRole::ProgressBar;
    bar.Name = "GleamGauge1";
    bar.States = S::Enabled | S::Visible | S::Showing;
    bar.HasValue = true;
    bar.MinimumValue = 0;
    bar.MaximumValue = 50;
    bar.CurrentValue = 25;
    // The node is a snapshot of the description at this moment; after a change of state it has to
    // be made again, as below.
    TAriaNode node = AriaNodeFor(bar);
    EXPECT_EQ(node.Kind, TAriaNode::TKind::ProgressBar);
    EXPECT_EQ(node.Label, "GleamGauge1");
    EXPECT_TRUE(node.HasValue);
    EXPECT_EQ(node.ValueMin, "0");
    EXPECT_EQ(node.ValueMax, "50");
    EXPECT_EQ(node.ValueNow, "25");
    EXPECT_FALSE(node.Busy || node.Hidden || node.Disabled);

    // Marquee mode: busy, and the value is not told.
    bar.Set(S::Busy, true);
    node = AriaNodeFor(bar);
    EXPECT_TRUE(node.Busy);
    // The description still has HasValue set and a value of 25; Busy overrides both in the node.
    // The range stays, so the maximum is still told.
    EXPECT_FALSE(node.HasValue);
    EXPECT_EQ(node.ValueNow, "");
    EXPECT_EQ(node.ValueMax, "50");

    TAccessibleDescription box;
    box.Role = TAccessibleRole::CheckBox;
    box.Name = "Marquee mode";
    // Enabled and Showing are left out on purpose, to tell apart which state each of the node's
    // flags follows.
    box.States = S::Checkable | S::Checked | S::Visible;
    node = AriaNodeFor(box);
    EXPECT_EQ(node.Kind, TAriaNode::TKind::CheckBox);
    EXPECT_TRUE(node.Checked);
    EXPECT_TRUE(node.Disabled);  // not Enabled
    EXPECT_FALSE(node.Hidden);   // not Showing, but Visible: the page shows it

    box.Set(S::Visible, false);
    EXPECT_TRUE(AriaNodeFor(box).Hidden);

    TAccessibleDescription frame;
    frame.Role = TAccessibleRole::Frame;
    frame.Name = "GleamGauge v1.5";
    EXPECT_EQ(AriaNodeFor(frame).Kind, TAriaNode::TKind::Title);
    EXPECT_EQ(AriaNodeFor(TAccessibleDescription{}).Kind, TAriaNode::TKind::Generic);
    TAccessibleDescription button;
    button.Role = TAccessibleRole::PushButton;
    EXPECT_EQ(AriaNodeFor(button).Kind, TAriaNode::TKind::Button);
    TAccessibleDescription label;
    label.Role = TAccessibleRole::Label;
    EXPECT_EQ(AriaNodeFor(label).Kind, TAriaNode::TKind::Text);
}

TEST(WebAria, Numbers) {
    struct TCase {
        double Value;
        const char* Text;
    };
    // Whole numbers are written without a point or an exponent, even at 2147483647. A third takes
    // 17 significant digits, enough to read the same double back, while 0.5 keeps its short form.
    // Infinity has no usable text as a value and becomes "0".
    const TCase cases[] = {{0, "0"},   {25, "25"},  {-3, "-3"},   {2147483647, "2147483647"},
                           {0.5, "0.5"}, {-0.25, "-0.25"}, {1.0 / 3, "0.33333333333333331"},
                           {std::numeric_limits<double>::infinity(), "0"}};
    for (const TCase& c : cases) EXPECT_EQ(AriaNumber(c.Value), c.Text) << c.Value;
}

#ifdef GLEAM_HAVE_DEMO_FORM
class WebAriaDemo : public testing::HeadlessTest {};

// The demo's controls as the page mirrors them, from the descriptions the
// AT-SPI bridge reads too.
TEST_F(WebAriaDemo, TheDemosFormAsARIA) {
    // Creating the form sets Form1, so this has to come before any use of it.
    Application.CreateForm(Form1);
    Form1->Show();
    const TAriaNode frame = AriaNodeFor(Form1->AccessibleDescription());
    EXPECT_EQ(frame.Kind, TAriaNode::TKind::Title);
    EXPECT_EQ(frame.Label, "GleamGauge v1.5");
    const TAriaNode bar = AriaNodeFor(Form1->GleamGauge1->AccessibleDescription());
    EXPECT_EQ(bar.Kind, TAriaNode::TKind::ProgressBar);
    // One joined string checks value and range together and shows all three when it fails.
    EXPECT_EQ(bar.ValueNow + " of " + bar.ValueMin + ".." + bar.ValueMax, "25 of 0..50");
    TAriaNode box = AriaNodeFor(Form1->CheckBox1->AccessibleDescription());
    EXPECT_EQ(box.Kind, TAriaNode::TKind::CheckBox);
    EXPECT_EQ(box.Label, "Marquee mode");
    EXPECT_FALSE(box.Checked);

    // Action 0 of the check box ticks it, and the box's handler then starts the marquee. That is
    // why the gauge, which the test never touches, is busy at the end.
    Form1->CheckBox1->DoAccessibleAction(0);
    // The earlier node does not follow the control, so a new one is made from the current
    // description.
    box = AriaNodeFor(Form1->CheckBox1->AccessibleDescription());
    EXPECT_TRUE(box.Checked);
    EXPECT_TRUE(AriaNodeFor(Form1->GleamGauge1->AccessibleDescription()).Busy);
}
#endif

}  // namespace
}  // namespace gleam

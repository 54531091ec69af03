// Faults of the platform met by the gauge in a running program: no timer,
// a bitmap that cannot be allocated, a font that is not installed, no font
// at all. Each goes through the message loop, as in the demo, and ends in
// a defined, visible result with the program going on.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PixelTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/platform/graphics/FontEngine.h>
#include <gleamgauge/platform/core/HeadlessBackend.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

bool Identical(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int32_t y = 0; y < a.Height(); ++y)
        for (int32_t x = 0; x < a.Width(); ++x)
            if (testing::PixelAt(a, x, y) != testing::PixelAt(b, x, y)) return false;
    return true;
}

// The demo's layout on a shown headless window: the gauge 273 x 17 at
// (8, 8), half full, and a checkbox at (8, 31) whose click handler the test
// chooses.
class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        Application.SetBackend(&Backend);
        Window.SetClientSize(291, 66);
        Gauge = TComponent::Create<TGleamGauge>(&Window);
        Gauge->SetParent(&Window);
        Gauge->SetBounds(8, 8, 273, 17);
        Gauge->SetMax(50);
        Gauge->SetPosition(25);
        Box = TComponent::Create<TCheckBox>(&Window);
        Box->SetParent(&Window);
        Box->SetBounds(8, 31, 97, 17);
        Box->OnClick = [this](TComponent*) {
            if (OnClick) OnClick();
        };
        Window.Show();
        Application.ProcessMessages();
        BaselineBitmaps = TBitmap::LiveCount();
    }

    void TearDown() override {
        TTestHooks::FailAllocations(0);
        TTestHooks::SetTimersAvailable(true);
        TTestHooks::SetFontsAvailable(true);
        Application.SetBackend(nullptr);
    }

    void ClickBox() {
        Backend.Click(Window.Handle(), 12, 38);
        Application.ProcessMessages();
    }

    // One round of the loop, Ms milliseconds later.
    void Pump(int64_t ms) {
        Backend.Advance(ms);
        Application.ProcessMessages();
    }

    // The gauge's area as the screen shows it.
    void OnScreen(TBitmap& area) {
        const TBitmap& screen = Backend.Window(Window.Handle())->Screen;
        area.SetSize(Gauge->Width(), Gauge->Height());
        for (int32_t y = 0; y < area.Height(); ++y)
            for (int32_t x = 0; x < area.Width(); ++x) area.Row(y)[x] = screen.Row(Gauge->Top() + y)[Gauge->Left() + x];
    }

    // The gauge's image as Draw makes it now.
    void Image(TBitmap& image) {
        image.SetSize(Gauge->Width(), Gauge->Height());
        Gauge->Draw(image.Canvas(), 0, 0, Gauge->Position(), Gauge->Max());
    }

    // True when the screen shows the gauge's current image, else a failure
    // with the images written out under `name`.
    ::testing::AssertionResult ScreenShowsImage(const std::string& name) {
        TBitmap screen;
        TBitmap image;
        OnScreen(screen);
        Image(image);
        return testing::SameImage(screen, image, name);
    }

    THeadlessBackend Backend;
    TWinControl Window{nullptr};
    TGleamGauge* Gauge = nullptr;
    TCheckBox* Box = nullptr;
    std::function<void()> OnClick;
    int64_t BaselineBitmaps = 0;
};

// Changing MarqueeSpeed while marquee mode is on needs a new timer. Without
// one the click ends in the error box, the value is stored and the window
// goes on: once timers are back, the next speed change makes the band move
// again. (Switching marquee mode on without a timer is the demo's own test.)
TEST_F(Faults, NoTimerForANewSpeedShowsTheErrorKeepsTheValueAndTheWindowGoesOn) {
    Gauge->SetMarqueeSpeed(30);
    Gauge->SetMarquee(true);
    TTestHooks::SetTimersAvailable(false);
    OnClick = [this] { Gauge->SetMarqueeSpeed(50); };
    ClickBox();

    EXPECT_EQ(Backend.MessageBoxes(), (std::vector<std::string>{"Not enough timers available"}));
    EXPECT_EQ(Gauge->MarqueeSpeed(), 50);
    EXPECT_EQ(Gauge->MarqueeTimer().Interval(), 50u);
    EXPECT_TRUE(Gauge->Marquee());
    EXPECT_TRUE(Gauge->MarqueeTimer().Enabled());
    EXPECT_TRUE(Box->Checked()) << "the click itself was handled";

    TTestHooks::SetTimersAvailable(true);
    OnClick = [this] { Gauge->SetMarqueeSpeed(20); };
    ClickBox();
    EXPECT_FALSE(Box->Checked());
    EXPECT_EQ(Backend.MessageBoxes().size(), 1u);
    const int32_t phase = Gauge->MarqueePhase();
    Pump(20);
    EXPECT_EQ(Gauge->MarqueePhase(), phase + 1);
}

// A paint whose bitmap cannot be allocated, at each allocation it makes in
// turn: the platform's message reaches the error box, the canvas lock is
// given back, no bitmap is left over, the screen keeps the last good image,
// and the next paint that can allocate shows the new one. The change to be
// painted is a new colour, which only asks for a later paint and leaves the
// number of allocations as it was.
TEST_F(Faults, FailedBitmapAllocationInAPaintIsReportedAndRepairedByTheNextPaint) {
    struct TCase {
        const char* Name;
        bool Marquee;
    };
    for (const TCase c : {TCase{"fill and text", false}, TCase{"marquee band", true}}) {
        SCOPED_TRACE(c.Name);
        Gauge->SetMarquee(c.Marquee);
        Gauge->SetShowPosText(true);
        if (c.Marquee) Pump(30);  // the band in phase 1
        int failures = 0;
        for (int skip = 0;; ++skip) {
            ASSERT_LT(skip, 100) << "allocations never stop failing";
            Backend.ClearMessageBoxes();
            TBitmap before;
            OnScreen(before);
            TTestHooks::FailAllocations(1, skip);
            Gauge->SetColor(Gauge->Color() == clLime ? clRed : clLime);
            Application.ProcessMessages();
            TTestHooks::FailAllocations(0);
            if (Backend.MessageBoxes().empty()) break;  // this paint made fewer allocations than skip + 1

            ++failures;
            EXPECT_EQ(Backend.MessageBoxes().size(), 1u);
            EXPECT_FALSE(Backend.MessageBoxes()[0].empty());
            EXPECT_EQ(Gauge->Canvas().LockCount(), 0);
            EXPECT_EQ(TBitmap::LiveCount(), BaselineBitmaps + 1) << "only the test's copy of the screen";
            TBitmap after;
            OnScreen(after);
            EXPECT_TRUE(testing::SameImage(after, before, "fault-alloc-kept-" + std::to_string(skip)));

            Gauge->Invalidate();
            Application.ProcessMessages();
            EXPECT_EQ(Backend.MessageBoxes().size(), 1u) << "the repaint failed too";
            EXPECT_TRUE(ScreenShowsImage("fault-alloc-repaired-" + std::to_string(skip)));
        }
        EXPECT_GE(failures, 1) << "no allocation of the paint was made to fail";
        Gauge->SetMarquee(false);
    }
}

// A font name that is not installed gets the closest face: the text is
// drawn. With no font at all the text is skipped and the gauge still paints
// its frame, track and fill, without an error.
TEST_F(Faults, MissingFontsLeaveTheGaugePainting) {
    Gauge->SetShowPosText(false);
    TBitmap withoutText;
    Image(withoutText);
    TBitmap screen;

    Gauge->Font().SetName("No Such Font Family 7f3a");
    Gauge->SetShowPosText(true);
    Application.ProcessMessages();
    EXPECT_FALSE(TFontEngine::Instance().ResolvedFile(Gauge->Font()).empty());
    OnScreen(screen);
    EXPECT_FALSE(Identical(screen, withoutText)) << "the position text should be drawn in the closest face";

    TTestHooks::SetFontsAvailable(false);
    Gauge->Invalidate();
    Application.ProcessMessages();
    EXPECT_TRUE(Backend.MessageBoxes().empty());
    OnScreen(screen);
    EXPECT_TRUE(testing::SameImage(screen, withoutText, "fault-no-fonts"));
}

// The window manager's size is never refused with an error box: beyond a
// bitmap's limits the surface stops there, and when its memory cannot be
// had the window keeps its surface and paints it whole again.
TEST_F(Faults, SizesFromTheWindowManagerRaiseNoErrorBox) {
    const auto resize = [&](int32_t width, int32_t height) {
        TBackendEvent event;
        event.Kind = TBackendEvent::TKind::Resize;
        event.Window = Window.Handle();
        event.X = width;
        event.Y = height;
        Backend.Post(event);
        Application.ProcessMessages();
    };
    resize(TBitmap::MaxSide + 7, 1);
    EXPECT_TRUE(Backend.MessageBoxes().empty());
    EXPECT_EQ(Window.ClientWidth(), TBitmap::MaxSide);
    EXPECT_EQ(Window.ClientHeight(), 1);

    resize(291, 66);
    TTestHooks::FailAllocations(1);
    resize(400, 300);
    TTestHooks::FailAllocations(0);
    EXPECT_TRUE(Backend.MessageBoxes().empty());
    EXPECT_EQ(Window.ClientWidth(), 291);
    EXPECT_EQ(Window.ClientHeight(), 66);
    // The next size that can be had is taken as usual.
    resize(400, 300);
    EXPECT_EQ(Window.ClientWidth(), 400);
    EXPECT_EQ(Window.ClientHeight(), 300);
}

}  // namespace
}  // namespace gleam

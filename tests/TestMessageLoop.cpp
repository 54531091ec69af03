#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include "PixelTesting.h"
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/core/Thread.h>
#include <gleamgauge/platform/core/Timer.h>
#include <gleamgauge/platform/controls/WinControl.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using testing::TFillControl;

// A shown 20 x 10 window with one 4 x 4 control at (2, 2).
class MessageLoopTest : public testing::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        Window = TComponent::Create<TWinControl>(&Root);
        Window->SetClientSize(20, 10);
        Control = TComponent::Create<TFillControl>(Window, &Log, clRed);
        Control->SetName("c");
        Control->SetBounds(2, 2, 4, 4);
        Control->SetParent(Window);
        Window->Show();
        Application.ProcessMessages();  // the first paint after Show
        Log.clear();
    }
    void TearDown() override {
        Root.DestroyComponents();
        HeadlessTest::TearDown();
    }

    TTimer* StartTimer(uint32_t interval, TNotifyEvent handler) {
        TTimer* timer = TComponent::Create<TTimer>(&Root);
        timer->SetInterval(interval);
        timer->SetOnTimer(std::move(handler));
        return timer;
    }
    THeadlessBackend::TWindowState& Screen() { return *Backend.Window(Window->Handle()); }

    TComponent Root{nullptr};
    TWinControl* Window = nullptr;
    TFillControl* Control = nullptr;
};

TEST_F(MessageLoopTest, OneRoundHandlesInputThenTimersThenPaints) {
    StartTimer(30, [this](TComponent*) {
        Log.push_back("tick");
        Control->Invalidate();
    });
    Backend.Click(Window->Handle(), 3, 4);
    Backend.Advance(30);
    Application.ProcessMessages();
    // The tick's deferred repaint is carried out in the same round.
    EXPECT_EQ(Log, (std::vector<std::string>{"c.enter", "c.down 1,2", "c.up 1,2", "tick", "c.paint"}));
    EXPECT_FALSE(Window->HasPendingPaint());
}

TEST_F(MessageLoopTest, DeferredRepaintsMergeIntoOnePaint) {
    TFillControl* other = TComponent::Create<TFillControl>(Window, &Log, clBlue);
    other->SetName("d");
    other->SetBounds(10, 5, 3, 2);
    other->SetParent(Window);
    Application.ProcessMessages();
    Log.clear();
    const int presentsBefore = Screen().Presents;

    Control->Invalidate();
    other->Invalidate();
    Control->Invalidate();
    EXPECT_EQ(Screen().Presents, presentsBefore) << "Invalidate must not paint by itself";
    EXPECT_EQ(Window->PendingPaintArea(), (TRect{2, 2, 13, 7}));

    Application.ProcessMessages();
    EXPECT_EQ(Log, (std::vector<std::string>{"c.paint", "d.paint"}));
    EXPECT_EQ(Screen().Presents, presentsBefore + 1);
    EXPECT_EQ(Screen().PresentedAreas.back(), (TRect{2, 2, 13, 7}));
}

TEST_F(MessageLoopTest, ExceptionInATickReachesTheErrorBoxAndTheLoopGoesOn) {
    // Each tick switches another timer on while no timer is available, as
    // ticking a marquee checkbox would.
    TTimer* other = StartTimer(50, [](TComponent*) {});
    other->SetEnabled(false);
    int ticks = 0;
    StartTimer(10, [&](TComponent*) {
        ++ticks;
        Control->Invalidate();
        other->SetEnabled(false);
        other->SetEnabled(true);
    });
    TTestHooks::SetTimersAvailable(false);  // the running timer keeps its registration

    Backend.Advance(10);
    Application.ProcessMessages();
    ASSERT_EQ(Backend.MessageBoxes(), std::vector<std::string>{"Not enough timers available"});
    ASSERT_EQ(Backend.MessageBoxTitles(), std::vector<std::string>{"Error"});
    // The round's paint still happens, and so does the next tick.
    EXPECT_EQ(Log, std::vector<std::string>{"c.paint"});

    Application.SetTitle("GleamGauge");
    Backend.Advance(10);
    Application.ProcessMessages();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(Backend.MessageBoxTitles().back(), "GleamGauge");
}

TEST_F(MessageLoopTest, OnExceptionTakesEscapingExceptionsInsteadOfTheErrorBox) {
    std::vector<std::string> taken;
    Application.OnException = [&](TComponent* sender, std::exception_ptr e) {
        EXPECT_EQ(sender, &Application);
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            taken.push_back(error.what());
        }
    };
    int ticks = 0;
    StartTimer(10, [&](TComponent*) {
        ++ticks;
        throw EInvalidOperation("from a tick");
    });
    TThread::Queue([] { throw EConvertError("from a queued call"); });
    Backend.Advance(10);
    Application.ProcessMessages();
    Backend.Advance(10);
    Application.ProcessMessages();
    EXPECT_EQ(taken, (std::vector<std::string>{"from a queued call", "from a tick", "from a tick"}));
    EXPECT_EQ(ticks, 2) << "the loop goes on after the program's handler";
    EXPECT_TRUE(Backend.MessageBoxes().empty());
}

TEST_F(MessageLoopTest, TheErrorBoxShowsWhatOnExceptionCouldNotTake) {
    StartTimer(10, [](TComponent*) { throw EInvalidOperation("from a tick"); });
    // A handler that fails itself: its own exception is shown.
    Application.OnException = [](TComponent*, std::exception_ptr) { throw EInvalidOperation("the log is full"); };
    Backend.Advance(10);
    Application.ProcessMessages();
    EXPECT_EQ(Backend.MessageBoxes(), std::vector<std::string>{"the log is full"});

    // Unset again: the error box is back.
    Application.OnException = nullptr;
    Backend.Advance(10);
    Application.ProcessMessages();
    EXPECT_EQ(Backend.MessageBoxes(), (std::vector<std::string>{"the log is full", "from a tick"}));
}

using QuitTest = testing::HeadlessTest;

TEST_F(QuitTest, QuitEndsTheLoopWithAnExitCodeWhenItCarriesAMessage) {
    struct Case {
        std::string message;
        int exitCode;
    };
    for (const Case& c : {Case{"", 0}, Case{"display connection lost", 1}}) {
        TTestHooks::ResetApplication();
        Application.SetBackend(&Backend);
        TBackendEvent quit;
        quit.Kind = TBackendEvent::TKind::Quit;
        quit.Message = c.message;
        Backend.Post(quit);
        ::testing::internal::CaptureStderr();
        Application.ProcessMessages();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Application.Terminated());
        EXPECT_EQ(Application.ExitCode(), c.exitCode);
        EXPECT_EQ(err, c.message.empty() ? "" : c.message + "\n");
    }
}

TEST_F(MessageLoopTest, RunShowsTheMainFormLoopsUntilItClosesThenFreesTheForms) {
    TWinControl* form = nullptr;
    Application.CreateForm(form);
    TWinControl* second = nullptr;
    Application.CreateForm(second);
    ASSERT_EQ(Application.MainForm(), form);

    form->Show();  // early, to know the window to send Close to
    const TWindowId handle = form->Handle();
    TBackendEvent close;
    close.Kind = TBackendEvent::TKind::Close;
    close.Window = handle;
    Backend.Post(close);

    Application.Run();
    EXPECT_TRUE(Application.Terminated());
    EXPECT_EQ(Application.ExitCode(), 0);
    EXPECT_EQ(Application.MainForm(), nullptr);
    EXPECT_TRUE(Application.Components().empty());
    EXPECT_EQ(Backend.Window(handle), nullptr) << "freeing the form destroys its window";
}

// Starts a chain of queued calls from its first paint, which comes once
// Run has shown its form: the chain closes the form three loop rounds on.
class TClosesInThreeRounds : public TGraphicControl {
public:
    TClosesInThreeRounds(TComponent* AOwner, int* rounds) : TGraphicControl(AOwner), FRounds(rounds) {}

protected:
    void Paint() override {
        if (*FRounds == 0) Step();
    }

private:
    void Step() {
        if (++*FRounds == 3) {
            static_cast<TWinControl*>(Parent())->Close();
            return;
        }
        Application.QueueCall([this] { Step(); });
    }
    int* FRounds;
};

// A second Run loops until its own form closes; it does not return at once
// on the first Run's Terminate.
TEST_F(MessageLoopTest, RunRunsAgainUntilItsOwnFormCloses) {
    for (int run = 1; run <= 2; ++run) {
        TWinControl* form = nullptr;
        Application.CreateForm(form);
        form->SetClientSize(50, 50);
        int rounds = 0;
        auto* closer = TComponent::Create<TClosesInThreeRounds>(form, &rounds);
        closer->SetBounds(0, 0, 10, 10);
        closer->SetParent(form);
        Application.Run();
        EXPECT_EQ(rounds, 3) << "run " << run;
        EXPECT_TRUE(Application.Terminated());
        EXPECT_EQ(Application.MainForm(), nullptr);
    }
}

// Once the session has ended (the display went away) no window can show:
// another Run says so instead of spinning on a dead backend.
TEST_F(MessageLoopTest, RunAfterTheSessionEndedSaysItCannot) {
    TWinControl* form = nullptr;
    Application.CreateForm(form);
    TBackendEvent quit;
    quit.Kind = TBackendEvent::TKind::Quit;
    Backend.Post(quit);
    Application.Run();
    Application.CreateForm(form);
    try {
        Application.Run();
        ADD_FAILURE() << "Run after the session's end returned";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Application.Run cannot run again: the windowing session has ended");
    }
}

TEST_F(QuitTest, RunWithoutABackendIsAnErrorThatChangesNothing) {
    // Without a backend no window could show and no input could end the
    // loop: Run says so instead of returning at once or running for ever.
    Application.SetBackend(nullptr);
    TWinControl* form = nullptr;
    Application.CreateForm(form);
    try {
        Application.Run();
        ADD_FAILURE() << "Run without a backend returned";
    } catch (const EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "Application.Run needs a backend: call Application.SetBackend first");
    }
    EXPECT_EQ(Application.MainForm(), form);
    EXPECT_FALSE(form->Showing());
    EXPECT_EQ(Application.Components().size(), 1u);
}

TEST_F(MessageLoopTest, ShowCreatesTheBackendWindow) {
    TWinControl* form = TComponent::Create<TWinControl>(&Root);
    form->SetCaption("GleamGauge v1.5");
    form->SetClientSize(291, 66);
    EXPECT_EQ(form->Handle(), 0u);
    form->Show();
    const THeadlessBackend::TWindowState* state = Backend.Window(form->Handle());
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->Visible);
    EXPECT_EQ(state->Options.Caption, "GleamGauge v1.5");
    EXPECT_EQ(state->Options.ClientWidth, 291);
    EXPECT_EQ(state->Options.ClientHeight, 66);
    EXPECT_TRUE(state->Options.Resizable);
    EXPECT_TRUE(form->HasPendingPaint());

    form->SetCaption("Renamed");
    EXPECT_EQ(state->Options.Caption, "Renamed");
    // Closing a window that is not the main form only hides it.
    TBackendEvent close;
    close.Kind = TBackendEvent::TKind::Close;
    close.Window = form->Handle();
    Backend.Post(close);
    Application.ProcessMessages();
    EXPECT_FALSE(state->Visible);
    EXPECT_FALSE(Application.Terminated());
}

TEST_F(MessageLoopTest, HandleMessageRunsARoundForADueTimer) {
    int ticks = 0;
    StartTimer(30, [&](TComponent*) { ++ticks; });
    Backend.Advance(30);
    Application.HandleMessage(0);
    EXPECT_EQ(ticks, 1);
}

//-----------------------------------------------------------------------------
// Presents are merged per frame
//-----------------------------------------------------------------------------

// The same window with a 16 ms frame, its last present long ago.
class MergedPresentTest : public MessageLoopTest {
protected:
    void SetUp() override {
        MessageLoopTest::SetUp();
        Backend.SetFrameInterval(16);
        Backend.Advance(100);
        PresentsBefore = Screen().Presents;
    }
    // The control drawn now in a new colour, as an immediate repaint does.
    void RepaintIn(TColor color) {
        Control->Fill = color;
        Control->Repaint();
    }
    // The control's colour on the screen (the window is its own backdrop elsewhere).
    testing::Rgb ControlOnScreen() { return testing::PixelAt(Screen().Screen, 3, 3); }

    int PresentsBefore = 0;
};

TEST_F(MergedPresentTest, ABurstOfRepaintsShowsTheFirstAtOnceAndTheLastOneFrameLater) {
    RepaintIn(clLime);
    EXPECT_EQ(Screen().Presents, PresentsBefore + 1) << "a change after a quiet frame is presented at once";
    EXPECT_EQ(ControlOnScreen(), (testing::Rgb{0, 255, 0}));
    for (int i = 0; i < 100; ++i) RepaintIn(i % 2 ? clBlue : clLime);
    EXPECT_EQ(Screen().Presents, PresentsBefore + 1) << "changes within the frame wait";
    EXPECT_EQ(Window->UnpresentedArea(), (TRect{2, 2, 6, 6}));
    EXPECT_EQ(Application.NextPresentDueIn(), 16);

    Application.ProcessMessages();
    Backend.Advance(15);
    Application.ProcessMessages();
    EXPECT_EQ(Screen().Presents, PresentsBefore + 1) << "the loop does not present before the frame is over";
    EXPECT_EQ(Application.NextPresentDueIn(), 1);

    Backend.Advance(1);
    Application.ProcessMessages();
    EXPECT_EQ(Screen().Presents, PresentsBefore + 2);
    EXPECT_EQ(Screen().PresentedAreas.back(), (TRect{2, 2, 6, 6}));
    EXPECT_EQ(ControlOnScreen(), (testing::Rgb{0, 0, 255})) << "the last picture reaches the screen";
    EXPECT_EQ(Application.NextPresentDueIn(), -1);
}

TEST_F(MergedPresentTest, ATightLoopThatNeverReturnsToTheLoopPresentsOncePerFrame) {
    // 100 repaints 5 ms apart: presents at 0, 20, 40, ... 480 ms, the first
    // change at least a frame after the one before.
    const int64_t start = Backend.NowMs();
    for (int i = 0; i < 100; ++i) {
        RepaintIn(i % 2 ? clBlue : clLime);
        Backend.Advance(5);
    }
    const std::vector<int64_t> times(Screen().PresentTimes.end() - (Screen().Presents - PresentsBefore),
                                     Screen().PresentTimes.end());
    ASSERT_EQ(times.size(), 25u);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], start + 20 * int64_t(i));
}

TEST_F(MergedPresentTest, TheLoopsOwnPaintIsMergedWithTheImmediateOnes) {
    RepaintIn(clLime);
    Window->InvalidateRect({10, 1, 12, 3}, /*erase=*/true);
    Application.ProcessMessages();
    EXPECT_EQ(Screen().Presents, PresentsBefore + 1);
    Backend.Advance(16);
    RepaintIn(clBlue);
    EXPECT_EQ(Screen().Presents, PresentsBefore + 2);
    EXPECT_EQ(Screen().PresentedAreas.back(), (TRect{2, 1, 12, 6})) << "both areas in one present";
}

TEST_F(MergedPresentTest, WhatInputDrewReachesTheScreenBeforeALateTimerDrawsOverIt) {
    RepaintIn(clLime);  // presented at once
    RepaintIn(clBlue);  // waits for the end of the frame
    StartTimer(30, [this](TComponent*) { RepaintIn(clRed); });
    // A late round: the waiting present and the tick are both due.
    Backend.Advance(40);
    Application.ProcessMessages();
    EXPECT_EQ(ControlOnScreen(), (testing::Rgb{0, 0, 255})) << "presented before the tick drew over it";
    EXPECT_EQ(Screen().Presents, PresentsBefore + 2);
    Backend.Advance(16);
    Application.ProcessMessages();
    EXPECT_EQ(ControlOnScreen(), (testing::Rgb{255, 0, 0}));
    EXPECT_EQ(Screen().Presents, PresentsBefore + 3);
}

TEST_F(MergedPresentTest, AHiddenWindowKeepsNothingToPresent) {
    RepaintIn(clLime);
    RepaintIn(clBlue);
    Window->Hide();
    EXPECT_EQ(Window->UnpresentedArea(), TRect{});
    Backend.Advance(16);
    Application.ProcessMessages();
    EXPECT_EQ(Screen().Presents, PresentsBefore + 1);
}

}  // namespace
}  // namespace gleam

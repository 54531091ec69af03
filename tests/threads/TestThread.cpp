// The thread queue: calls from worker threads run on the GUI thread. This
// binary is also built under ThreadSanitizer (scripts/test-threads.sh).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/gauge/GaugeRenderer.h>
#include <gleamgauge/platform/controls/CheckBox.h>
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/Thread.h>
#include <gleamgauge/platform/core/Timer.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {
namespace {

using testing::TFillControl;

// Fixture for tests that play the GUI thread themselves: the test body runs the message loop round
// by round, while the threads in Workers post calls to it.
class ThreadQueueTest : public testing::HeadlessTest {
protected:
    // Copies the window's pixels through Row(y), three bytes a pixel, so neither row padding nor
    // the rows' order in memory enters a comparison. A 120 x 40 window gives 40 rows of 360 bytes,
    // 14400 in all.
    static std::vector<uint8_t> SurfaceBytes(TWinControl& window) {
        std::vector<uint8_t> bytes;
        TBitmap& surface = window.Surface();
        for (int32_t y = 0; y < surface.Height(); ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(surface.Row(y));
            bytes.insert(bytes.end(), row, row + size_t(surface.Width()) * 3);
        }
        return bytes;
    }

    // Workers are joined before the components go, so no thread still runs while its targets are
    // destroyed. The test body's locals are already gone here: a test must see its workers finish
    // with them before it returns.
    void TearDown() override {
        for (std::thread& t : Workers) t.join();
        Root.DestroyComponents();
        HeadlessTest::TearDown();
    }
    // Runs the loop's rounds until `done` holds; the headless backend never
    // waits, so a round ends at once.
    template <class F>
    void LoopUntil(F done) {
        // The condition is tested on the GUI thread between rounds, so it may read plain variables
        // that queued calls write. There is no time limit: a condition that never comes true hangs
        // the test.
        while (!done()) {
            Application.HandleMessage(0);
            std::this_thread::yield();
        }
    }

    // Owns the components a test creates under it; TearDown destroys them while the base fixture
    // is still set up.
    TComponent Root{nullptr};
    // A test that joins a thread itself must also remove it from here, because TearDown joins
    // whatever is left and joining a thread twice throws.
    std::vector<std::thread> Workers;
};

TEST_F(ThreadQueueTest, QueuedCallsRunOnTheGuiThreadInTheirOrderAndWakeTheLoop) {
    constexpr int calls = 2000;
    std::vector<int> seen;  // touched on the GUI thread only
    bool otherThread = false;
    Workers.emplace_back([&] {
        for (int i = 0; i < calls; ++i)
            TThread::Queue([&seen, &otherThread, i] {
                // Accumulates over the calls, so a single one run on the wrong thread is enough to
                // fail the test.
                otherThread = otherThread || !TThread::IsGuiThread();
                seen.push_back(i);
            });
    });
    LoopUntil([&] { return seen.size() == size_t(calls); });
    for (int i = 0; i < calls; ++i) ASSERT_EQ(seen[size_t(i)], i);
    EXPECT_FALSE(otherThread);
    // The number of wakes depends on timing: 1 if the loop finds the whole batch at once, up to
    // 2000 if it empties the queue between posts.
    EXPECT_GE(Backend.Wakes(), 1);
    EXPECT_LE(Backend.Wakes(), calls) << "one wake per batch at most";
}

TEST_F(ThreadQueueTest, SynchronizeReturnsAfterTheCallRanAndThrowsItsExceptionInTheCaller) {
    // Deliberately not atomic: the worker's read is free of a race only if Synchronize itself
    // orders the GUI thread's write before its return.
    int value = 0;  // written on the GUI thread, read by the worker after Synchronize
    std::atomic<bool> finished{false};
    std::string caught;
    int valueSeen = -1;
    Workers.emplace_back([&] {
        TThread::Synchronize([&] { value = 42; });
        valueSeen = value;
        try {
            // Thrown on the GUI thread but caught on the worker with its own type, so the
            // exception has to cross threads unchanged.
            TThread::Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& e) {
            caught = e.Message();
        }
        // Set last, so that the loop keeps running until both synchronised calls have been served;
        // stopping earlier would leave the worker blocked.
        finished = true;
    });
    LoopUntil([&] { return finished.load(); });
    Workers.back().join();
    // Taken out because it is joined already; TearDown would otherwise join it again.
    Workers.pop_back();
    EXPECT_EQ(valueSeen, 42);
    EXPECT_EQ(caught, "bad value");
    EXPECT_TRUE(Backend.MessageBoxes().empty()) << "the caller handles a synchronised call's exception";
}

TEST_F(ThreadQueueTest, AQueuedCallsExceptionIsShownInTheErrorBoxAndTheLoopGoesOn) {
    std::atomic<bool> queued{false};
    bool after = false;
    Workers.emplace_back([&] {
        TThread::Queue([] { throw EInvalidOperation("no such thing"); });
        // Proves that the queue survives: this call stands behind the throwing one and runs only
        // if the exception ended neither the loop nor the calls after it.
        TThread::Queue([&after] { after = true; });
        queued = true;
    });
    LoopUntil([&] { return queued.load() && after; });
    EXPECT_EQ(Backend.MessageBoxes(), (std::vector<std::string>{"no such thing"}));
}

TEST_F(ThreadQueueTest, OnTheGuiThreadSynchronizeRunsAtOnceAndQueueWaitsForTheLoop) {
    std::vector<std::string> log;
    TThread::Queue([&] { log.push_back("queued"); });
    // Overtakes the call queued before it. Waiting its turn would block the very thread that has
    // to run the queue.
    TThread::Synchronize([&] { log.push_back("synchronized"); });
    EXPECT_EQ(log, (std::vector<std::string>{"synchronized"}));
    Application.ProcessMessages();
    EXPECT_EQ(log, (std::vector<std::string>{"synchronized", "queued"}));
}

TEST_F(ThreadQueueTest, OneRoundRunsInputThenQueuedCallsThenTimersThenPaints) {
    auto* window = TComponent::Create<TWinControl>(&Root);
    window->SetClientSize(10, 10);
    auto* control = TComponent::Create<TFillControl>(window, &Log, clRed);
    control->SetName("c");
    control->SetBounds(0, 0, 4, 4);
    control->SetParent(window);
    window->Show();
    // Gets the window's first paint out of the way, so that the log below holds one round's work
    // and nothing from showing the window.
    Application.ProcessMessages();
    Log.clear();

    auto* timer = TComponent::Create<TTimer>(&Root);
    timer->SetInterval(10);
    timer->SetOnTimer([&](TComponent*) { Log.push_back("tick"); });
    // Posted before the click, yet expected after it in the log: the order comes from the round's
    // phases, not from the time of posting.
    TThread::Queue([&] {
        Log.push_back("queued");
        // Asks for a paint in the middle of the round. It is expected in this same round, but
        // after the timer's tick.
        control->Invalidate();
    });
    Backend.Click(window->Handle(), 1, 1);
    // Exactly the timer's interval, so one tick is due when the round starts.
    Backend.Advance(10);
    Application.ProcessMessages();
    EXPECT_EQ(Log, (std::vector<std::string>{"c.enter", "c.down 1,1", "c.up 1,1", "queued", "tick", "c.paint"}));
}

TEST_F(ThreadQueueTest, CallsQueuedByAQueuedCallWaitForTheNextRound) {
    int rounds = 0;
    // Captures itself by reference, so it must outlive its queued calls. The third run makes
    // `rounds` 3 and queues nothing more, which leaves no call behind when the test ends.
    std::function<void()> again = [&] {
        if (++rounds < 3) TThread::Queue(again);
    };
    TThread::Queue(again);
    Application.ProcessMessages();
    // If a round also ran calls added while it was running, this would already be 3, and a call
    // that always queued itself again would starve timers and paints.
    EXPECT_EQ(rounds, 1);
    Application.ProcessMessages();
    Application.ProcessMessages();
    EXPECT_EQ(rounds, 3);
}

TEST_F(ThreadQueueTest, WithoutABackendAWaitWithoutLimitEndsWithAQueuedCall) {
    Application.SetBackend(nullptr);
    bool ran = false;
    Workers.emplace_back([&ran] {
        // Gives the GUI thread time to be waiting already when the call arrives, which is the case
        // under test.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        TThread::Queue([&ran] { ran = true; });
    });
    // No timer runs and nothing can arrive: only the worker's call ends the wait.
    Application.HandleMessage();
    EXPECT_TRUE(ran);
}

TEST_F(ThreadQueueTest, WhenTheLoopEndsWaitingAndLaterCallsAreLetGoWithoutRunning) {
    TForm* form = nullptr;
    Application.CreateForm(form);

    // Steps the two threads through the end of the loop: 1 means its last queued call is running,
    // 2 means that Run has returned.
    std::atomic<int> stage{0};
    std::string waitingCaught;
    bool lateRan = false;
    bool queuedLate = true;
    bool queuedLatestLate = true;
    std::string lateCaught;
    Workers.emplace_back([&] {
        // Queued while the loop's last round runs: it is never run.
        while (stage.load() != 1) std::this_thread::yield();
        try {
            // Blocks the worker behind the call that ends the loop. It gets out only because the
            // ending loop releases it with an exception.
            TThread::Synchronize([&] { lateRan = true; });
        } catch (const EInvalidOperation& e) {
            waitingCaught = e.Message();
        }
        while (stage.load() != 2) std::this_thread::yield();
        // After the end, the two calls that do not wait report the refusal by returning false,
        // while Synchronize below throws.
        queuedLate = TThread::Queue([&] { lateRan = true; });
        queuedLatestLate = TThread::QueueLatest(&stage, [&] { lateRan = true; });
        try {
            TThread::Synchronize([&] { lateRan = true; });
        } catch (const EInvalidOperation& e) {
            lateCaught = e.Message();
        }
    });
    // The last queued call ends the loop, once the worker's call waits
    // behind it (queuing it woke the loop for the next round).
    TThread::Queue([&] {
        // Read before the stage changes. Read afterwards, the count could already include the
        // worker's wake, and the wait for a further one would never end.
        const int wakes = Backend.Wakes();
        stage = 1;
        while (Backend.Wakes() == wakes) std::this_thread::yield();
        // Reached only once the worker's call is in the queue, so the loop ends with a call still
        // waiting.
        Application.Terminate();
    });
    Application.Run();
    stage = 2;
    // The results below are plain variables written by the worker; joining it first makes them
    // readable here.
    Workers.back().join();
    Workers.pop_back();
    EXPECT_EQ(waitingCaught, "The message loop has ended");
    EXPECT_EQ(lateCaught, "The message loop has ended");
    EXPECT_FALSE(queuedLate);
    EXPECT_FALSE(queuedLatestLate);
    EXPECT_FALSE(lateRan);
}

// A backend that cannot make a window, so that Run fails at its start.
class TNoWindowBackend : public THeadlessBackend {
public:
    TWindowId CreateNativeWindow(const TWindowOptions&) override { throw EOutOfResources("no window today"); }
};

TEST_F(ThreadQueueTest, ALoopThatEndsByAnExceptionAlsoLetsWaitingThreadsGo) {
    // A local that the application points to, so the test has to put the fixture's backend back
    // before it returns.
    TNoWindowBackend failing;
    Application.SetBackend(&failing);
    TForm* form = nullptr;
    Application.CreateForm(form);
    std::string caught;
    Workers.emplace_back([&caught] {
        try {
            TThread::Synchronize([] {});
        } catch (const EInvalidOperation& e) {
            caught = e.Message();
        }
    });
    // The worker's call waits before Run starts.
    while (failing.Wakes() == 0) std::this_thread::yield();
    // Run must let the exception through to its caller and still release the worker on the way
    // out; otherwise the join below would block for good.
    EXPECT_THROW(Application.Run(), EOutOfResources);
    Workers.back().join();
    Workers.pop_back();
    EXPECT_EQ(caught, "The message loop has ended");
    // Removes the form while the backend it was made under is still in force; only then is the
    // backend exchanged.
    Application.DestroyComponents();
    Application.SetBackend(&Backend);
}

TEST_F(ThreadQueueTest, WorkersDriveAGaugeOnAWindowThroughTheQueue) {
    auto* window = TComponent::Create<TWinControl>(&Root);
    window->SetClientSize(120, 20);
    auto* gauge = TComponent::Create<TGleamGauge>(window);
    gauge->SetParent(window);
    gauge->SetBounds(0, 0, 120, 17);
    // Far above the 6000 steps the workers add, so the upper limit cannot hide a call that ran
    // twice.
    gauge->SetMax(1000000);
    gauge->SetShowPosText(true);
    gauge->SetPercentage(true);
    window->Show();

    constexpr int workers = 4;
    constexpr int steps = 500;
    std::atomic<int> finished{0};
    for (int w = 0; w < workers; ++w)
        Workers.emplace_back([&] {
            for (int i = 0; i < steps; ++i) TThread::Queue([gauge] { gauge->AddPosition(1); });
            // Stands behind this worker's 500 queued calls, so its return means that they have run
            // too. Four finished workers therefore mean that no step is outstanding.
            TThread::Synchronize([gauge] { gauge->AddPosition(1000); });
            ++finished;
        });
    LoopUntil([&] { return finished.load() == workers; });
    Application.ProcessMessages();
    // 4 * (500 + 1000) = 6000. A lost call, or two additions that overlapped, would give a
    // different sum.
    EXPECT_EQ(gauge->Position(), workers * (steps + 1000));
}

//-----------------------------------------------------------------------------
// Latest wins
//-----------------------------------------------------------------------------

TEST_F(ThreadQueueTest, QueueLatestKeepsOneWaitingCallPerKeyInThePlaceOfTheFirst) {
    std::vector<std::string> ran;
    int keyA = 0, keyB = 0;  // any address is a key
    TThread::Queue([&] { ran.push_back("plain 1"); });
    TThread::QueueLatest(&keyA, [&] { ran.push_back("a 1"); });
    TThread::QueueLatest(&keyB, [&] { ran.push_back("b 1"); });
    TThread::Queue([&] { ran.push_back("plain 2"); });
    // Replaces "a 1" where it stands, so "a 2" runs before "b 1" although it was posted after
    // "plain 2".
    TThread::QueueLatest(&keyA, [&] { ran.push_back("a 2"); });
    // A null key matches nothing, not even another null, so both of these calls stay in the queue.
    TThread::QueueLatest(nullptr, [&] { ran.push_back("no key 1"); });
    TThread::QueueLatest(nullptr, [&] { ran.push_back("no key 2"); });
    // Seven posts but six waiting calls, since the second one for keyA took over the first one's
    // place.
    EXPECT_EQ(Application.QueuedCallCount(), 6u);
    Application.ProcessMessages();
    EXPECT_EQ(ran, (std::vector<std::string>{"plain 1", "a 2", "b 1", "plain 2", "no key 1", "no key 2"}));

    // Once its call has been taken, a key queues afresh.
    ran.clear();
    TThread::QueueLatest(&keyA, [&] { ran.push_back("a 3"); });
    EXPECT_EQ(Application.QueuedCallCount(), 1u);
    Application.ProcessMessages();
    EXPECT_EQ(ran, std::vector<std::string>{"a 3"});
}

TEST_F(ThreadQueueTest, AWorkerPostingProgressFasterThanTheLoopKeepsOneCallWaiting) {
    auto* window = TComponent::Create<TWinControl>(&Root);
    window->SetClientSize(120, 20);
    auto* gauge = TComponent::Create<TGleamGauge>(window);
    gauge->SetParent(window);
    gauge->SetBounds(0, 0, 120, 17);
    constexpr int posts = 100000;
    gauge->SetMax(posts);
    window->Show();

    std::atomic<bool> finished{false};
    // Written by the one worker alone, so comparing and then storing needs no atomic maximum.
    std::atomic<size_t> mostWaiting{0};
    int runs = 0;  // GUI thread only
    Workers.emplace_back([&] {
        for (int i = 1; i <= posts; ++i) {
            // The gauge's address is the key, so a newer position replaces the one still waiting.
            TThread::QueueLatest(gauge, [gauge, &runs, i] {
                ++runs;
                gauge->SetPosition(i);
            });
            // Sampled right after the post: 1 while the call waits, 0 if the loop has already
            // taken it. A 2 would mean that old positions pile up.
            const size_t waiting = Application.QueuedCallCount();
            if (waiting > mostWaiting) mostWaiting = waiting;
        }
        finished = true;
    });
    LoopUntil([&] { return finished.load(); });
    // The worker may finish with its last post still waiting, so one more round is needed before
    // the position is checked.
    Application.ProcessMessages();
    EXPECT_EQ(gauge->Position(), posts) << "the last post is never dropped";
    EXPECT_EQ(mostWaiting.load(), 1u);
    // Replaced posts do not run, so how many do depends on timing; they cannot outnumber the
    // posts.
    EXPECT_LE(runs, posts);
    EXPECT_EQ(Application.QueuedCallCount(), 0u);
}

//-----------------------------------------------------------------------------
// The thread rule
//-----------------------------------------------------------------------------

// What a worker caught when it ran `call`: the exception's message, or
// "no exception".
std::string CaughtOnAWorker(const std::function<void()>& call) {
    std::string caught = "no exception";
    std::thread worker([&] {
        try {
            call();
        } catch (const EInvalidOperation& e) {
            caught = e.Message();
        }
    });
    worker.join();
    return caught;
}

TEST_F(ThreadQueueTest, ControlsOnAWindowRefuseOtherThreadsBeforeChangingAnything) {
    auto* window = TComponent::Create<TWinControl>(&Root);
    window->SetName("Window");
    window->SetCaption("Progress");
    window->SetClientSize(120, 40);
    auto* gauge = TComponent::Create<TGleamGauge>(window);
    gauge->SetName("Gauge");
    gauge->SetParent(window);
    gauge->SetBounds(0, 0, 120, 17);
    gauge->SetMax(50);
    gauge->SetPosition(25);
    auto* box = TComponent::Create<TCheckBox>(window);
    box->SetName("Box");
    box->SetParent(window);
    box->SetBounds(0, 20, 100, 17);
    window->Show();
    Application.ProcessMessages();
    // The state to compare with is taken after a full round, when no paint is left over from the
    // setup.
    const std::vector<uint8_t> pixels = SurfaceBytes(*window);
    const int presents = Backend.Window(window->Handle())->Presents;

    // Call is the name expected in the message, not always the method that Run uses: Repaint is
    // reported as PaintControl, and SetClientSize as SetBounds.
    struct TCase {
        std::string Call;
        std::string Control;
        std::function<void()> Run;
    };
    // A target that has nothing to do with the window: drawing into it is refused as well, because
    // the rule goes by the gauge's window and not by the canvas.
    TBitmap elsewhere;
    elsewhere.SetSize(120, 17);
    const std::vector<TCase> cases = {
        {"SetPosition", "Gauge", [&] { gauge->SetPosition(40); }},
        {"SetPosition", "Gauge", [&] { gauge->SetPosition(25); }},  // unchanged: refused all the same
        {"AddPosition", "Gauge", [&] { gauge->AddPosition(1); }},
        {"SetMax", "Gauge", [&] { gauge->SetMax(10); }},
        {"SetMarquee", "Gauge", [&] { gauge->SetMarquee(true); }},
        {"SetShowPosText", "Gauge", [&] { gauge->SetShowPosText(true); }},
        {"SetAltMode", "Gauge", [&] { gauge->SetAltMode(true); }},
        {"SetColor", "Gauge", [&] { gauge->SetColor(clRed); }},
        {"SetBounds", "Gauge", [&] { gauge->SetBounds(1, 1, 50, 10); }},
        {"SetVisible", "Gauge", [&] { gauge->SetVisible(false); }},
        {"a change of its Font", "Gauge", [&] { gauge->Font().SetHeight(-20); }},
        {"Invalidate", "Gauge", [&] { gauge->Invalidate(); }},
        {"PaintControl", "Gauge", [&] { gauge->Repaint(); }},
        {"Draw", "Gauge", [&] { gauge->Draw(elsewhere.Canvas(), 0, 0, 0, 0); }},
        {"SetParent", "Gauge", [&] { gauge->SetParent(nullptr); }},
        {"SetChecked", "Box", [&] { box->SetChecked(true); }},
        {"SetCaption", "Window", [&] { window->SetCaption("Done"); }},
        {"SetBounds", "Window", [&] { window->SetClientSize(200, 50); }},
    };
    for (const TCase& c : cases) {
        const std::string caught = CaughtOnAWorker(c.Run);
        // rfind from position 0 tests for a prefix, such as "SetPosition of 'Gauge' called outside
        // the GUI thread"; whatever the message says after that is left open.
        EXPECT_EQ(caught.rfind(c.Call + " of '" + c.Control + "' called outside the GUI thread", 0), 0u)
            << c.Call << ": " << caught;
    }

    // Nothing changed: the values, the pixels, what waits to be painted or presented.
    EXPECT_EQ(std::tuple(gauge->Position(), gauge->Max(), gauge->Marquee(), gauge->ShowPosText(), gauge->AltMode()),
              std::tuple(25, 50, false, false, false));
    EXPECT_EQ(gauge->Color(), clLime);
    EXPECT_EQ(gauge->BoundsRect(), (TRect{0, 0, 120, 17}));
    EXPECT_TRUE(gauge->Visible());
    EXPECT_EQ(gauge->Font().Height(), window->Font().Height());
    EXPECT_EQ(gauge->Parent(), window);
    EXPECT_FALSE(gauge->MarqueeTimer().Enabled());
    EXPECT_FALSE(box->Checked());
    EXPECT_EQ(window->Caption(), "Progress");
    EXPECT_EQ(window->ClientWidth(), 120);
    // A setter that invalidated before it checked the thread would leave an area here, even with
    // the values unchanged.
    EXPECT_TRUE(window->PendingPaintArea().IsEmpty());
    EXPECT_EQ(SurfaceBytes(*window), pixels);
    EXPECT_EQ(Backend.Window(window->Handle())->Presents, presents);

    // A control made on a worker cannot join a window there either.
    TGleamGauge* stray = nullptr;
    const std::string caught = CaughtOnAWorker([&] {
        // Creating and naming a control that has no window is allowed on a worker. The refusal
        // comes when it tries to join the window.
        stray = new TGleamGauge(nullptr);
        stray->SetName("Stray");
        stray->SetParent(window);
    });
    EXPECT_EQ(caught.rfind("SetParent of 'Stray' called outside the GUI thread", 0), 0u) << caught;
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(stray->Parent(), nullptr);
    // Still just the gauge and the box: the refused control was not left half added to the
    // window's list.
    EXPECT_EQ(window->Controls().size(), 2u);
    // It has neither owner nor parent, so nothing else frees it.
    delete stray;
}

// Thumbnails: a worker pool renders offscreen gauges, each worker its own,
// text and marquee included; every image equals the GUI thread's.
TEST_F(ThreadQueueTest, OffscreenGaugesRenderOnAWorkerPoolAsOnTheGuiThread) {
    constexpr int kinds = 24;
    // Derives every setting from `kind`, so an image can be reproduced on another thread. Kind 15
    // is a lime gauge 105 wide with position text, no percentage, and a marquee advanced by 45, in
    // a buffer of 105 * 17 * 4 = 7140 bytes.
    auto render = [](int kind) {
        TGleamGauge gauge(nullptr);
        gauge.SetBounds(0, 0, 90 + kind, 17);
        gauge.SetMax(kinds);
        gauge.SetPosition(kind);
        gauge.SetColor(kind % 2 ? clLime : clSkyBlue);
        gauge.SetShowPosText(kind % 3 == 0);
        gauge.SetPercentage(kind % 4 == 0);
        if (kind % 5 == 0) {
            gauge.SetMarquee(true);  // stored; only the GUI thread's loop runs timers
            gauge.AdvanceMarquee(kind * 3);
        }
        std::vector<uint8_t> pixels(size_t(gauge.Width()) * 17 * 4);
        RenderGauge(gauge, {pixels.data(), gauge.Width(), 17, gauge.Width() * 4, TPixelLayout::BGRA32}, 0, 0);
        return pixels;
    };
    std::vector<std::vector<uint8_t>> expected;
    // Rendered before a worker starts, so the reference images come from undisturbed rendering on
    // the GUI thread.
    for (int kind = 0; kind < kinds; ++kind) expected.push_back(render(kind));
    const size_t timers = Application.ActiveTimerCount();

    constexpr int workers = 4;
    // Sized in advance: each worker appends to its own element and the outer vector never grows,
    // so no lock is needed.
    std::vector<std::vector<std::vector<uint8_t>>> images(workers);
    for (int w = 0; w < workers; ++w)
        Workers.emplace_back([&, w] {
            // Each worker makes 3 * 24 = 72 images and starts at its own number, so the workers
            // tend to render different kinds at the same moment.
            for (int round = 0; round < 3; ++round)
                for (int kind = 0; kind < kinds; ++kind) images[size_t(w)].push_back(render((kind + w) % kinds));
        });
    // Joined without running the loop, which works because rendering offscreen does not wait for
    // the GUI thread.
    for (std::thread& t : Workers) t.join();
    Workers.clear();
    // Image i of worker w shows kind (i + w) % 24; for worker 3, image 22 that is 25 % 24 = 1.
    for (int w = 0; w < workers; ++w)
        for (size_t i = 0; i < images[size_t(w)].size(); ++i)
            ASSERT_EQ(images[size_t(w)][i], expected[(i + size_t(w)) % kinds]) << "worker " << w << ", image " << i;
    EXPECT_EQ(Application.ActiveTimerCount(), timers) << "a worker's marquee registers no timer with the loop";
}

}  // namespace
}  // namespace gleam

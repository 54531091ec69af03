// The thread queue: calls from worker threads run on the GUI thread. This
// binary is also built under ThreadSanitizer (scripts/test-threads.sh).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/gauge/GleamGauge.h>
#include <gleamgauge/platform/controls/Form.h>
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/core/Thread.h>
#include <gleamgauge/platform/core/Timer.h>
#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {
namespace {

using testing::TFillControl;

class ThreadQueueTest : public testing::HeadlessTest {
protected:
    void TearDown() override {
        for (std::thread& t : Workers) t.join();
        Root.DestroyComponents();
        HeadlessTest::TearDown();
    }
    // Runs the loop's rounds until `done` holds; the headless backend never
    // waits, so a round ends at once.
    template <class F>
    void LoopUntil(F done) {
        while (!done()) {
            Application.HandleMessage(0);
            std::this_thread::yield();
        }
    }

    TComponent Root{nullptr};
    std::vector<std::thread> Workers;
};

TEST_F(ThreadQueueTest, QueuedCallsRunOnTheGuiThreadInTheirOrderAndWakeTheLoop) {
    constexpr int calls = 2000;
    std::vector<int> seen;  // touched on the GUI thread only
    bool otherThread = false;
    Workers.emplace_back([&] {
        for (int i = 0; i < calls; ++i)
            TThread::Queue([&seen, &otherThread, i] {
                otherThread = otherThread || !TThread::IsGuiThread();
                seen.push_back(i);
            });
    });
    LoopUntil([&] { return seen.size() == size_t(calls); });
    for (int i = 0; i < calls; ++i) ASSERT_EQ(seen[size_t(i)], i);
    EXPECT_FALSE(otherThread);
    EXPECT_GE(Backend.Wakes(), 1);
    EXPECT_LE(Backend.Wakes(), calls) << "one wake per batch at most";
}

TEST_F(ThreadQueueTest, SynchronizeReturnsAfterTheCallRanAndThrowsItsExceptionInTheCaller) {
    int value = 0;  // written on the GUI thread, read by the worker after Synchronize
    std::atomic<bool> finished{false};
    std::string caught;
    int valueSeen = -1;
    Workers.emplace_back([&] {
        TThread::Synchronize([&] { value = 42; });
        valueSeen = value;
        try {
            TThread::Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& e) {
            caught = e.Message();
        }
        finished = true;
    });
    LoopUntil([&] { return finished.load(); });
    Workers.back().join();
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
        TThread::Queue([&after] { after = true; });
        queued = true;
    });
    LoopUntil([&] { return queued.load() && after; });
    EXPECT_EQ(Backend.MessageBoxes(), (std::vector<std::string>{"no such thing"}));
}

TEST_F(ThreadQueueTest, OnTheGuiThreadSynchronizeRunsAtOnceAndQueueWaitsForTheLoop) {
    std::vector<std::string> log;
    TThread::Queue([&] { log.push_back("queued"); });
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
    Application.ProcessMessages();
    Log.clear();

    auto* timer = TComponent::Create<TTimer>(&Root);
    timer->SetInterval(10);
    timer->SetOnTimer([&](TComponent*) { Log.push_back("tick"); });
    TThread::Queue([&] {
        Log.push_back("queued");
        control->Invalidate();
    });
    Backend.Click(window->Handle(), 1, 1);
    Backend.Advance(10);
    Application.ProcessMessages();
    EXPECT_EQ(Log, (std::vector<std::string>{"c.enter", "c.down 1,1", "c.up 1,1", "queued", "tick", "c.paint"}));
}

TEST_F(ThreadQueueTest, CallsQueuedByAQueuedCallWaitForTheNextRound) {
    int rounds = 0;
    std::function<void()> again = [&] {
        if (++rounds < 3) TThread::Queue(again);
    };
    TThread::Queue(again);
    Application.ProcessMessages();
    EXPECT_EQ(rounds, 1);
    Application.ProcessMessages();
    Application.ProcessMessages();
    EXPECT_EQ(rounds, 3);
}

TEST_F(ThreadQueueTest, WithoutABackendAWaitWithoutLimitEndsWithAQueuedCall) {
    Application.SetBackend(nullptr);
    bool ran = false;
    Workers.emplace_back([&ran] {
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

    std::atomic<int> stage{0};
    std::string waitingCaught;
    bool lateRan = false;
    bool queuedLate = true;
    std::string lateCaught;
    Workers.emplace_back([&] {
        // Queued while the loop's last round runs: it is never run.
        while (stage.load() != 1) std::this_thread::yield();
        try {
            TThread::Synchronize([&] { lateRan = true; });
        } catch (const EInvalidOperation& e) {
            waitingCaught = e.Message();
        }
        while (stage.load() != 2) std::this_thread::yield();
        queuedLate = TThread::Queue([&] { lateRan = true; });
        try {
            TThread::Synchronize([&] { lateRan = true; });
        } catch (const EInvalidOperation& e) {
            lateCaught = e.Message();
        }
    });
    // The last queued call ends the loop, once the worker's call waits
    // behind it (queuing it woke the loop for the next round).
    TThread::Queue([&] {
        const int wakes = Backend.Wakes();
        stage = 1;
        while (Backend.Wakes() == wakes) std::this_thread::yield();
        Application.Terminate();
    });
    Application.Run();
    stage = 2;
    Workers.back().join();
    Workers.pop_back();
    EXPECT_EQ(waitingCaught, "The message loop has ended");
    EXPECT_EQ(lateCaught, "The message loop has ended");
    EXPECT_FALSE(queuedLate);
    EXPECT_FALSE(lateRan);
}

// A backend that cannot make a window, so that Run fails at its start.
class TNoWindowBackend : public THeadlessBackend {
public:
    TWindowId CreateWindow(const TWindowOptions&) override { throw EOutOfResources("no window today"); }
};

TEST_F(ThreadQueueTest, ALoopThatEndsByAnExceptionAlsoLetsWaitingThreadsGo) {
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
    EXPECT_THROW(Application.Run(), EOutOfResources);
    Workers.back().join();
    Workers.pop_back();
    EXPECT_EQ(caught, "The message loop has ended");
    Application.DestroyComponents();
    Application.SetBackend(&Backend);
}

TEST_F(ThreadQueueTest, WorkersDriveAGaugeOnAWindowThroughTheQueue) {
    auto* window = TComponent::Create<TWinControl>(&Root);
    window->SetClientSize(120, 20);
    auto* gauge = TComponent::Create<TGleamGauge>(window);
    gauge->SetParent(window);
    gauge->SetBounds(0, 0, 120, 17);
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
            TThread::Synchronize([gauge] { gauge->AddPosition(1000); });
            ++finished;
        });
    LoopUntil([&] { return finished.load() == workers; });
    Application.ProcessMessages();
    EXPECT_EQ(gauge->Position(), workers * (steps + 1000));
}

}  // namespace
}  // namespace gleam

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "HeadlessTesting.h"
#include <gleamgauge/platform/core/Application.h>
#include <gleamgauge/platform/graphics/Exceptions.h>
#include <gleamgauge/platform/core/Timer.h>
#include "support/TestHooks.h"

namespace gleam {
namespace {

using TimerTest = testing::HeadlessTest;

// A timer owned by the test's root, logging its name on every tick.
TTimer* LoggingTimer(TComponent* owner, const std::string& name, uint32_t interval, std::vector<std::string>& log) {
    TTimer* timer = TComponent::Create<TTimer>(owner);
    timer->SetName(name);
    timer->SetEnabled(false);
    timer->SetInterval(interval);
    timer->SetOnTimer([&log, name](TComponent*) { log.push_back(name); });
    return timer;
}

TEST_F(TimerTest, TicksKeepTheirPeriodWithoutCatchingUp) {
    TComponent root(nullptr);
    TTimer* timer = LoggingTimer(&root, "t", 30, Log);
    timer->SetEnabled(true);  // registered at 0: due at 30

    // Each step moves the clock to `at` and runs one round.
    struct Step {
        int64_t at;
        size_t ticks;  // total so far
    };
    const Step steps[] = {
        {29, 0},
        {30, 1},   // due at 30
        {59, 1},
        {61, 2},   // due at 60, a late round
        {89, 2},
        {90, 3},   // still due at 90: the late round did not shift the period
        {200, 4},  // 120, 150 and 180 were missed: one tick, not four
        {209, 4},
        {210, 5},  // back on the grid of 30 ms
        {240, 6},
    };
    for (const Step& step : steps) {
        Backend.Advance(step.at - Backend.NowMs());
        Application.ProcessMessages();
        EXPECT_EQ(Log.size(), step.ticks) << "at " << step.at;
    }
}

TEST_F(TimerTest, NoTicksWithoutIntervalHandlerOrEnabled) {
    struct Case {
        const char* what;
        bool enabled;
        uint32_t interval;
        bool handler;
    };
    const Case cases[] = {
        {"interval 0", true, 0, true},
        {"no OnTimer", true, 30, false},
        {"disabled", false, 30, true},
    };
    for (const Case& c : cases) {
        TComponent root(nullptr);
        TTimer* timer = TComponent::Create<TTimer>(&root);
        int ticks = 0;
        timer->SetEnabled(c.enabled);
        timer->SetInterval(c.interval);
        if (c.handler) timer->SetOnTimer([&ticks](TComponent*) { ++ticks; });
        Backend.Advance(1000);
        Application.ProcessMessages();
        EXPECT_EQ(ticks, 0) << c.what;
        EXPECT_FALSE(timer->Active()) << c.what;
        EXPECT_EQ(Application.ActiveTimerCount(), 0u) << c.what;
    }
}

TEST_F(TimerTest, UnavailableTimerThrowsAndKeepsTheNewValue) {
    TComponent root(nullptr);
    TTimer* timer = LoggingTimer(&root, "t", 25, Log);
    TTestHooks::SetTimersAvailable(false);

    try {
        timer->SetEnabled(true);
        FAIL() << "enabling without timers must throw";
    } catch (const EOutOfResources& e) {
        EXPECT_EQ(e.Message(), "Not enough timers available");
    }
    EXPECT_TRUE(timer->Enabled());
    EXPECT_FALSE(timer->Active());

    // A new interval of an enabled timer also asks for a timer.
    EXPECT_THROW(timer->SetInterval(30), EOutOfResources);
    EXPECT_EQ(timer->Interval(), 30u);

    TTestHooks::SetTimersAvailable(true);
    timer->SetInterval(40);
    EXPECT_TRUE(timer->Active());
    Backend.Advance(40);
    Application.ProcessMessages();
    EXPECT_EQ(Log.size(), 1u);
}

TEST_F(TimerTest, LimitCountsTimersAndChangesReuseTheirOwn) {
    TComponent root(nullptr);
    TTimer* first = LoggingTimer(&root, "first", 10, Log);
    TTimer* second = LoggingTimer(&root, "second", 10, Log);
    TTestHooks::SetTimerLimit(1);
    first->SetEnabled(true);
    EXPECT_THROW(second->SetEnabled(true), EOutOfResources);
    // The first timer gives its registration back before asking again.
    EXPECT_NO_THROW(first->SetInterval(20));
    TComponent::Free(first);
    EXPECT_EQ(Application.ActiveTimerCount(), 0u);
    second->SetOnTimer([](TComponent*) {});
    EXPECT_TRUE(second->Active());
}

TEST_F(TimerTest, DueTimersFireInDueOrderOncePerRound) {
    TComponent root(nullptr);
    TTimer* slow = LoggingTimer(&root, "slow", 30, Log);
    TTimer* fast = LoggingTimer(&root, "fast", 20, Log);
    slow->SetEnabled(true);  // due at 30
    fast->SetEnabled(true);  // due at 20
    Backend.Advance(100);
    Application.ProcessMessages();
    EXPECT_EQ(Log, (std::vector<std::string>{"fast", "slow"}));
}

// Timers of one interval share a schedule: a later one first ticks at the
// first shared tick at or after its own due time (never early, and less than
// an interval late), so they all fire in the same rounds.
TEST_F(TimerTest, TimersOfOneIntervalShareTheirTicks) {
    struct Case {
        int64_t startAt;  // the first timer is started at 0: due at 30, 60, 90, ...
        int64_t firstTick;
    };
    const Case cases[] = {
        {0, 30},   // due at 30, a shared tick
        {10, 60},  // due at 40: the tick at 60
        {29, 60},  // due at 59
        {30, 60},  // due at 60, a shared tick
        {31, 90},  // due at 61
        {95, 150}, // due at 125, after two shared ticks
    };
    for (const Case& c : cases) {
        TComponent root(nullptr);
        std::vector<int64_t> first, second;
        TTimer* a = TComponent::Create<TTimer>(&root);
        TTimer* b = TComponent::Create<TTimer>(&root);
        a->SetEnabled(false);
        b->SetEnabled(false);
        a->SetInterval(30);
        b->SetInterval(30);
        a->SetOnTimer([&](TComponent*) { first.push_back(Backend.NowMs()); });
        b->SetOnTimer([&](TComponent*) { second.push_back(Backend.NowMs()); });
        const int64_t origin = Backend.NowMs();
        a->SetEnabled(true);
        if (c.startAt == 0) b->SetEnabled(true);
        // The clock moves a millisecond a round: each tick is seen when due.
        for (int64_t t = origin + 1; t <= origin + 200; ++t) {
            Backend.Advance(1);
            if (t - origin == c.startAt) b->SetEnabled(true);
            Application.ProcessMessages();
        }
        ASSERT_FALSE(second.empty()) << "started at " << c.startAt;
        EXPECT_EQ(second.front() - origin, c.firstTick) << "started at " << c.startAt;
        for (int64_t at : second)
            EXPECT_NE(std::find(first.begin(), first.end(), at), first.end())
                << "started at " << c.startAt << ": a tick at " << at - origin << " of its own";
    }
}

TEST_F(TimerTest, TimersOfOtherIntervalsKeepTheirOwnSchedules) {
    TComponent root(nullptr);
    TTimer* a = LoggingTimer(&root, "a", 30, Log);
    TTimer* b = LoggingTimer(&root, "b", 20, Log);
    a->SetEnabled(true);  // due at 30
    Backend.Advance(5);
    b->SetEnabled(true);  // due at 25, not moved onto a's ticks
    EXPECT_EQ(Application.NextTimerDueIn(), 20);
}

TEST_F(TimerTest, TicksMayFreeOrRestartTimers) {
    TComponent root(nullptr);
    TTimer* selfFreeing = LoggingTimer(&root, "selfFreeing", 10, Log);
    TTimer* killer = LoggingTimer(&root, "killer", 20, Log);
    TTimer* victim = LoggingTimer(&root, "victim", 30, Log);
    TTimer* restarter = LoggingTimer(&root, "restarter", 40, Log);
    selfFreeing->SetOnTimer([this](TComponent* sender) {
        Log.push_back("selfFreeing");
        TComponent::Free(sender);
    });
    killer->SetOnTimer([this, victim](TComponent*) {
        Log.push_back("killer");
        TComponent::Free(victim);
    });
    restarter->SetOnTimer([this, restarter](TComponent*) {
        Log.push_back("restarter");
        // A fresh registration is due a full interval later, not in this round.
        restarter->SetEnabled(false);
        restarter->SetEnabled(true);
    });
    for (TTimer* t : {selfFreeing, killer, victim, restarter}) t->SetEnabled(true);

    Backend.Advance(50);
    Application.ProcessMessages();
    EXPECT_EQ(Log, (std::vector<std::string>{"selfFreeing", "killer", "restarter"}));
    EXPECT_EQ(Application.ActiveTimerCount(), 2u);
    EXPECT_EQ(Application.NextTimerDueIn(), 10);  // killer: due at 20, 40 missed, next at 60
}

TEST_F(TimerTest, NextTimerDueIn) {
    EXPECT_EQ(Application.NextTimerDueIn(), -1);
    TComponent root(nullptr);
    LoggingTimer(&root, "t", 30, Log)->SetEnabled(true);
    Backend.Advance(10);
    EXPECT_EQ(Application.NextTimerDueIn(), 20);
    Backend.Advance(50);
    EXPECT_EQ(Application.NextTimerDueIn(), 0);
}

// Writing the values a running timer already has does not start its period
// again: a program that writes Enabled = true often must still see ticks.
TEST_F(TimerTest, WritingTheSameValuesToARunningTimerKeepsItsPeriod) {
    TComponent root(nullptr);
    TTimer* timer = LoggingTimer(&root, "t", 30, Log);
    timer->SetEnabled(true);  // due at 30
    for (int64_t at : {10, 20, 29}) {
        Backend.Advance(at - Backend.NowMs());
        timer->SetEnabled(true);
        timer->SetInterval(30);
        Application.ProcessMessages();
    }
    EXPECT_TRUE(Log.empty());
    Backend.Advance(1);
    Application.ProcessMessages();
    EXPECT_EQ(Log.size(), 1u) << "due at 30 as first registered";
}

// Suspended, a timer neither ticks nor makes the loop wait for it; resumed,
// it says how many ticks fell due meanwhile and goes on on its grid.
TEST_F(TimerTest, SuspendedTimerCountsTheTicksItSkipped) {
    struct Case {
        int64_t resumeAt;  // suspended at 0, registered at 0: due at 30, 60, ...
        int64_t missed;
        int64_t nextDueIn;
    };
    const Case cases[] = {
        {0, 0, 30}, {29, 0, 1}, {30, 1, 30}, {59, 1, 1}, {60, 2, 30}, {4215, 140, 15},
    };
    for (const Case& c : cases) {
        TComponent root(nullptr);
        std::vector<std::string> log;
        const int64_t start = Backend.NowMs();
        TTimer* timer = LoggingTimer(&root, "t", 30, log);
        timer->SetEnabled(true);
        timer->Suspend();
        EXPECT_EQ(Application.NextTimerDueIn(), -1) << "no wakeup while suspended";
        for (int64_t at = 10; at <= c.resumeAt; at += 10) {
            Backend.Advance(start + at - Backend.NowMs());
            Application.ProcessMessages();
        }
        Backend.Advance(start + c.resumeAt - Backend.NowMs());
        EXPECT_TRUE(log.empty()) << "no tick while suspended";
        EXPECT_EQ(timer->Resume(), c.missed) << "resumed at " << c.resumeAt;
        EXPECT_EQ(Application.NextTimerDueIn(), c.nextDueIn) << "resumed at " << c.resumeAt;
        Backend.Advance(c.nextDueIn);
        Application.ProcessMessages();
        EXPECT_EQ(log.size(), 1u) << "the next tick at its place on the grid";
    }
}

// Enabled or changed while suspended, it stays suspended and counts from
// its new registration; resuming a timer that is not suspended is nothing.
TEST_F(TimerTest, SuspensionOutlastsChanges) {
    TComponent root(nullptr);
    TTimer* timer = LoggingTimer(&root, "t", 30, Log);
    EXPECT_EQ(timer->Resume(), 0);
    timer->Suspend();
    timer->SetEnabled(true);  // registered at 0, suspended
    Backend.Advance(100);
    timer->SetInterval(20);   // registered again at 100: due at 120, 140, ...
    EXPECT_EQ(Application.NextTimerDueIn(), -1);
    Backend.Advance(50);
    Application.ProcessMessages();
    EXPECT_TRUE(Log.empty());
    EXPECT_TRUE(timer->Suspended());
    EXPECT_EQ(timer->Resume(), 2);  // 120 and 140
    EXPECT_FALSE(timer->Suspended());
    EXPECT_EQ(Application.NextTimerDueIn(), 10);
}

}  // namespace
}  // namespace gleam

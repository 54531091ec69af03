/*
 * Checks the launcher entry from two sides: the mapping from a task bar state to dock properties,
 * which needs no bus, and a live object built while none can be reached. The second test changes
 * the process environment, which other tests share, so it restores both variables at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include <gleamgauge/platform/atspi/LauncherEntry.h>

namespace gleam {
namespace {

using TProperty = TLauncherEntry::TProperty;

// What each task bar state asks the dock to show.
TEST(LauncherEntry, UpdatePropertiesForEachState) {
    struct Case {
        TTaskbarProgress progress;
        // The expected progress, not the input: tsIndeterminate and tsNone are given 0.7 yet
        // expect 0 with the bar hidden.
        double shown;
        bool visible, urgent;
    } cases[] = {
        {{TTaskbarState::tsNormal, 0.3}, 0.3, true, false},
        {{TTaskbarState::tsPaused, 0.5}, 0.5, true, false},
        {{TTaskbarState::tsError, 0.25}, 0.25, true, true},
        {{TTaskbarState::tsIndeterminate, 0.7}, 0, false, false},
        {{TTaskbarState::tsNone, 0.7}, 0, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<TProperty> expected = {
            {"progress", true, c.shown, false}, {"progress-visible", false, 0, c.visible}, {"urgent", false, 0, c.urgent}};
        EXPECT_EQ(TLauncherEntry::UpdateProperties(c.progress), expected) << int(c.progress.State);
    }
}

// Without a session bus it neither connects nor takes the observer's place.
TEST(LauncherEntry, WithoutASessionBusNothingHappens) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards the pointer
    // only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keepRuntime = runtime ? runtime : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    // D-Bus clients may fall back to a socket in this directory, so an empty address alone might
    // not be enough.
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    {
        TLauncherEntry entry("x.desktop");
        EXPECT_FALSE(entry.Connected());
        EXPECT_EQ(TaskbarObserver(), nullptr);
        EXPECT_EQ(entry.AppUri(), "application://x.desktop");
        // Has no expectation of its own: the call must simply return while unconnected.
        entry.TaskbarProgressChanged({TTaskbarState::tsNormal, 0.5});
    }
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1); else unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (runtime) setenv("XDG_RUNTIME_DIR", keepRuntime.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace gleam

#pragma once

// Switches that tests, the fuzzer and fault drills flip in the platform:
// they take timers or fonts away, make pixel allocations fail, lay bitmaps
// out bottom-up, and put the application back to a fresh process's state.
// They live in the gleam_testing library, which is not installed, and reach
// the platform's private members as its friend.

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

class IAppWindow;

class TTestHooks {
public:
    // false: no timer can be had ("Not enough timers available"); true: no limit.
    static void SetTimersAvailable(bool available);
    // At most `limit` timers at once; negative: no limit.
    static void SetTimerLimit(int limit);
    // Frees the forms the application owns, drops every backend window and
    // timer registration, and restores no backend, no main form, not
    // terminated, exit code 0, an empty title, no OnException and unlimited
    // timers.
    static void ResetApplication();
    // Makes a window of the test's own one of the application's top-level
    // windows, which get events and paints; ResetApplication drops it.
    static void AddWindow(IAppWindow* window);

    // Makes the next `count` allocations of pixel memory fail as if memory
    // had run out, after `skip` successful ones. 0 turns it off.
    static void FailAllocations(int count, int skip = 0);
    // The row order of bitmaps made by the default constructor, to run every
    // renderer over both layouts.
    static void SetDefaultRowOrder(TRowOrder order);

    // false: the font engine acts as if no font were installed.
    static void SetFontsAvailable(bool available);
};

}  // namespace gleam

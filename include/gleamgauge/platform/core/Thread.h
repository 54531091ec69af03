#pragma once

#include <gleamgauge/Config.h>

#include <functional>

namespace gleam {

// Runs code on the GUI thread from any thread, the way a worker reports
// progress: the worker does the long job, the GUI thread touches the
// controls.
//
//     std::thread worker([gauge] {
//         for (int i = 1; i <= 100; ++i) {
//             DoPartOfTheJob(i);
//             TThread::Queue([gauge, i] { gauge->SetPosition(i); });
//         }
//     });
//
// The message loop runs queued calls once per round, after the waiting
// input and before the due timers, in the order they were queued; queuing
// wakes a loop that waits (through the backend's Wake). Calls queued while
// the loop runs queued calls wait for the next round.
//
// At the end: when Application.Run's loop ends, calls still waiting are
// dropped unrun, Queue drops and returns false, and Synchronize throws
// EInvalidOperation("The message loop has ended"), also in a thread that
// was already waiting, so no worker hangs on a loop that is gone. A thread
// that may outlive the loop therefore checks Queue's result or catches
// that exception, and the program joins its threads after Run returns.
// The backend must be unset (Application.SetBackend(nullptr)) before it is
// destroyed while other threads may still queue.
class TThread {
public:
    // Queues Method for the GUI thread and returns at once; an exception
    // escaping it is shown in the error box, as for any message. False when
    // the loop has ended and Method was dropped.
    static bool Queue(std::function<void()> Method);
    // Queue, latest wins: while a call queued under the same Key still
    // waits, Method takes its place and the earlier call is dropped unrun,
    // so a worker that reports progress faster than the loop runs keeps one
    // waiting call per key (the gauge, say) and the loop runs only the
    // latest. Calls under other keys and plain Queue calls keep their order.
    //
    //     TThread::QueueLatest(gauge, [gauge, done] { gauge->SetPosition(done); });
    static bool QueueLatest(const void* Key, std::function<void()> Method);
    // Runs Method on the GUI thread and returns when it has run; an
    // exception escaping it is thrown again here (and not shown in the
    // error box). On the GUI thread Method runs at once.
    static void Synchronize(std::function<void()> Method);
    // True on the thread that runs the message loop.
    static bool IsGuiThread();
};

}  // namespace gleam

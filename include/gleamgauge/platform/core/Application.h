#pragma once

#include <gleamgauge/Config.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gleamgauge/platform/core/AccessibilityBridge.h>
#include <gleamgauge/platform/core/AppWindowInternal.h>
#include <gleamgauge/platform/core/Backend.h>
#include <gleamgauge/platform/core/Component.h>

namespace gleam {

class TTimer;

// What a program does with an exception that escaped the handling of a
// message (a paint, a timer tick, an input event, a queued call). Sender is
// the application.
using TExceptionEvent = std::function<void(TComponent* Sender, std::exception_ptr E)>;

// How a thread waiting in Synchronize learns that its call has run. The GUI
// thread hands over the call's exception and keeps no reference to it, so
// the waiting thread alone owns it from then on.
class TCallCompletion {
public:
    // `dropped`: the loop ended before the call could run.
    void Complete(std::exception_ptr error, bool dropped);
    // Blocks until Complete; rethrows the call's exception, or throws
    // EInvalidOperation "The message loop has ended" when it was dropped.
    void Wait();

private:
    std::mutex FMutex;
    std::condition_variable FFinished;
    bool FDone = false;
    bool FDropped = false;
    std::exception_ptr FError;
};

// The message loop and what it serves: the backend, the windows, the timer
// queue and the error box. There is one, `Application`.
//
// One round of the loop (ProcessMessages) handles, in this order, every input
// event that is waiting, the calls other threads queued (TThread::Queue and
// Synchronize, platform/core/Thread.h) before the round began, the presents
// that are due, every timer that is due (each at most once), the deferred
// paints of all windows, as low-priority messages come last, and the
// presents that are due again. A window puts what was drawn on it on the
// screen at most once per frame of the backend (FrameIntervalMs), and the
// loop does not wait past the moment a waiting present falls due; presenting
// before the timers too (for windows with no paint pending) means that what
// input drew reaches the screen even when a late round finds a timer due
// that draws over it. An exception that
// escapes one of these is shown in the error box and the loop goes on.
class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // The backend that windows, the clock and waiting go through; not owned.
    // Without one the clock is the system's monotonic clock and windows keep
    // their surfaces without being shown anywhere.
    IBackend* Backend() const { return FBackend; }
    void SetBackend(IBackend* backend);

    void Initialize() {}
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }
    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& title) { FTitle = title; }

    // Creates a form owned by the application; the first becomes MainForm.
    template <class T>
    void CreateForm(T*& reference) {
        reference = TComponent::Create<T>(this);
        if (!FMainForm) FMainForm = reference;
    }
    IAppWindow* MainForm() const { return FMainForm; }
    void SetMainForm(IAppWindow* form) { FMainForm = form; }

    // Shows the main form and loops until Terminate; the main form's closing
    // terminates. Frees the forms afterwards. Without a main form it only
    // frees the forms. Without a backend it throws EInvalidOperation and
    // changes nothing: programs without windows drive ProcessMessages or
    // HandleMessage themselves, or use THeadlessBackend. Run may run again
    // (with a form created since), its loop going on until Terminate is
    // called anew; but once the backend's session has ended (a Quit event:
    // the display went away) it throws EInvalidOperation, as no window could
    // show on it any more, until another backend is set.
    void Run();
    // Whether a loop serves the application: from the first round (of Run,
    // ProcessMessages or HandleMessage) until Run returns. Safe to call in a
    // signal handler, where a backend that turns quit signals into a Quit
    // event lets them end the process once no loop is left to do it.
    static bool LoopActive();
    // One round of the loop without waiting.
    void ProcessMessages();
    // Waits for the next event or due timer (up to maxWaitMs, negative: no
    // limit), then runs one round. A pending paint or a queued call means no
    // wait at all. Without a backend it waits for a timer or a queued call.
    void HandleMessage(int64_t maxWaitMs = -1);
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Exit status for the program: 0 unless the session ended abnormally.
    int ExitCode() const { return FExitCode; }

    // The thread queue behind TThread: calls from any thread that the loop
    // runs on the GUI thread (the thread that made the application). Queue
    // adds a call and wakes the loop; false, and the call is dropped
    // unrun, once the queue is closed. `done`, when given, learns the call's
    // end: its value when it returned, its exception when it threw (which
    // then does not reach the error box), or EInvalidOperation("The message
    // loop has ended") when the queue closed before it ran. Run closes the
    // queue when its loop ends (and opens it when it starts again); a fresh
    // application's queue is open, so calls made before Run wait for it.
    bool QueueCall(std::function<void()> method, std::shared_ptr<TCallCompletion> done = nullptr);
    // Queues `method` under `key`, latest wins: while a call queued under
    // the same key still waits, `method` takes its place in the queue (the
    // earlier one is dropped unrun), so at most one call per key waits. A
    // null key queues as QueueCall does. False once the queue is closed.
    bool QueueLatestCall(const void* key, std::function<void()> method);
    // How many calls wait for the loop.
    size_t QueuedCallCount();
    bool IsGuiThread() const { return std::this_thread::get_id() == FGuiThread; }

    // Where exceptions that escape the handling of a message go: to
    // OnException when it is set, otherwise to ShowException. One that
    // escapes OnException itself is shown by ShowException.
    void HandleException(std::exception_ptr error);
    // Shows the exception's message in the error box, titled Title or
    // "Error"; without a backend the message goes to stderr.
    void ShowException(std::exception_ptr error);
    // A program's own handling of escaping exceptions (to log them, say);
    // while it is set the error box is not shown. The loop goes on after it.
    TExceptionEvent OnException;
    // The error box: modal, a dialog over the newest window, drawn by the
    // platform in a window of the backend; the backend's native box where
    // no window can be made for it (or where the backend prefers its own),
    // and stderr where there is neither. The events the box holds back for
    // the other windows are handed on by the loop's next round, before any
    // new one.
    void ShowErrorBox(const std::string& title, const std::string& text);
    // Runs `action`, routing an escaping exception to HandleException.
    void Guarded(const std::function<void()>& action);

    int64_t NowMs();

    // How the accessibility bridge is made (OpenBackend installs the AT-SPI
    // one); null, the default, starts none. NO_AT_BRIDGE=1 in the
    // environment keeps the bridge from starting.
    void SetAccessibilityBridgeFactory(TAccessibilityBridgeFactory factory) { FBridgeFactory = factory; }
    // The running bridge, or null.
    IAccessibilityBridge* AccessibilityBridge() const { return FBridge.get(); }

    // The top-level windows, in the order they were made.
    const std::vector<IAppWindow*>& Windows() const { return FWindows; }

    // Milliseconds until the next timer is due: 0 when one is due, -1 when none runs.
    int64_t NextTimerDueIn();
    // Milliseconds until a window's waiting present is due: 0 when one is
    // due, -1 when nothing waits to be presented.
    int64_t NextPresentDueIn();
    size_t ActiveTimerCount() const { return FTimers.size(); }

private:
    // Windows register themselves, and timers themselves, through the
    // members below; the test support library limits the timers, adds
    // windows of its own and resets the application between tests.
    friend class TTestHooks;
    friend class TTimer;
    friend class TWinControl;

    // Windows register themselves so that events and paints reach them.
    void AddWindow(IAppWindow* window);
    void RemoveWindow(IAppWindow* window);

    // The timer queue. Register fails (false) when no timer is available.
    bool RegisterTimer(TTimer* timer, uint32_t intervalMs);
    void UnregisterTimer(TTimer* timer);
    // A suspended timer is left out of the queue (no tick, no wakeup) but
    // keeps its due time; resuming counts the due times that have passed
    // and moves on to the next one of its grid.
    void SuspendTimer(TTimer* timer);
    int64_t ResumeTimer(TTimer* timer);

    // At most `limit` timers exist at once; negative: no limit.
    void SetTimerLimit(int limit) { FTimerLimit = limit; }
    // Back to the state of a fresh process: frees the forms the application
    // owns, drops every other window's backend window and every timer
    // registration (their timers become inactive), and restores no backend,
    // no main form, not terminated, exit code 0, an empty title, no
    // OnException and unlimited timers.
    void Reset();

    // Starts the bridge once there is a backend and a loop to serve it;
    // StopAccessibilityBridge ends it (bounded, whatever the bus does).
    void StartAccessibilityBridge();
    void StopAccessibilityBridge();
    bool PaintPending() const;
    // The next event: one the error box held back, else the backend's.
    bool NextEvent(TBackendEvent& event, int64_t timeoutMs);
    bool HasQueuedCalls();
    void RunQueuedCalls();
    // Ends the calls that wait and drops them; `open` tells what follows.
    void ResetQueue(bool open);
    void DispatchEvent(const TBackendEvent& event);
    void FireDueTimers();
    void PaintWindows();
    void PresentWindows(bool beforeTimers);

    // Id tells one registration from a later one of the same timer, so a
    // timer that is unregistered and registered again inside a round does not
    // fire twice in it.
    struct TTimerEntry {
        TTimer* Timer;
        uint32_t Interval;
        int64_t Due;
        uint64_t Id;
        bool Suspended = false;
    };

    IBackend* FBackend = nullptr;
    TAccessibilityBridgeFactory FBridgeFactory = nullptr;
    std::unique_ptr<IAccessibilityBridge> FBridge;
    bool FMainFormOnTaskBar = false;
    std::string FTitle;
    IAppWindow* FMainForm = nullptr;
    bool FTerminated = false;
    // A Run has ended (its Terminate is spent), and the backend's session has.
    bool FRunEnded = false;
    bool FSessionEnded = false;
    int FExitCode = 0;
    std::vector<IAppWindow*> FWindows;
    // Events the error box held back for the other windows.
    std::deque<TBackendEvent> FHeldEvents;
    std::vector<TTimerEntry> FTimers;
    int FTimerLimit = -1;
    uint64_t FTimerGeneration = 0;

    struct TQueuedCall {
        std::function<void()> Method;
        std::shared_ptr<TCallCompletion> Done;
    };
    // Adds a call and wakes the loop once per batch; FQueueMutex held.
    void Enqueue(TQueuedCall call);
    const std::thread::id FGuiThread = std::this_thread::get_id();
    // Guards the queue and the backend that other threads wake; Wake is
    // called with it held, so a backend that is being unset is not woken.
    std::mutex FQueueMutex;
    std::condition_variable FQueueChanged;
    std::deque<TQueuedCall> FQueue;
    // The waiting call of each key of QueueLatestCall. A deque keeps its
    // elements in place as it grows at the back, so the pointers hold until
    // the queue is taken or dropped, which clears this too.
    std::unordered_map<const void*, TQueuedCall*> FLatest;
    bool FQueueClosed = false;
    bool FWakePending = false;
    IBackend* FWakeTarget = nullptr;
};

// The application object of the process.
TApplication& GetApplication();
// The same object, for the usual spelling Application.Run().
extern TApplication& Application;

}  // namespace gleam

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <gleamgauge/platform/core/AccessibilityBridge.h>
#include <gleamgauge/platform/core/Application.h>

struct DBusConnection;
struct DBusMessage;

namespace gleam {

class TAtspiTree;

// Makes the application's windows and controls visible to screen readers
// and other assistive technologies through AT-SPI 2, whatever backend
// shows the windows. The application starts it (see MakeAtspiBridge).
//
// When the session has a D-Bus session bus, a thread of its own asks the
// bus for the accessibility bus's address (org.a11y.Bus GetAddress),
// connects to it and registers the application's root with the registry
// (Socket Embed); then it only watches the connection and, when something
// arrived or can be written, queues its handling for the GUI thread
// (TThread::Queue). Every call is answered, and every event sent, on the
// GUI thread. Without a session bus (or with NO_AT_BRIDGE=1) nothing starts
// at all, and when no accessibility bus answers the thread ends quietly.
//
// A bus that stops answering costs bounded time: every wait on it has a
// deadline, events are dropped while it does not drain what was sent, one
// round of handling takes at most PumpBudgetMs, and the destructor waits at
// most StopTimeoutMs for the thread.
//
// Create it once the application has its backend, and destroy it on the GUI
// thread; queued handling that comes after that is dropped.
class TAtspiBridge final : public IAccessibilityBridge {
public:
    // The application must have its backend already.
    explicit TAtspiBridge(TApplication& application);
    ~TAtspiBridge() override;
    TAtspiBridge(const TAtspiBridge&) = delete;
    TAtspiBridge& operator=(const TAtspiBridge&) = delete;

    // Whether the application is registered on the accessibility bus (it
    // becomes so some time after construction).
    bool Registered() const { return FTree != nullptr; }

    // Offers the key to the registry's listeners (NotifyListenersSync), as
    // toolkits do, waiting at most KeyTimeoutMs for their verdict. After a
    // wait that timed out, keys are still told but not waited for, until
    // the registry answers again.
    bool KeyConsumed(const TBackendEvent& event) override;

    // Each start-up call waits this long: the first GetAddress may start
    // the accessibility bus itself.
    static constexpr int CallTimeoutMs = 5000;
    // What AT-SPI's own clients wait for a call by default.
    static constexpr int KeyTimeoutMs = 800;
    static constexpr int StopTimeoutMs = 1000;
    static constexpr int PumpBudgetMs = 4;
    // Sent but unwritten bytes beyond which events are dropped.
    static constexpr long MaxOutgoingBytes = 1 << 20;
    // Read but unanswered bytes beyond which nothing more is read.
    static constexpr long MaxIncomingBytes = 1 << 20;

    // Whether the bridge would start: NO_AT_BRIDGE is not 1, the
    // application has a backend and the session a bus.
    static bool Wanted(const TApplication& application);

    // What the watcher thread shares with the bridge; it outlives the
    // bridge when the thread does not end in time.
    struct TWatch;

private:
    // Queues Pump for the GUI thread; false when the loop has ended.
    static bool QueuePump(const std::shared_ptr<TWatch>& watch, bool fromWatcher);
    // On the GUI thread: reads, answers the calls that arrived (within the
    // budget), runs the actions they asked for and writes what it can.
    void Pump(bool fromWatcher);
    void Send(DBusMessage* message);
    // Writes what the socket takes now, without waiting.
    void Write();
    // Asks the watcher to tell when the connection can be read (and
    // written, while something waits to be written).
    void Arm();
    // After reading or writing: a pump for what was read but not answered
    // yet, else the watcher armed.
    void Settle();
    // Answers one call (or notes a late verdict on a key).
    void HandleMessage(DBusMessage* message);
    void Disconnect();

    TApplication& FApplication;
    std::shared_ptr<TWatch> FWatch;
    std::thread FThread;
    // Queued calls reach the bridge only while it lives: the token goes
    // with the bridge, and the watcher copies only the weak reference.
    std::shared_ptr<TAtspiBridge*> FAlive;
    bool FPumpQueued = false;
    bool FArmed = false;
    bool FArmedForWriting = false;
    bool FDisconnected = false;
    // A key's verdict never came: later keys are not waited for until an
    // answer to one of them arrives.
    bool FKeysUnanswered = false;
    DBusConnection* FConnection = nullptr;  // the watch's, once it is ours
    std::unique_ptr<TAtspiTree> FTree;
};

// The application's factory for the AT-SPI bridge (OpenBackend installs
// it): null when NO_AT_BRIDGE=1 or when the session has no bus.
std::unique_ptr<IAccessibilityBridge> MakeAtspiBridge(TApplication& application);

}  // namespace gleam

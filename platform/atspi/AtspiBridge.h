#pragma once

#include <memory>
#include <string>
#include <thread>

#include <gleamgauge/platform/core/Application.h>

struct DBusConnection;
struct DBusMessage;

namespace gleam {

class TAtspiTree;

// Makes the application's windows and controls visible to screen readers
// and other assistive technologies through AT-SPI 2, whatever backend
// shows the windows.
//
// When the session has a D-Bus session bus, a thread of its own asks the
// bus for the accessibility bus's address (org.a11y.Bus GetAddress),
// connects to it and registers the application's root with the registry
// (Socket Embed); then it only watches the connection and, when something
// arrived, queues its handling for the GUI thread (TThread::Queue). Every
// call is answered, and every event sent, on the GUI thread. Without a
// session bus (or with NO_AT_BRIDGE=1) nothing starts at all, and when no
// accessibility bus answers the thread ends quietly.
//
// Create it once the application has its backend, and destroy it on the GUI
// thread; queued handling that comes after that is dropped.
class TAtspiBridge {
public:
    // The application must have its backend already.
    explicit TAtspiBridge(TApplication& application);
    ~TAtspiBridge();
    TAtspiBridge(const TAtspiBridge&) = delete;
    TAtspiBridge& operator=(const TAtspiBridge&) = delete;

    // Whether the application is registered on the accessibility bus (it
    // becomes so some time after construction).
    bool Registered() const { return FTree != nullptr; }

private:
    // The watcher thread.
    void Connect();
    // Queues Pump for the GUI thread; false when the loop has ended.
    bool QueuePump(bool readable) const;
    // On the GUI thread: reads when `readable`, answers every call that has
    // arrived, runs the actions they asked for and sends what waits.
    void Pump(bool readable);
    void Send(DBusMessage* message);
    void Disconnect();
    void Notify(char byte);

    TApplication& FApplication;
    std::thread FThread;
    // The GUI thread tells the watcher: 'r' = the connection was read, watch
    // it again; 'q' = end.
    int FPipe[2] = {-1, -1};
    // Queued calls reach the bridge only while it lives: the token goes
    // with the bridge, and the watcher copies only the weak reference.
    std::shared_ptr<TAtspiBridge*> FAlive;
    std::weak_ptr<TAtspiBridge*> FAliveToken;
    bool FPumpQueued = false;
    bool FDisconnected = false;
    DBusConnection* FConnection = nullptr;
    std::string FBusName;
    std::string FRegistryName;
    std::string FRegistryPath;
    std::unique_ptr<TAtspiTree> FTree;
};

}  // namespace gleam

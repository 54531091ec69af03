// Index
//   [SECTION] Bounded calls: connecting and waiting for a reply
//   [SECTION] The watcher thread
//   [SECTION] The bridge on the GUI thread
//   [SECTION] Keys

#include "AtspiBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include <gleamgauge/platform/core/Thread.h>

#include "AtspiTree.h"
#include "BusCalls.h"
#include "DBusApi.h"

namespace gleam {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The session bus's address, without starting one: the environment's, or
// the per-user bus of systemd's user session. Empty when there is none.
std::string sessionBusAddress() {
    std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address.empty()) return address;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return "unix:path=" + runtime + "/bus";
    return "";
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void closeBus(DBusConnection* connection) {
    if (!connection) return;
    DBus().connection_close(connection);
    DBus().connection_unref(connection);
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Bounded calls: connecting and waiting for a reply
//-----------------------------------------------------------------------------

// libdbus's own blocking calls (dbus_bus_register among them) can wait for
// good on a bus that accepted the connection and never answers. Every wait
// here is a poll with a deadline of our own, which a second descriptor (the
// watcher's pipe) can also end early.

namespace {

// Sends `message` (taking it) and waits for its reply until `timeoutMs` has
// passed, `cancelFd` becomes readable, or the connection breaks; null then.
// Messages that arrive meanwhile go to `other`, which takes them.
DBusMessage* callBounded(DBusConnection* connection, DBusMessage* message, int timeoutMs, int cancelFd,
                         const std::function<void(DBusMessage*)>& other) {
    if (!message) return nullptr;
    dbus_uint32_t serial = 0;
    const bool sent = DBus().connection_send(connection, message, &serial);
    DBus().message_unref(message);
    int fd = -1;
    if (!sent || !DBus().connection_get_unix_fd(connection, &fd)) return nullptr;
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        DBus().connection_read_write(connection, 0);
        while (DBusMessage* m = DBus().connection_pop_message(connection)) {
            const int type = DBus().message_get_type(m);
            if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                DBus().message_get_reply_serial(m) == serial)
                return m;
            other(m);
        }
        if (!DBus().connection_get_is_connected(connection)) return nullptr;
        const int64_t left = deadline - nowMs();
        if (left <= 0) return nullptr;
        // During the handshake libdbus writes its next line only when
        // iterated again after the server's: it is then polled every few
        // milliseconds (its socket is always writable, so waiting for room
        // would spin).
        const bool authenticated = DBus().connection_get_is_authenticated(connection);
        const bool writing = authenticated && DBus().connection_has_messages_to_send(connection);
        pollfd fds[2] = {{fd, short(POLLIN | (writing ? POLLOUT : 0)), 0}, {cancelFd, POLLIN, 0}};
        const int ready = poll(fds, cancelFd >= 0 ? 2 : 1, int(authenticated ? left : std::min<int64_t>(left, 5)));
        if (ready < 0 && errno != EINTR) return nullptr;
        if (cancelFd >= 0 && fds[1].revents) return nullptr;
    }
}

void dropMessage(DBusMessage* message) { DBus().message_unref(message); }

// The first argument of a reply, when it is a string.
std::string replyString(DBusMessage* reply) {
    const char* text = nullptr;
    std::string value;
    if (reply && DBus().message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        DBus().message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        value = text;
    if (reply) DBus().message_unref(reply);
    return value;
}

// A private connection to a bus at `address`, registered (Hello answered,
// so it has its unique name), that does not end the process when it
// breaks; null on failure, a timeout or cancellation.
DBusConnection* openBus(const std::string& address, int cancelFd) {
    if (address.empty()) return nullptr;
    DBusError error;
    DBus().error_init(&error);
    DBusConnection* connection = DBus().connection_open_private(address.c_str(), &error);
    DBus().error_free(&error);
    if (!connection) return nullptr;
    DBus().connection_set_exit_on_disconnect(connection, FALSE);
    // Nothing is read past this until the calls read so far are answered.
    DBus().connection_set_max_received_size(connection, TAtspiBridge::MaxIncomingBytes);
    const std::string name = replyString(callBounded(
        connection,
        DBus().message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"),
        TAtspiBridge::CallTimeoutMs, cancelFd, dropMessage));
    if (name.empty() || !DBus().bus_set_unique_name(connection, name.c_str())) {
        closeBus(connection);
        return nullptr;
    }
    return connection;
}

// The accessibility bus's address: AT_SPI_BUS_ADDRESS, or what the session
// bus's org.a11y.Bus tells.
std::string accessibilityBusAddress(int cancelFd) {
    std::string address = environment("AT_SPI_BUS_ADDRESS");
    if (!address.empty()) return address;
    DBusConnection* session = openBus(sessionBusAddress(), cancelFd);
    if (!session) return "";
    address = replyString(callBounded(
        session, DBus().message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
        TAtspiBridge::CallTimeoutMs, cancelFd, dropMessage));
    closeBus(session);
    return address;
}

}  // namespace

std::string SessionBusAddress() { return sessionBusAddress(); }
DBusConnection* OpenBus(const std::string& address, int cancelFd) { return openBus(address, cancelFd); }
void CloseBus(DBusConnection* connection) { closeBus(connection); }

//-----------------------------------------------------------------------------
// [SECTION] The watcher thread
//-----------------------------------------------------------------------------

struct TAtspiBridge::TWatch {
    // The GUI thread tells the watcher: 'r' = tell when the connection can
    // be read, 'w' = read or written; 'q' = end. Both ends close with the watch.
    int Pipe[2] = {-1, -1};
    std::weak_ptr<TAtspiBridge*> Bridge;

    // Set by the watcher before it queues the first Pump, then the GUI
    // thread's: the connection, the names, and the calls that arrived
    // during the start-up.
    DBusConnection* Connection = nullptr;
    std::string BusName;
    std::string RegistryName;
    std::string RegistryPath;
    std::vector<DBusMessage*> Early;

    std::mutex Mutex;
    std::condition_variable Changed;
    bool Ended = false;

    ~TWatch() {
        for (DBusMessage* m : Early) DBus().message_unref(m);
        closeBus(Connection);
        for (int fd : Pipe)
            if (fd >= 0) close(fd);
    }
    void Notify(char byte) const {
        // The pipe never fills in practice (one byte per round); a full one
        // must not stop the GUI thread.
        while (write(Pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    // Connects and registers, then watches; run by the thread.
    void Run(const std::shared_ptr<TWatch>& self);
    void End() {
        std::lock_guard<std::mutex> lock(Mutex);
        Ended = true;
        Changed.notify_all();
    }
};

void TAtspiBridge::TWatch::Run(const std::shared_ptr<TWatch>& self) {
    // Loading libdbus here keeps its cost off the GUI thread as well.
    if (!DBus().Loaded) return;
    DBus().threads_init_default();
    const int cancel = Pipe[0];
    const auto early = [this](DBusMessage* m) { Early.push_back(m); };
    DBusConnection* connection = openBus(accessibilityBusAddress(cancel), cancel);
    if (!connection) return;
    int fd = -1;
    DBus().connection_get_unix_fd(connection, &fd);
    const char* unique = DBus().bus_get_unique_name(connection);
    BusName = unique ? unique : "";
    DBusMessage* embed = DBus().message_new_method_call("org.a11y.atspi.Registry", TAtspiTree::RootPath,
                                                      "org.a11y.atspi.Socket", "Embed");
    if (embed) {
        DBusMessageIter iter;
        DBusMessageIter reference;
        const char* busName = BusName.c_str();
        const char* path = TAtspiTree::RootPath;
        DBus().message_iter_init_append(embed, &iter);
        DBus().message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &reference);
        DBus().message_iter_append_basic(&reference, DBUS_TYPE_STRING, &busName);
        DBus().message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &path);
        DBus().message_iter_close_container(&iter, &reference);
    }
    DBusMessage* reply = callBounded(connection, embed, CallTimeoutMs, cancel, early);
    if (!reply || std::string_view(DBus().message_get_signature(reply)) != "(so)") {
        if (reply) DBus().message_unref(reply);
        closeBus(connection);
        return;
    }
    DBusMessageIter iter;
    DBusMessageIter reference;
    const char* name = nullptr;
    const char* path = nullptr;
    DBus().message_iter_init(reply, &iter);
    DBus().message_iter_recurse(&iter, &reference);
    DBus().message_iter_get_basic(&reference, &name);
    DBus().message_iter_next(&reference);
    DBus().message_iter_get_basic(&reference, &path);
    RegistryName = name;
    RegistryPath = path;
    DBus().message_unref(reply);
    Connection = connection;
    // From here on the connection is the GUI thread's; this thread only
    // polls its socket, when asked to.
    if (!QueuePump(self, /*fromWatcher=*/true)) return;

    bool watching = false;
    bool writing = false;
    for (;;) {
        pollfd fds[2] = {{Pipe[0], POLLIN, 0}, {fd, short(POLLIN | (writing ? POLLOUT : 0)), 0}};
        if (poll(fds, watching ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) {
            char byte = 0;
            if (read(Pipe[0], &byte, 1) <= 0 || byte == 'q') return;
            watching = true;
            writing = byte == 'w';
            continue;
        }
        if (watching && fds[1].revents) {
            // Wait for the GUI thread to read or write before watching again.
            watching = false;
            if (!QueuePump(self, /*fromWatcher=*/true)) return;
        }
    }
}

bool TAtspiBridge::QueuePump(const std::shared_ptr<TWatch>& watch, bool fromWatcher) {
    return TThread::Queue([alive = watch->Bridge, fromWatcher] {
        if (const auto bridge = alive.lock()) (*bridge)->Pump(fromWatcher);
    });
}

//-----------------------------------------------------------------------------
// [SECTION] The bridge on the GUI thread
//-----------------------------------------------------------------------------

bool TAtspiBridge::Wanted(const TApplication& application) {
    if (environment("NO_AT_BRIDGE") == "1" || !application.Backend()) return false;
    return !environment("AT_SPI_BUS_ADDRESS").empty() || !sessionBusAddress().empty();
}

std::unique_ptr<IAccessibilityBridge> MakeAtspiBridge(TApplication& application) {
    if (!TAtspiBridge::Wanted(application)) return nullptr;
    return std::make_unique<TAtspiBridge>(application);
}

TAtspiBridge::TAtspiBridge(TApplication& application)
    : FApplication(application), FWatch(std::make_shared<TWatch>()), FAlive(std::make_shared<TAtspiBridge*>(this)) {
    FWatch->Bridge = FAlive;
    if (!Wanted(application) || pipe2(FWatch->Pipe, O_CLOEXEC) != 0) return;
    fcntl(FWatch->Pipe[1], F_SETFL, O_NONBLOCK);
    FThread = std::thread([watch = FWatch] {
        watch->Run(watch);
        watch->End();
    });
}

TAtspiBridge::~TAtspiBridge() {
    FAlive.reset();
    FTree.reset();
    if (!FThread.joinable()) return;
    FWatch->Notify('q');
    std::unique_lock<std::mutex> lock(FWatch->Mutex);
    // Every wait of the thread ends at once on 'q'; should one not (a
    // connect() the kernel holds up), the thread is left to end on its own
    // with the watch, which it shares.
    if (FWatch->Changed.wait_for(lock, std::chrono::milliseconds(StopTimeoutMs), [this] { return FWatch->Ended; })) {
        lock.unlock();
        FThread.join();
    } else {
        lock.unlock();
        FThread.detach();
    }
}

void TAtspiBridge::Write() { DBus().connection_read_write(FConnection, 0); }

void TAtspiBridge::Settle() {
    // Reading may have taken calls off the socket, which then no longer
    // shows them: they are answered from the loop rather than watched for.
    if (DBus().connection_get_dispatch_status(FConnection) == DBUS_DISPATCH_DATA_REMAINS) {
        if (!FPumpQueued) FPumpQueued = QueuePump(FWatch, /*fromWatcher=*/false);
    } else {
        Arm();
    }
}

void TAtspiBridge::Arm() {
    const bool writing = DBus().connection_has_messages_to_send(FConnection) != 0;
    if (FArmed && writing == FArmedForWriting) return;
    FWatch->Notify(writing ? 'w' : 'r');
    FArmed = true;
    FArmedForWriting = writing;
}

void TAtspiBridge::Send(DBusMessage* message) {
    // A bus that does not take what was sent gets no more events: they are
    // dropped (value events are merged before this), never waited for.
    if (DBus().connection_get_outgoing_size(FConnection) > MaxOutgoingBytes) return;
    DBus().connection_send(FConnection, message, nullptr);
    Write();
    // Calls that writing read are answered from the loop, not in the middle
    // of the change that sent this event.
    Settle();
}

void TAtspiBridge::HandleMessage(DBusMessage* message) {
    const int type = DBus().message_get_type(message);
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
        // Only keys are asked on this connection: a late verdict on one
        // means the registry answers again.
        FKeysUnanswered = false;
        return;
    }
    if (DBusMessage* reply = FTree->Handle(message)) {
        DBus().connection_send(FConnection, reply, nullptr);
        DBus().message_unref(reply);
    }
}

void TAtspiBridge::Pump(bool fromWatcher) {
    if (fromWatcher)
        FArmed = false;
    else
        FPumpQueued = false;
    if (!FConnection) {
        if (!FWatch->Connection) return;
        FConnection = FWatch->Connection;
        FTree = std::make_unique<TAtspiTree>(FApplication, FWatch->BusName, [this](DBusMessage* m) { Send(m); });
        FTree->SetParentReference(FWatch->RegistryName, FWatch->RegistryPath);
        FTree->Attach();
        for (DBusMessage* m : std::exchange(FWatch->Early, {})) {
            HandleMessage(m);
            DBus().message_unref(m);
        }
    }
    if (FDisconnected) return;
    Write();
    // One round answers what fits into the budget; the rest waits for the
    // next round, after paint, timers and input had theirs.
    const int64_t end = nowMs() + PumpBudgetMs;
    bool more = false;
    while (DBusMessage* message = DBus().connection_pop_message(FConnection)) {
        HandleMessage(message);
        DBus().message_unref(message);
        if (nowMs() >= end) {
            more = true;
            break;
        }
    }
    FTree->RunPendingActions();
    Write();
    if (!DBus().connection_get_is_connected(FConnection)) {
        Disconnect();
        return;
    }
    if (more) {
        if (!FPumpQueued) FPumpQueued = QueuePump(FWatch, /*fromWatcher=*/false);
    } else {
        Settle();
    }
}

// The bus went away: the controls are no longer observed and the watcher ends.
void TAtspiBridge::Disconnect() {
    FDisconnected = true;
    FTree.reset();
    FWatch->Notify('q');
}

//-----------------------------------------------------------------------------
// [SECTION] Keys
//-----------------------------------------------------------------------------

namespace {

// AT-SPI's event types and X's modifier bits.
constexpr uint32_t keyPressed = 0;
constexpr uint32_t keyReleased = 1;
constexpr uint32_t shiftMask = 1;
constexpr uint32_t controlMask = 4;
constexpr uint32_t altMask = 8;

// A key as the registry's device event controller takes it: (uinnisb),
// with the key code and the modifiers as 16-bit numbers, as GTK's and Qt's
// bridges send it. (Its introspection says (uiuuisb), which it refuses.)
DBusMessage* keyMessage(const TBackendEvent& event, const std::string& registry) {
    DBusMessage* message = DBus().message_new_method_call(registry.c_str(), "/org/a11y/atspi/registry/deviceeventcontroller",
                                                          "org.a11y.atspi.DeviceEventController", "NotifyListenersSync");
    if (!message) return nullptr;
    const uint32_t type = event.Kind == TBackendEvent::TKind::KeyDown ? keyPressed : keyReleased;
    const auto id = int32_t(event.KeySym);
    const auto code = int16_t(event.KeyCode);
    uint32_t mask = 0;
    if (event.Shift & uint8_t(TShiftFlag::ssShift)) mask |= shiftMask;
    if (event.Shift & uint8_t(TShiftFlag::ssCtrl)) mask |= controlMask;
    if (event.Shift & uint8_t(TShiftFlag::ssAlt)) mask |= altMask;
    const auto modifiers = int16_t(mask);
    const auto timestamp = int32_t(uint32_t(nowMs()));
    // Text is what the key types when it types something printable.
    const bool isText = !event.KeyText.empty() && static_cast<unsigned char>(event.KeyText[0]) >= 0x20 &&
                        event.KeyText[0] != 0x7F;
    const std::string text = isText ? event.KeyText : "";
    const char* string = text.c_str();
    const dbus_bool_t textFlag = isText ? TRUE : FALSE;
    DBusMessageIter iter;
    DBusMessageIter fields;
    DBus().message_iter_init_append(message, &iter);
    DBus().message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &fields);
    DBus().message_iter_append_basic(&fields, DBUS_TYPE_UINT32, &type);
    DBus().message_iter_append_basic(&fields, DBUS_TYPE_INT32, &id);
    DBus().message_iter_append_basic(&fields, DBUS_TYPE_INT16, &code);
    DBus().message_iter_append_basic(&fields, DBUS_TYPE_INT16, &modifiers);
    DBus().message_iter_append_basic(&fields, DBUS_TYPE_INT32, &timestamp);
    DBus().message_iter_append_basic(&fields, DBUS_TYPE_STRING, &string);
    DBus().message_iter_append_basic(&fields, DBUS_TYPE_BOOLEAN, &textFlag);
    DBus().message_iter_close_container(&iter, &fields);
    return message;
}

}  // namespace

bool TAtspiBridge::KeyConsumed(const TBackendEvent& event) {
    if (!FTree || FDisconnected) return false;
    if (DBus().connection_get_outgoing_size(FConnection) > MaxOutgoingBytes) return false;
    DBusMessage* message = keyMessage(event, FWatch->RegistryName);
    if (!message) return false;
    if (FKeysUnanswered) {
        // Told, not waited for: a verdict that comes later changes nothing.
        DBus().connection_send(FConnection, message, nullptr);
        DBus().message_unref(message);
        Write();
        Settle();
        return false;
    }
    // While the listeners decide they may ask about the application: those
    // calls are answered meanwhile, as they would be in the loop.
    DBusMessage* reply = callBounded(FConnection, message, KeyTimeoutMs, -1, [this](DBusMessage* m) {
        HandleMessage(m);
        DBus().message_unref(m);
    });
    dbus_bool_t consumed = FALSE;
    if (!reply) {
        FKeysUnanswered = true;
    } else {
        if (DBus().message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
            !DBus().message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &consumed, DBUS_TYPE_INVALID))
            consumed = FALSE;
        DBus().message_unref(reply);
    }
    Settle();
    return consumed != FALSE;
}

}  // namespace gleam

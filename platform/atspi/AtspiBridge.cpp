#include <gleamgauge/platform/atspi/AtspiBridge.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <gleamgauge/platform/atspi/AtspiTree.h>
#include <gleamgauge/platform/atspi/DBusApi.h>
#include <gleamgauge/platform/core/Thread.h>

namespace gleam {

namespace {

// How long the start-up calls wait: the first GetAddress may start the
// accessibility bus itself.
constexpr int callTimeoutMs = 5000;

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

// A private connection to a bus at `address`, registered (it has its unique
// name), that does not end the process when it breaks; null on failure.
DBusConnection* openBus(const std::string& address) {
    DBusError error;
    DBus().error_init(&error);
    DBusConnection* connection = DBus().connection_open_private(address.c_str(), &error);
    if (connection) {
        DBus().connection_set_exit_on_disconnect(connection, FALSE);
        if (!DBus().bus_register(connection, &error)) {
            DBus().connection_close(connection);
            DBus().connection_unref(connection);
            connection = nullptr;
        }
    }
    DBus().error_free(&error);
    return connection;
}

void closeBus(DBusConnection* connection) {
    if (!connection) return;
    DBus().connection_close(connection);
    DBus().connection_unref(connection);
}

// Sends a call and waits for its reply; null on an error or a timeout.
DBusMessage* call(DBusConnection* connection, DBusMessage* message) {
    if (!message) return nullptr;
    DBusError error;
    DBus().error_init(&error);
    DBusMessage* reply = DBus().connection_send_with_reply_and_block(connection, message, callTimeoutMs, &error);
    DBus().message_unref(message);
    DBus().error_free(&error);
    return reply;
}

// The accessibility bus's address: AT_SPI_BUS_ADDRESS, or what the session
// bus's org.a11y.Bus tells.
std::string accessibilityBusAddress() {
    std::string address = environment("AT_SPI_BUS_ADDRESS");
    if (!address.empty()) return address;
    DBusConnection* session = openBus(sessionBusAddress());
    if (!session) return "";
    DBusMessage* reply =
        call(session, DBus().message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    const char* text = nullptr;
    if (reply && DBus().message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) address = text;
    if (reply) DBus().message_unref(reply);
    closeBus(session);
    return address;
}

}  // namespace

TAtspiBridge::TAtspiBridge(TApplication& application)
    : FApplication(application), FAlive(std::make_shared<TAtspiBridge*>(this)), FAliveToken(FAlive) {
    if (environment("NO_AT_BRIDGE") == "1" || !application.Backend()) return;
    if (environment("AT_SPI_BUS_ADDRESS").empty() && sessionBusAddress().empty()) return;
    if (pipe2(FPipe, O_CLOEXEC) != 0) return;
    FThread = std::thread([this] { Connect(); });
}

TAtspiBridge::~TAtspiBridge() {
    FAlive.reset();
    FTree.reset();
    if (FThread.joinable()) {
        Notify('q');
        FThread.join();
    }
    closeBus(FConnection);
    for (int fd : FPipe)
        if (fd >= 0) close(fd);
}

void TAtspiBridge::Notify(char byte) {
    while (write(FPipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

// The watcher thread: connects and registers, then watches.
void TAtspiBridge::Connect() {
    // Loading libdbus here keeps its cost off the GUI thread as well.
    if (!DBus().Loaded) return;
    DBus().threads_init_default();
    const std::string address = accessibilityBusAddress();
    DBusConnection* connection = address.empty() ? nullptr : openBus(address);
    DBusMessage* reply = nullptr;
    int fd = -1;
    if (connection && DBus().connection_get_unix_fd(connection, &fd)) {
        const char* name = DBus().bus_get_unique_name(connection);
        FBusName = name ? name : "";
        DBusMessage* embed = DBus().message_new_method_call("org.a11y.atspi.Registry", TAtspiTree::RootPath,
                                                          "org.a11y.atspi.Socket", "Embed");
        if (embed) {
            DBusMessageIter iter;
            DBusMessageIter reference;
            const char* busName = FBusName.c_str();
            const char* path = TAtspiTree::RootPath;
            DBus().message_iter_init_append(embed, &iter);
            DBus().message_iter_open_container(&iter, DBUS_TYPE_STRUCT, nullptr, &reference);
            DBus().message_iter_append_basic(&reference, DBUS_TYPE_STRING, &busName);
            DBus().message_iter_append_basic(&reference, DBUS_TYPE_OBJECT_PATH, &path);
            DBus().message_iter_close_container(&iter, &reference);
        }
        reply = call(connection, embed);
    }
    if (reply && std::string_view(DBus().message_get_signature(reply)) == "(so)") {
        DBusMessageIter iter;
        DBusMessageIter reference;
        const char* name = nullptr;
        const char* path = nullptr;
        DBus().message_iter_init(reply, &iter);
        DBus().message_iter_recurse(&iter, &reference);
        DBus().message_iter_get_basic(&reference, &name);
        DBus().message_iter_next(&reference);
        DBus().message_iter_get_basic(&reference, &path);
        FRegistryName = name;
        FRegistryPath = path;
    } else {
        if (reply) DBus().message_unref(reply);
        closeBus(connection);
        return;
    }
    DBus().message_unref(reply);
    FConnection = connection;
    // From here on the connection is the GUI thread's; this thread only polls its socket.
    if (!QueuePump(/*readable=*/true)) return;

    bool watching = false;
    for (;;) {
        pollfd fds[2] = {{FPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(fds, watching ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) {
            char byte = 0;
            if (read(FPipe[0], &byte, 1) <= 0 || byte == 'q') return;
            if (byte == 'r') watching = true;
        }
        if (watching && fds[1].revents) {
            // Wait for the GUI thread to read before watching again.
            watching = false;
            if (!QueuePump(/*readable=*/true)) return;
        }
    }
}

bool TAtspiBridge::QueuePump(bool readable) const {
    return TThread::Queue([alive = FAliveToken, readable] {
        if (const auto bridge = alive.lock()) (*bridge)->Pump(readable);
    });
}

void TAtspiBridge::Send(DBusMessage* message) {
    DBus().connection_send(FConnection, message, nullptr);
    DBus().connection_flush(FConnection);
    // Flushing may have read calls, which the socket no longer shows: they
    // are answered from the loop, not in the middle of the change that sent
    // this event.
    if (!FPumpQueued && DBus().connection_get_dispatch_status(FConnection) == DBUS_DISPATCH_DATA_REMAINS)
        FPumpQueued = QueuePump(/*readable=*/false);
}

void TAtspiBridge::Pump(bool readable) {
    if (!FConnection || FDisconnected) return;
    if (!readable) FPumpQueued = false;
    if (!FTree) {
        FTree = std::make_unique<TAtspiTree>(FApplication, FBusName, [this](DBusMessage* m) { Send(m); });
        FTree->SetParentReference(FRegistryName, FRegistryPath);
        FTree->Attach();
    }
    if (readable) DBus().connection_read_write(FConnection, 0);
    // Flushing may read more: answer until nothing is left.
    do {
        while (DBusMessage* message = DBus().connection_pop_message(FConnection)) {
            if (DBusMessage* reply = FTree->Handle(message)) {
                DBus().connection_send(FConnection, reply, nullptr);
                DBus().message_unref(reply);
            }
            DBus().message_unref(message);
        }
        FTree->RunPendingActions();
        DBus().connection_flush(FConnection);
    } while (DBus().connection_get_dispatch_status(FConnection) == DBUS_DISPATCH_DATA_REMAINS);
    if (!DBus().connection_get_is_connected(FConnection)) {
        Disconnect();
        return;
    }
    if (readable) Notify('r');
}

// The bus went away: the controls are no longer observed and the watcher ends.
void TAtspiBridge::Disconnect() {
    FDisconnected = true;
    FTree.reset();
    Notify('q');
}

}  // namespace gleam

/*
 * Publishes the application's taskbar progress as D-Bus signals that a desktop launcher can show
 * on the program's icon. The constructor opens a private session bus connection and becomes the
 * taskbar observer; each progress change then goes out as one Update signal carrying the
 * application's URI and a dictionary of properties. A null FConnection marks an entry without a
 * bus, for which updates and teardown do nothing.
 */
#include <gleamgauge/platform/atspi/LauncherEntry.h>

#include "BusCalls.h"
#include "DBusApi.h"

namespace gleam {

namespace {

constexpr const char* EntryInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* EntryPath = "/com/canonical/unity/launcherentry/gleamgauge";

}  // namespace

TLauncherEntry::TLauncherEntry(std::string desktopId) : FAppUri("application://" + std::move(desktopId)) {
    // Without a session bus libdbus is not even loaded.
    const std::string address = SessionBusAddress();
    if (address.empty() || !DBus().Loaded) return;
    // Registration is bounded: a bus that never answers costs a timeout, not the program.
    FConnection = OpenBus(address, -1);
    if (FConnection) SetTaskbarObserver(this);
}

TLauncherEntry::~TLauncherEntry() {
    // Another observer may have been set since, so only this object's own registration is removed,
    // before the connection it sends on is closed.
    if (TaskbarObserver() == this) SetTaskbarObserver(nullptr);
    if (!FConnection) return;
    // What the socket takes now goes out; nothing waits for a bus that does not read.
    DBus().connection_read_write(FConnection, 0);
    CloseBus(FConnection);
}

std::vector<TLauncherEntry::TProperty> TLauncherEntry::UpdateProperties(const TTaskbarProgress& progress) {
    const bool visible = progress.State == TTaskbarState::tsNormal || progress.State == TTaskbarState::tsPaused ||
                         progress.State == TTaskbarState::tsError;
    // An error at fraction 0.4 gives progress 0.4, progress-visible true and urgent true; a state
    // that is not visible gives 0.0, false and false.
    return {{"progress", true, visible ? progress.Fraction : 0.0, false},
            {"progress-visible", false, 0, visible},
            {"urgent", false, 0, progress.State == TTaskbarState::tsError}};
}

void TLauncherEntry::TaskbarProgressChanged(const TTaskbarProgress& progress) {
    if (!FConnection) return;
    DBusMessage* signal = DBus().message_new_signal(EntryPath, EntryInterface, "Update");
    if (!signal) return;
    DBusMessageIter args;
    DBus().message_iter_init_append(signal, &args);
    const char* uri = FAppUri.c_str();
    DBus().message_iter_append_basic(&args, DBUS_TYPE_STRING, &uri);
    DBusMessageIter dict;
    // The arguments have the signature sa{sv}. Containers must close innermost first: variant,
    // entry, then array.
    DBus().message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const TProperty& property : UpdateProperties(progress)) {
        DBusMessageIter entry;
        DBusMessageIter variant;
        DBus().message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* name = property.Name.c_str();
        DBus().message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
        if (property.IsDouble) {
            DBus().message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "d", &variant);
            DBus().message_iter_append_basic(&variant, DBUS_TYPE_DOUBLE, &property.Number);
        } else {
            // libdbus reads a boolean through the pointer as a 32-bit dbus_bool_t, so the address
            // of a C++ bool would not do.
            const dbus_bool_t flag = property.Flag ? TRUE : FALSE;
            DBus().message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
            DBus().message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
        }
        DBus().message_iter_close_container(&entry, &variant);
        DBus().message_iter_close_container(&dict, &entry);
    }
    DBus().message_iter_close_container(&args, &dict);
    // Sending only queues the message under libdbus's own reference; the zero timeout then writes
    // without blocking, and ours can be released.
    DBus().connection_send(FConnection, signal, nullptr);
    DBus().connection_read_write(FConnection, 0);
    DBus().message_unref(signal);
}

}  // namespace gleam

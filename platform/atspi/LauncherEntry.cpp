#include <gleamgauge/platform/atspi/LauncherEntry.h>

#include <sys/stat.h>

#include <cstdlib>

#include <gleamgauge/platform/atspi/DBusApi.h>

namespace gleam {

namespace {

constexpr const char* EntryInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* EntryPath = "/com/canonical/unity/launcherentry/gleamgauge";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The session bus's address, without starting one; empty when there is none.
std::string sessionBusAddress() {
    std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address.empty()) return address;
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return "unix:path=" + runtime + "/bus";
    return "";
}

}  // namespace

TLauncherEntry::TLauncherEntry(std::string desktopId) : FAppUri("application://" + std::move(desktopId)) {
    const std::string address = sessionBusAddress();
    if (address.empty() || !DBus().Loaded) return;
    DBusError error;
    DBus().error_init(&error);
    FConnection = DBus().connection_open_private(address.c_str(), &error);
    if (FConnection) {
        DBus().connection_set_exit_on_disconnect(FConnection, FALSE);
        if (!DBus().bus_register(FConnection, &error)) {
            DBus().connection_close(FConnection);
            DBus().connection_unref(FConnection);
            FConnection = nullptr;
        }
    }
    DBus().error_free(&error);
    if (FConnection) SetTaskbarObserver(this);
}

TLauncherEntry::~TLauncherEntry() {
    if (TaskbarObserver() == this) SetTaskbarObserver(nullptr);
    if (!FConnection) return;
    DBus().connection_flush(FConnection);
    DBus().connection_close(FConnection);
    DBus().connection_unref(FConnection);
}

std::vector<TLauncherEntry::TProperty> TLauncherEntry::UpdateProperties(const TTaskbarProgress& progress) {
    const bool visible = progress.State == TTaskbarState::tsNormal || progress.State == TTaskbarState::tsPaused ||
                         progress.State == TTaskbarState::tsError;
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
            const dbus_bool_t flag = property.Flag ? TRUE : FALSE;
            DBus().message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
            DBus().message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &flag);
        }
        DBus().message_iter_close_container(&entry, &variant);
        DBus().message_iter_close_container(&dict, &entry);
    }
    DBus().message_iter_close_container(&args, &dict);
    DBus().connection_send(FConnection, signal, nullptr);
    DBus().connection_flush(FConnection);
    DBus().message_unref(signal);
}

}  // namespace gleam

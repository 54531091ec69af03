#include "DBusApi.h"

#include <dlfcn.h>

namespace gleam {

const TDBusApi& DBus() {
    static const TDBusApi api = [] {
        TDBusApi a;
        // Kept for the life of the process, as libdbus keeps state of its own.
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library) return a;
        bool all = true;
#define GLEAM_DBUS_LOAD(name)                                                    \
    a.name = reinterpret_cast<decltype(a.name)>(dlsym(library, "dbus_" #name)); \
    all = all && a.name != nullptr;
        GLEAM_DBUS_FUNCTIONS(GLEAM_DBUS_LOAD)
#undef GLEAM_DBUS_LOAD
        a.Loaded = all;
        return a;
    }();
    return api;
}

}  // namespace gleam

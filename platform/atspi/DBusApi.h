#pragma once

#include <dbus/dbus.h>

namespace gleam {

// libdbus-1, loaded when the bridge first needs it rather than linked: a
// program that never meets a session bus maps neither it nor what it
// depends on (libsystemd and its compression libraries, about 1 MiB).
// Each member is the libdbus function of that name with "dbus_" in front.
#define GLEAM_DBUS_FUNCTIONS(X) \
    X(bus_get_unique_name) \
    X(bus_set_unique_name) \
    X(connection_close) \
    X(connection_get_dispatch_status) \
    X(connection_get_is_authenticated) \
    X(connection_get_is_connected) \
    X(connection_get_outgoing_size) \
    X(connection_get_unix_fd) \
    X(connection_has_messages_to_send) \
    X(connection_open_private) \
    X(connection_pop_message) \
    X(connection_read_write) \
    X(connection_send) \
    X(connection_set_exit_on_disconnect) \
    X(connection_set_max_received_size) \
    X(connection_unref) \
    X(error_free) \
    X(error_init) \
    X(free) \
    X(message_get_args) \
    X(message_get_interface) \
    X(message_get_member) \
    X(message_get_no_reply) \
    X(message_get_path) \
    X(message_get_reply_serial) \
    X(message_get_serial) \
    X(message_get_signature) \
    X(message_get_type) \
    X(message_has_path) \
    X(message_is_method_call) \
    X(message_iter_append_basic) \
    X(message_iter_close_container) \
    X(message_iter_get_arg_type) \
    X(message_iter_get_basic) \
    X(message_iter_init) \
    X(message_iter_init_append) \
    X(message_iter_next) \
    X(message_iter_open_container) \
    X(message_iter_recurse) \
    X(message_new_error) \
    X(message_new_method_call) \
    X(message_new_method_return) \
    X(message_new_signal) \
    X(message_unref) \
    X(signature_iter_get_signature) \
    X(signature_iter_init) \
    X(signature_iter_next) \
    X(threads_init_default) \

struct TDBusApi {
#define GLEAM_DBUS_MEMBER(name) decltype(&::dbus_##name) name = nullptr;
    GLEAM_DBUS_FUNCTIONS(GLEAM_DBUS_MEMBER)
#undef GLEAM_DBUS_MEMBER
    // Whether the library and every function were found.
    bool Loaded = false;
};

// The library's functions, loaded at the first call (from any thread);
// Loaded is false when it is not installed.
const TDBusApi& DBus();

}  // namespace gleam

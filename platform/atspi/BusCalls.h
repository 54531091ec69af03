#pragma once

// Bus connections that never wait without a bound, shared by the
// accessibility bridge and the launcher entry.

#include <string>

#include "DBusApi.h"

namespace gleam {

// The session bus's address, without starting one: the environment's, or
// the per-user bus of systemd's user session. Empty when there is none.
std::string SessionBusAddress();

// A private connection to the bus at `address`, registered within
// TAtspiBridge::CallTimeoutMs (or until `cancelFd`, when not -1, becomes
// readable), that does not end the process when it breaks; null otherwise.
DBusConnection* OpenBus(const std::string& address, int cancelFd);

void CloseBus(DBusConnection* connection);

}  // namespace gleam

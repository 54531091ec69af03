#pragma once

// The wake-up descriptor of a backend that waits in poll (X11, Wayland): an
// eventfd that Wake makes readable from any thread (or a signal handler),
// polled beside the display's descriptor, and drained when the wait ends.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

class TWakeFd {
public:
    // Throws EOutOfResources when the system has no descriptor to give.
    TWakeFd() : FFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (FFd < 0) throw EOutOfResources("Cannot make the wake-up descriptor");
    }
    ~TWakeFd() { close(FFd); }
    TWakeFd(const TWakeFd&) = delete;
    TWakeFd& operator=(const TWakeFd&) = delete;

    // For poll, with POLLIN.
    int Fd() const { return FFd; }
    // Ends the current or the next wait; safe from any thread and from a
    // signal handler (one write). Wakes before a drain count as one.
    void Wake() const { Wake(FFd); }
    static void Wake(int fd) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
    }
    // Takes back every wake so far, once poll said the descriptor is
    // readable; false when there was none.
    bool Drain() const {
        uint64_t count = 0;
        return read(FFd, &count, sizeof count) == ssize_t(sizeof count) && count > 0;
    }

private:
    int FFd;
};

}  // namespace gleam

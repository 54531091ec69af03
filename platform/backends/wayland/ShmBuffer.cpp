/*
 * Allocates a window buffer in memory shared with the Wayland compositor. The constructor maps an
 * anonymous file, wraps it in a wl_buffer and registers for its release, which clears FBusy. The
 * release arrives while the program dispatches Wayland events.
 */
#include "ShmBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <gleamgauge/platform/graphics/Exceptions.h>

namespace gleam {

namespace {


[[noreturn]] void fail(const std::string& what) {
    throw EOutOfResources("Cannot make a window buffer: " + what + ": " + std::strerror(errno));
}

}  // namespace

// At most 536870911 pixels fit: 16384 x 16384 passes, 32768 x 16384 is one too many. When this
// throws, the destructor does not run, so each failure closes the file itself.
TShmBuffer::TShmBuffer(wl_shm* shm, int32_t width, int32_t height) : FWidth(width), FHeight(height) {
    // The pool's size is a 32-bit number.
    if (width <= 0 || height <= 0 || int64_t(width) * height > INT32_MAX / 4) {
        // No system call failed here, but fail() reads its reason from errno.
        errno = EINVAL;
        fail(std::to_string(width) + " x " + std::to_string(height) + " pixels");
    }
    FBytes = size_t(width) * size_t(height) * 4;
    const int fd = memfd_create("gleamgauge-buffer", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create");
    if (ftruncate(fd, off_t(FBytes)) != 0) {
        close(fd);
        fail("ftruncate");
    }
    void* pixels = mmap(nullptr, FBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        fail("mmap");
    }
    FPixels = static_cast<uint32_t*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(FBytes));
    FBuffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory; neither the pool nor the file is needed any more.
    wl_shm_pool_destroy(pool);
    close(fd);
    // Static, because Wayland keeps the pointer, not a copy.
    static const wl_buffer_listener listener = {
        [](void* data, wl_buffer*) { static_cast<TShmBuffer*>(data)->FBusy = false; },
    };
    // Wayland also keeps `this`, so the object must stay at its address.
    wl_buffer_add_listener(FBuffer, &listener, this);
}

TShmBuffer::~TShmBuffer() {
    // The buffer goes first, so no release can reach a dead object.
    if (FBuffer) wl_buffer_destroy(FBuffer);
    if (FPixels) munmap(FPixels, FBytes);
}

}  // namespace gleam

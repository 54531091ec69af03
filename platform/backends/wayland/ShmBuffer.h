#pragma once

#include <cstddef>
#include <cstdint>

#include <gleamgauge/platform/graphics/Types.h>

struct wl_buffer;
struct wl_shm;

namespace gleam {

// One wl_shm buffer of XRGB8888 pixels in its own shared-memory file. The
// compositor reads it between an attach and its release event; Busy() is
// true for that time, and the pixels must not be written then.
//
// Missing() is the part of the window's latest content that this buffer
// does not hold yet (its bounding rectangle): a buffer is brought up to date
// from the window's content just before it is attached.
class TShmBuffer {
public:
    // Throws EOutOfResources when the memory or the buffer cannot be had.
    TShmBuffer(wl_shm* shm, int32_t width, int32_t height);
    ~TShmBuffer();
    TShmBuffer(const TShmBuffer&) = delete;
    TShmBuffer& operator=(const TShmBuffer&) = delete;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    wl_buffer* Buffer() const { return FBuffer; }
    uint32_t* Row(int32_t y) { return FPixels + ptrdiff_t(y) * FWidth; }

    bool Busy() const { return FBusy; }
    void SetBusy() { FBusy = true; }

    const TRect& Missing() const { return FMissing; }
    void AddMissing(const TRect& area) { FMissing = Union(FMissing, area); }
    void ClearMissing() { FMissing = {}; }

private:
    int32_t FWidth;
    int32_t FHeight;
    size_t FBytes = 0;
    uint32_t* FPixels = nullptr;
    wl_buffer* FBuffer = nullptr;
    bool FBusy = false;
    TRect FMissing;
};

}  // namespace gleam

#pragma once

// A compositor inside the test's own process, for the Wayland backend's
// windows: libwayland-server behind one end of a socket pair, the client's
// wl_display on the other. It offers wl_compositor 4, wl_shm, xdg_wm_base
// and a seat with a pointer and a US keyboard, records what each surface
// commits, and sends configure, frame done, buffer release and input only
// when the test says so. Both ends run on the test's thread: Pump passes
// messages both ways for as many rounds as a request, its answer and the
// client's reply to that take. A client that connects by itself (the
// backend's connection, through WAYLAND_SOCKET) is served from a thread
// while it starts up (ServeWhile), then pumped like the compositor's own.
//
// Buffers are held from the commit that attaches them until the test
// releases them, as a compositor that is still showing or reading them
// would. What a held buffer held when it was committed is kept, so that a
// client writing into it meanwhile is seen.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gleamgauge/platform/graphics/Types.h>

struct wl_client;
struct wl_compositor;
struct wl_display;
struct wl_resource;
struct wl_shm;
struct xdg_wm_base;

namespace gleam::testing {

class TTestCompositor {
public:
    // One wl_surface.commit and what it carried.
    struct TCommit {
        // An attach came with it; Buffer is then the buffer's number (from
        // 1, in the order buffers were first attached), 0 for a null buffer.
        bool Attached = false;
        int Buffer = 0;
        std::vector<TRect> Damage;
        bool FrameRequested = false;
        // The buffer scale in force after the commit.
        int32_t BufferScale = 1;
    };

    // `ownClient`: the compositor connects its own client display; else
    // ClientSocket is left for a client to connect to.
    explicit TTestCompositor(bool ownClient = true);
    ~TTestCompositor();
    TTestCompositor(const TTestCompositor&) = delete;
    TTestCompositor& operator=(const TTestCompositor&) = delete;

    // The client's end, with the globals bound.
    wl_display* Display() const { return FClientDisplay; }
    wl_compositor* Compositor() const { return FCompositor; }
    wl_shm* Shm() const { return FShm; }
    xdg_wm_base* WmBase() const { return FWmBase; }

    // Passes requests and events both ways, a few rounds.
    void Pump();

    // The client's end of the socket when the compositor has no client of
    // its own, for WAYLAND_SOCKET.
    int ClientSocket() const { return FClientSocket; }
    // Answers from a thread while `starting` runs (a client's start-up with
    // its round trips); afterwards Pump serves the client set by SetClient.
    void ServeWhile(const std::function<void()>& starting);
    void SetClient(wl_display* display) { FClientDisplay = display; }

    // Input to the toplevel surface (else the last surface made), in
    // logical units; each pumps.
    void PointerEnter(double x, double y);
    void PointerMotion(double x, double y);
    void PointerButton(uint32_t button, bool pressed);
    void PointerLeave();
    void KeyboardEnter();
    void KeyboardLeave();
    void Key(uint32_t evdevKey, bool pressed);
    // The modifiers held, by name ("Shift", "Control"...).
    void Modifiers(const std::vector<const char*>& names);
    void RepeatInfo(int32_t rate, int32_t delayMs);

    // Commits of the one surface that has a toplevel role (the last made).
    const std::vector<TCommit>& Commits() const;
    // Sends the toplevel a configure of a logical size (0 x 0: the client
    // chooses), floating or in a state that sets the size, then pumps.
    enum class TState { Floating, Maximized, Fullscreen, TiledLeft };
    void Configure(int32_t width, int32_t height, TState state = TState::Floating);
    // Ends every frame callback that a commit has made current, then pumps.
    void FrameDone();
    // Lets the client have a held buffer back, then pumps.
    void Release(int buffer);
    // Buffers held now, and how many buffers the client has attached so far.
    std::vector<int> Held() const;
    int BuffersSeen() const { return FNextBuffer - 1; }
    // A buffer's pixels (XRGB words, row after row) as they are now; empty
    // when the client destroyed it.
    std::vector<uint32_t> Pixels(int buffer) const;
    int32_t BufferWidth(int buffer) const;
    // Held buffers whose pixels changed since the commit that attached them,
    // and attaches of a buffer still held: either means that the client
    // wrote a buffer the compositor may still be reading.
    std::vector<int> RewrittenWhileHeld() const;
    int AttachesOfHeldBuffers() const { return FAttachesOfHeld; }
    // Protocol errors the client caused (an invalid buffer size...).
    int Errors() const { return FErrors; }

    struct TSurface;
    struct TBuffer;

private:
    friend struct TServerAccess;
    TBuffer* BufferOf(wl_resource* resource);
    TBuffer* Numbered(int buffer) const;
    wl_resource* InputSurface() const;

    wl_display* FServer = nullptr;
    wl_client* FClient = nullptr;
    wl_display* FClientDisplay = nullptr;
    wl_compositor* FCompositor = nullptr;
    wl_shm* FShm = nullptr;
    xdg_wm_base* FWmBase = nullptr;

    std::vector<std::unique_ptr<TSurface>> FSurfaces;
    TSurface* FToplevelSurface = nullptr;
    std::map<wl_resource*, std::unique_ptr<TBuffer>> FBuffers;
    // Buffers the client destroyed, kept for their numbers.
    std::vector<std::unique_ptr<TBuffer>> FGone;
    // Frame callbacks that commits made current: the next FrameDone ends them.
    std::vector<wl_resource*> FCurrentCallbacks;
    int FNextBuffer = 1;
    uint32_t FSerial = 1;
    int FClientSocket = -1;
    bool FOwnClient = true;
    // The seat's devices, once the client asked for them.
    wl_resource* FPointer = nullptr;
    wl_resource* FKeyboard = nullptr;
    std::string FKeymap;

    int FAttachesOfHeld = 0;
    int FErrors = 0;
};

}  // namespace gleam::testing

/*
 * Runs a Wayland server inside the test process and records what one client asks of it, so that a
 * test can play the compositor. Request handlers collect pending surface state, and a commit turns
 * it into a record and marks its buffer as held until the test releases it. The methods that send
 * input, configure, frame and release events end in Pump, which runs both ends of the socket on
 * the calling thread until the client has reacted. The constructor either connects the client
 * itself or leaves the raw socket for one that connects on its own; ServeWhile then serves that
 * client from a second thread while it starts.
 */
#include "TestCompositor.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>
#include <sys/mman.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstring>
#include <stdexcept>
#include <string>

#include "xdg-shell-server-protocol.h"

namespace gleam::testing {

// One client buffer, known by a number given when it is first committed. The record outlives the
// client's buffer, so the number keeps its meaning.
struct TTestCompositor::TBuffer {
    // The destroy listener receives only its own address, and gets from there to the compositor
    // through this pointer.
    TTestCompositor* Owner = nullptr;
    int Number = 0;
    wl_resource* Resource = nullptr;  // null once the client destroyed it
    // Embedded so that wl_container_of can find the record around it. libwayland links to this
    // address, so the record must not move.
    wl_listener Destroyed{};
    // True from the commit that attached the buffer until Release, or until the client destroys
    // it.
    bool Held = false;
    // A copy of the contents at the last commit, which RewrittenWhileHeld compares with the memory
    // as it is now.
    std::vector<uint32_t> PixelsWhenCommitted;
};

// A surface's state in two halves, as the protocol has it: requests change the pending half and
// Commit applies it. The record stays after the client destroys the surface, so its commits can
// still be read.
struct TTestCompositor::TSurface {
    TTestCompositor* Owner = nullptr;
    // What the next commit applies.
    bool Attached = false;
    // Null together with Attached means that the client attached no buffer, which is not the same
    // as not attaching at all.
    wl_resource* Buffer = nullptr;
    // Rectangles as left, top, right and bottom: a request for x 5 and width 10 is stored as 5 to
    // 15.
    std::vector<TRect> Damage;
    std::vector<wl_resource*> Callbacks;
    // Unlike the other pending fields this is not reset by a commit: a scale holds until the
    // client sets another.
    int32_t PendingScale = 1;
    // What is in force.
    int32_t Scale = 1;
    std::vector<wl_resource*> CurrentCallbacks;
    std::vector<TCommit> Commits;
    wl_resource* Resource = nullptr;  // null once the client destroyed it
    wl_resource* XdgSurface = nullptr;
    wl_resource* Toplevel = nullptr;
};

// The server's request handlers, which reach the compositor's private parts.
struct TServerAccess {
    using TSurface = TTestCompositor::TSurface;
    using TBuffer = TTestCompositor::TBuffer;

    // Surfaces, xdg surfaces and toplevels all carry the same TSurface as user data, so this
    // serves the handlers of all three.
    static TSurface& SurfaceOf(wl_resource* resource) { return *static_cast<TSurface*>(wl_resource_get_user_data(resource)); }

    // Serves destroy and release requests alike. Destroying the resource runs its destroy handler,
    // which is where the stored pointers are set to null.
    static void Destroy(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

    // Turns the pending state into one TCommit and empties it for the next round. A commit without
    // an attach is recorded too, but touches no buffer.
    static void Commit(TSurface& s) {
        TTestCompositor& c = *s.Owner;
        TTestCompositor::TCommit commit;
        commit.Attached = s.Attached;
        commit.Damage = std::move(s.Damage);
        // Has to be read before the callbacks are moved to the compositor below.
        commit.FrameRequested = !s.Callbacks.empty();
        // Applied before the buffer is looked at, because the size check must use the scale that
        // arrives with this same commit.
        s.Scale = s.PendingScale;
        commit.BufferScale = s.Scale;
        if (s.Attached && s.Buffer) {
            TBuffer* buffer = c.BufferOf(s.Buffer);
            commit.Buffer = buffer->Number;
            // Counted before Held is set, or every first attach would count as well. A nonzero
            // count means that the client reused a buffer it had not got back.
            if (buffer->Held) ++c.FAttachesOfHeld;
            buffer->Held = true;
            // Taken now, while the client has finished drawing and not yet begun the next frame.
            buffer->PixelsWhenCommitted = c.Pixels(buffer->Number);
            // The protocol asks every buffer's size to divide by the scale.
            wl_shm_buffer* shm = wl_shm_buffer_get(s.Buffer);
            // At scale 2 a width of 273 leaves a remainder of 1 and counts as an error.
            if (shm && (wl_shm_buffer_get_width(shm) % s.Scale || wl_shm_buffer_get_height(shm) % s.Scale))
                ++c.FErrors;
        }
        s.Attached = false;
        s.Buffer = nullptr;
        // Damage was moved from above, which leaves a vector in an unspecified state; clearing
        // makes it surely empty.
        s.Damage.clear();
        // Callbacks from all surfaces gather in one list and wait there, over several commits if
        // need be, until FrameDone answers them.
        for (wl_resource* callback : s.Callbacks) c.FCurrentCallbacks.push_back(callback);
        s.Callbacks.clear();
        s.Commits.push_back(std::move(commit));
    }

    static void CreateSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
        TTestCompositor& c = *static_cast<TTestCompositor*>(wl_resource_get_user_data(compositor));
        // Held by pointer, so that the address given to the resource stays valid when the vector
        // grows.
        c.FSurfaces.push_back(std::make_unique<TSurface>());
        TSurface* s = c.FSurfaces.back().get();
        s->Owner = &c;
        wl_resource* resource = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
        // Static because libwayland stores only the pointer to the table, not a copy; the other
        // handler tables here are static for the same reason.
        static const struct wl_surface_interface implementation = {
            .destroy = Destroy,
            .attach =
                [](wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
                    // Only noted here: an attach has no effect before the commit, and a second one
                    // simply replaces the first.
                    SurfaceOf(r).Attached = true;
                    SurfaceOf(r).Buffer = buffer;
                },
            .damage = [](wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
                // Surface coordinates: the tests use scale 1 where they look at it.
                SurfaceOf(r).Damage.push_back({x, y, x + w, y + h});
            },
            .frame =
                [](wl_client* cl, wl_resource* r, uint32_t callback) {
                    // A callback has no requests, so it needs no handlers. FrameDone sends its one
                    // event and destroys it.
                    SurfaceOf(r).Callbacks.push_back(wl_resource_create(cl, &wl_callback_interface, 1, callback));
                },
            .set_opaque_region = [](wl_client*, wl_resource*, wl_resource*) {},
            .set_input_region = [](wl_client*, wl_resource*, wl_resource*) {},
            .commit = [](wl_client*, wl_resource* r) { Commit(SurfaceOf(r)); },
            .set_buffer_transform = [](wl_client*, wl_resource*, int32_t) {},
            .set_buffer_scale = [](wl_client*, wl_resource* r, int32_t scale) { SurfaceOf(r).PendingScale = scale; },
            .damage_buffer =
                [](wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
                    // These are buffer pixels, kept unscaled in the same list as the surface
                    // damage above.
                    SurfaceOf(r).Damage.push_back({x, y, x + w, y + h});
                },
            .offset = nullptr,  // version 5; version 4 is offered
        };
        s->Resource = resource;
        // Destruction only clears the pointer; InputSurface passes over such surfaces when it
        // searches the list.
        wl_resource_set_implementation(resource, &implementation, s, [](wl_resource* r) { SurfaceOf(r).Resource = nullptr; });
    }

    // The data is the TTestCompositor given to wl_global_create. It becomes the resource's user
    // data, where CreateSurface picks it up.
    static void BindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
        // Regions are accepted and their contents dropped, since no test result depends on them.
        static const struct wl_region_interface region = {
            .destroy = Destroy,
            .add = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
            .subtract = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
        };
        static const struct wl_compositor_interface implementation = {
            .create_surface = CreateSurface,
            .create_region =
                [](wl_client* cl, wl_resource*, uint32_t regionId) {
                    wl_resource_set_implementation(wl_resource_create(cl, &wl_region_interface, 1, regionId), &region,
                                                   nullptr, nullptr);
                },
        };
        wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, int(version), id);
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
    }

    static void BindSeat(wl_client* client, void* data, uint32_t version, uint32_t id) {
        static const struct wl_pointer_interface pointer = {
            .set_cursor = [](wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {},
            .release = Destroy,
        };
        static const struct wl_keyboard_interface keyboard = {
            .release = Destroy,
        };
        static const struct wl_seat_interface implementation = {
            .get_pointer =
                [](wl_client* cl, wl_resource* seat, uint32_t device) {
                    auto& c = *static_cast<TTestCompositor*>(wl_resource_get_user_data(seat));
                    // The pointer methods send to this resource, so they throw until the client
                    // has asked for a pointer.
                    c.FPointer = wl_resource_create(cl, &wl_pointer_interface, wl_resource_get_version(seat), device);
                    wl_resource_set_implementation(c.FPointer, &pointer, &c, [](wl_resource* r) {
                        static_cast<TTestCompositor*>(wl_resource_get_user_data(r))->FPointer = nullptr;
                    });
                },
            .get_keyboard =
                [](wl_client* cl, wl_resource* seat, uint32_t device) {
                    auto& c = *static_cast<TTestCompositor*>(wl_resource_get_user_data(seat));
                    c.FKeyboard = wl_resource_create(cl, &wl_keyboard_interface, wl_resource_get_version(seat), device);
                    wl_resource_set_implementation(c.FKeyboard, &keyboard, &c, [](wl_resource* r) {
                        static_cast<TTestCompositor*>(wl_resource_get_user_data(r))->FKeyboard = nullptr;
                    });
                    // The keymap travels as a file descriptor, so the text is first put into an
                    // anonymous memory file.
                    const int fd = memfd_create("keymap", MFD_CLOEXEC);
                    // The size counts the terminating zero byte, because clients map the file and
                    // read it as a C string.
                    if (fd < 0 || write(fd, c.FKeymap.c_str(), c.FKeymap.size() + 1) != ssize_t(c.FKeymap.size() + 1))
                        throw std::runtime_error("cannot hand the keymap over");
                    wl_keyboard_send_keymap(c.FKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                            uint32_t(c.FKeymap.size() + 1));
                    // libwayland duplicates the descriptor when it queues the event, so this one
                    // can be closed at once.
                    close(fd);
                },
            .get_touch = nullptr,  // no touch device is offered
            .release = Destroy,
        };
        wl_resource* resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(resource, &implementation, data, nullptr);
        // Sent on binding, because a client asks for a pointer or a keyboard only after it has
        // been told that the seat has them.
        wl_seat_send_capabilities(resource, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
        // A client bound to an older version has no such event in its interface and must not be
        // sent one.
        if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(resource, "seat0");
    }

    static void GetToplevel(wl_client* client, wl_resource* xdgSurface, uint32_t id) {
        TSurface& s = SurfaceOf(xdgSurface);
        static const struct xdg_toplevel_interface implementation = {
            .destroy = Destroy,
            .set_parent = [](wl_client*, wl_resource*, wl_resource*) {},
            .set_title = [](wl_client*, wl_resource*, const char*) {},
            .set_app_id = [](wl_client*, wl_resource*, const char*) {},
            .show_window_menu = nullptr,  // neither is asked by a window without its own decorations
            .move = nullptr,
            .resize = nullptr,
            .set_max_size = [](wl_client*, wl_resource*, int32_t, int32_t) {},
            .set_min_size = [](wl_client*, wl_resource*, int32_t, int32_t) {},
            .set_maximized = [](wl_client*, wl_resource*) {},
            .unset_maximized = [](wl_client*, wl_resource*) {},
            .set_fullscreen = [](wl_client*, wl_resource*, wl_resource*) {},
            .unset_fullscreen = [](wl_client*, wl_resource*) {},
            .set_minimized = [](wl_client*, wl_resource*) {},
        };
        s.Toplevel = wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(xdgSurface), id);
        wl_resource_set_implementation(s.Toplevel, &implementation, &s, [](wl_resource* r) {
            SurfaceOf(r).Toplevel = nullptr;
        });
        // From here on Commits, Configure and the input events refer to this surface; a later
        // toplevel takes its place.
        s.Owner->FToplevelSurface = &s;
    }

    // No configure event is sent in answer. The test decides when the first one comes, by calling
    // Configure.
    static void GetXdgSurface(wl_client* client, wl_resource* base, uint32_t id, wl_resource* surface) {
        TSurface& s = SurfaceOf(surface);
        static const struct xdg_surface_interface implementation = {
            .destroy = Destroy,
            .get_toplevel = GetToplevel,
            .get_popup = nullptr,  // no popups are made
            .set_window_geometry = [](wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {},
            .ack_configure = [](wl_client*, wl_resource*, uint32_t) {},
        };
        s.XdgSurface = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(base), id);
        wl_resource_set_implementation(s.XdgSurface, &implementation, &s, [](wl_resource* r) {
            SurfaceOf(r).XdgSurface = nullptr;
        });
    }

    // The data goes unused: the xdg handlers reach the compositor through the Owner of the surface
    // they are given.
    static void BindWmBase(wl_client* client, void*, uint32_t version, uint32_t id) {
        static const struct xdg_wm_base_interface implementation = {
            .destroy = Destroy,
            .create_positioner = nullptr,
            .get_xdg_surface = GetXdgSurface,
            .pong = [](wl_client*, wl_resource*, uint32_t) {},
        };
        wl_resource* resource = wl_resource_create(client, &xdg_wm_base_interface, int(version), id);
        wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
    }
};

TTestCompositor::TTestCompositor(bool ownClient) : FOwnClient(ownClient) {
    FServer = wl_display_create();
    // wl_display_init_shm also adds the wl_shm global, so that one needs no bind function here.
    if (!FServer || wl_display_init_shm(FServer) != 0) throw std::runtime_error("cannot make a Wayland server");
    // The versions cap what a client may bind, which lets handlers of newer requests stay null.
    // Raising one means filling those in first. Version 2 of xdg_wm_base is the first with the
    // tiled states that Configure can send.
    wl_global_create(FServer, &wl_compositor_interface, 4, this, TServerAccess::BindCompositor);
    wl_global_create(FServer, &xdg_wm_base_interface, 2, this, TServerAccess::BindWmBase);
    wl_global_create(FServer, &wl_seat_interface, 5, this, TServerAccess::BindSeat);
    // A US keyboard, as most compositors start with.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    // If the context or the keymap cannot be made, the rest of the chain is skipped and no keymap
    // text is stored.
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr) {
        FKeymap = text;
        // xkbcommon returns the text in malloc'ed memory that belongs to the caller.
        std::free(text);
    }
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
    int fds[2];
    // A private socket pair needs no socket name, so the tests neither find nor disturb a
    // compositor that is already running.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("no socket pair");
    // The server takes over this end of the pair and closes it with the client.
    FClient = wl_client_create(FServer, fds[0]);
    if (!FClient) throw std::runtime_error("cannot serve the test client");
    // The other end is kept for a client that makes its own connection. Pump cannot be used before
    // FClientDisplay is set.
    if (!ownClient) {
        FClientSocket = fds[1];
        return;
    }
    FClientDisplay = wl_display_connect_to_fd(fds[1]);
    if (!FClientDisplay) throw std::runtime_error("cannot connect to the test compositor");

    // The seat is not bound in the listener below; a client that wants input binds it through a
    // registry of its own.
    wl_registry* registry = wl_display_get_registry(FClientDisplay);
    static const wl_registry_listener listener = {
        [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
            auto& c = *static_cast<TTestCompositor*>(data);
            const std::string kind = interface;
            if (kind == wl_compositor_interface.name)
                c.FCompositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, version));
            else if (kind == wl_shm_interface.name)
                c.FShm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
            else if (kind == xdg_wm_base_interface.name)
                c.FWmBase = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, version));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry_add_listener(registry, &listener, this);
    // A wl_display_roundtrip would wait forever here, as the server runs on this same thread. One
    // Pump has rounds enough to announce the globals and carry the bind requests back.
    Pump();
    // The objects bound through the registry live on without it.
    wl_registry_destroy(registry);
    if (!FCompositor || !FShm || !FWmBase) throw std::runtime_error("the test compositor's globals are missing");
}

// Takes down the client side before the server, and the client's proxies before the connection
// they belong to.
TTestCompositor::~TTestCompositor() {
    // Frees only the client's side of the object and sends no request.
    if (FCompositor) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(FCompositor));
    if (FShm) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(FShm));
    if (FWmBase) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(FWmBase));
    // A client that connected by itself disconnects by itself.
    if (FClientDisplay && FOwnClient) wl_display_disconnect(FClientDisplay);
    if (FServer) {
        // This destroys the remaining resources, whose handlers write into the surface and buffer
        // records. It therefore has to happen here, while those members still exist.
        wl_display_destroy_clients(FServer);
        wl_display_destroy(FServer);
    }
}

// Passes messages both ways without ever blocking, so that on return the client has handled what
// was sent and its answers have been recorded. Needs FClientDisplay.
void TTestCompositor::Pump() {
    wl_event_loop* loop = wl_display_get_event_loop(FServer);
    // Each round is one exchange; a handful covers a request, its answer and
    // what the client does on it.
    for (int round = 0; round < 8; ++round) {
        // The order matters: requests go out, the server handles them, and its events are flushed
        // before the client looks for them, so one round can carry a request and its answer.
        wl_display_flush(FClientDisplay);
        wl_event_loop_dispatch(loop, 0);
        wl_display_flush_clients(FServer);
        while (wl_display_prepare_read(FClientDisplay) != 0) wl_display_dispatch_pending(FClientDisplay);
        // A successful wl_display_prepare_read must be followed by either a read or a cancel;
        // polling with no timeout decides which.
        pollfd fd{wl_display_get_fd(FClientDisplay), POLLIN, 0};
        if (poll(&fd, 1, 0) > 0)
            wl_display_read_events(FClientDisplay);
        else
            wl_display_cancel_read(FClientDisplay);
        // Listeners run here and may queue new requests, which the next round sends.
        wl_display_dispatch_pending(FClientDisplay);
    }
    if (wl_display_get_error(FClientDisplay)) throw std::runtime_error("the client's connection failed");
}

// Serves the client from a second thread while the given function blocks on the calling one, as a
// toolkit does when it connects and waits for answers. The function must not call Pump or the
// methods that end in it, since the server belongs to the other thread until then.
void TTestCompositor::ServeWhile(const std::function<void()>& starting) {
    std::atomic<bool> done{false};
    std::thread server([&] {
        wl_event_loop* loop = wl_display_get_event_loop(FServer);
        while (!done) {
            // The 10 ms limit lets the thread notice the flag soon even when no messages come.
            wl_event_loop_dispatch(loop, 10);
            wl_display_flush_clients(FServer);
        }
    });
    try {
        starting();
    } catch (...) {
        // The thread has to be joined before the exception leaves: destroying a joinable
        // std::thread ends the program.
        done = true;
        server.join();
        throw;
    }
    done = true;
    server.join();
}

// The toplevel's surface takes input if there has been one; otherwise the newest surface that
// still exists, for clients that make no toplevel.
wl_resource* TTestCompositor::InputSurface() const {
    if (FToplevelSurface) return FToplevelSurface->Resource;
    for (auto s = FSurfaces.rbegin(); s != FSurfaces.rend(); ++s)
        if ((*s)->Resource) return (*s)->Resource;
    throw std::logic_error("no surface for input");
}

void TTestCompositor::PointerEnter(double x, double y) {
    if (!FPointer) throw std::logic_error("the client has no pointer");
    // Wayland coordinates are fixed point with 8 fraction bits, so 1.5 is sent as 384.
    wl_pointer_send_enter(FPointer, FSerial++, InputSurface(), wl_fixed_from_double(x), wl_fixed_from_double(y));
    // From version 5 on, clients may hold pointer events back until a frame event closes the
    // group.
    if (wl_resource_get_version(FPointer) >= WL_POINTER_FRAME_SINCE_VERSION) wl_pointer_send_frame(FPointer);
    Pump();
}

void TTestCompositor::PointerMotion(double x, double y) {
    if (!FPointer) throw std::logic_error("the client has no pointer");
    // Motion carries a time rather than a serial; the running counter serves as one that grows
    // with each event.
    wl_pointer_send_motion(FPointer, FSerial++, wl_fixed_from_double(x), wl_fixed_from_double(y));
    if (wl_resource_get_version(FPointer) >= WL_POINTER_FRAME_SINCE_VERSION) wl_pointer_send_frame(FPointer);
    Pump();
}

void TTestCompositor::PointerButton(uint32_t button, bool pressed) {
    if (!FPointer) throw std::logic_error("the client has no pointer");
    // The counter gives the serial and the time is 0. The button is an evdev code, passed on as it
    // is.
    wl_pointer_send_button(FPointer, FSerial++, 0, button,
                           pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    if (wl_resource_get_version(FPointer) >= WL_POINTER_FRAME_SINCE_VERSION) wl_pointer_send_frame(FPointer);
    Pump();
}

void TTestCompositor::PointerLeave() {
    if (!FPointer) throw std::logic_error("the client has no pointer");
    wl_pointer_send_leave(FPointer, FSerial++, InputSurface());
    Pump();
}

void TTestCompositor::KeyboardEnter() {
    if (!FKeyboard) throw std::logic_error("the client has no keyboard");
    // An empty list: no key is down when the focus arrives.
    wl_array keys;
    wl_array_init(&keys);
    wl_keyboard_send_enter(FKeyboard, FSerial++, InputSurface(), &keys);
    wl_array_release(&keys);
    Pump();
}

void TTestCompositor::KeyboardLeave() {
    if (!FKeyboard) throw std::logic_error("the client has no keyboard");
    wl_keyboard_send_leave(FKeyboard, FSerial++, InputSurface());
    Pump();
}

void TTestCompositor::Key(uint32_t evdevKey, bool pressed) {
    if (!FKeyboard) throw std::logic_error("the client has no keyboard");
    // The key is a plain evdev code. Clients add 8 to get the xkb code, so 30 is looked up as 38.
    wl_keyboard_send_key(FKeyboard, FSerial++, 0, evdevKey,
                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    Pump();
}

// Sets the whole group of held modifiers rather than adding to it, so an empty list lets all of
// them go. The names must be ones that the keymap knows.
void TTestCompositor::Modifiers(const std::vector<const char*>& names) {
    if (!FKeyboard) throw std::logic_error("the client has no keyboard");
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Compiled from the same text the client was given, so both sides number the modifiers alike.
    xkb_keymap* keymap = xkb_keymap_new_from_string(context, FKeymap.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                    XKB_KEYMAP_COMPILE_NO_FLAGS);
    uint32_t depressed = 0;
    // Each modifier is the bit at its index: Shift at 0 and Control at 2 make 1 + 4 = 5.
    for (const char* name : names) depressed |= 1u << xkb_keymap_mod_get_index(keymap, name);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_keyboard_send_modifiers(FKeyboard, FSerial++, depressed, 0, 0, 0);
    Pump();
}

void TTestCompositor::RepeatInfo(int32_t rate, int32_t delayMs) {
    if (!FKeyboard) throw std::logic_error("the client has no keyboard");
    // The event exists from version 4 of the keyboard on. A rate of 0 turns repeating off.
    wl_keyboard_send_repeat_info(FKeyboard, rate, delayMs);
    Pump();
}

const std::vector<TTestCompositor::TCommit>& TTestCompositor::Commits() const {
    // Gives the returned reference something lasting to point to while there is no toplevel.
    static const std::vector<TCommit> none;
    return FToplevelSurface ? FToplevelSurface->Commits : none;
}

void TTestCompositor::Configure(int32_t width, int32_t height, TState state) {
    if (!FToplevelSurface || !FToplevelSurface->Toplevel) throw std::logic_error("no toplevel to configure");
    wl_array states;
    wl_array_init(&states);
    // A floating window is one with no states, so the list stays empty; the others add a single
    // entry.
    if (state != TState::Floating)
        *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) =
            state == TState::Maximized    ? XDG_TOPLEVEL_STATE_MAXIMIZED
            : state == TState::Fullscreen ? XDG_TOPLEVEL_STATE_FULLSCREEN
                                          : XDG_TOPLEVEL_STATE_TILED_LEFT;
    // The toplevel event carries the size and states, and the surface event after it closes the
    // group with a serial. Clients apply the change on the second, so the order must stay. A width
    // or height of 0 leaves that size to the client.
    xdg_toplevel_send_configure(FToplevelSurface->Toplevel, width, height, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(FToplevelSurface->XdgSurface, FSerial++);
    Pump();
}

void TTestCompositor::FrameDone() {
    for (wl_resource* callback : FCurrentCallbacks) {
        // The argument is a time in the protocol; the counter makes each one later than the last.
        wl_callback_send_done(callback, FSerial++);
        // The done event ends a callback's life, so the server drops its resource as well.
        wl_resource_destroy(callback);
    }
    // Cleared before Pump, because the client may draw and ask for its next callback in there, and
    // clearing afterwards would lose it.
    FCurrentCallbacks.clear();
    Pump();
}

void TTestCompositor::Release(int buffer) {
    TBuffer* b = Numbered(buffer);
    // A buffer that the client destroyed no longer counts as held, so releasing it throws just as
    // an unknown number does.
    if (!b || !b->Held) throw std::logic_error("buffer " + std::to_string(buffer) + " is not held");
    b->Held = false;
    if (b->Resource) wl_buffer_send_release(b->Resource);
    Pump();
}

std::vector<int> TTestCompositor::Held() const {
    std::vector<int> held;
    // Destroyed buffers are not searched, since they are never held.
    for (const auto& [resource, buffer] : FBuffers)
        if (buffer->Held) held.push_back(buffer->Number);
    // The map is keyed by resource, so sorting is what gives tests a list they can compare.
    std::sort(held.begin(), held.end());
    return held;
}

// Copies the buffer as it is now into tightly packed rows. The result is empty if the number is
// unknown, the client destroyed the buffer, or it is not shared memory.
std::vector<uint32_t> TTestCompositor::Pixels(int buffer) const {
    TBuffer* b = Numbered(buffer);
    wl_shm_buffer* shm = b && b->Resource ? wl_shm_buffer_get(b->Resource) : nullptr;
    if (!shm) return {};
    const int32_t width = wl_shm_buffer_get_width(shm);
    const int32_t height = wl_shm_buffer_get_height(shm);
    const int32_t stride = wl_shm_buffer_get_stride(shm);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    // Between begin and end, libwayland catches the fault that a client causes by shrinking the
    // memory behind the buffer.
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
    // Copied row by row because the stride may exceed the pixels: at width 10 and stride 64, 40
    // bytes are taken and 24 skipped.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(pixels.data() + ptrdiff_t(y) * width, data + ptrdiff_t(y) * stride, size_t(width) * 4);
    wl_shm_buffer_end_access(shm);
    return pixels;
}

// Gives 0 where Pixels would give an empty list.
int32_t TTestCompositor::BufferWidth(int buffer) const {
    TBuffer* b = Numbered(buffer);
    wl_shm_buffer* shm = b && b->Resource ? wl_shm_buffer_get(b->Resource) : nullptr;
    return shm ? wl_shm_buffer_get_width(shm) : 0;
}

// Finds buffers that the client drew into before getting them back. Only a difference shows:
// writing the same pixels again goes unnoticed.
std::vector<int> TTestCompositor::RewrittenWhileHeld() const {
    std::vector<int> rewritten;
    for (const auto& [resource, buffer] : FBuffers)
        if (buffer->Held && Pixels(buffer->Number) != buffer->PixelsWhenCommitted) rewritten.push_back(buffer->Number);
    std::sort(rewritten.begin(), rewritten.end());
    return rewritten;
}

// Finds the record of a buffer, or makes one at first sight. Commit calls it, so numbers follow
// the order of first commits, not of creation.
TTestCompositor::TBuffer* TTestCompositor::BufferOf(wl_resource* resource) {
    // The lookup itself adds an empty slot for an unknown resource, which the next lines fill.
    auto& slot = FBuffers[resource];
    if (!slot) {
        slot = std::make_unique<TBuffer>();
        slot->Owner = this;
        slot->Number = FNextBuffer++;
        slot->Resource = resource;
        slot->Destroyed.notify = [](wl_listener* listener, void*) {
            TBuffer* buffer = wl_container_of(listener, buffer, Destroyed);
            // Kept under a key no live resource has, so that its number
            // stays known and a new buffer at this address is a new one.
            TTestCompositor& c = *buffer->Owner;
            // Extracting the node keeps the record alive, which matters because it contains the
            // listener that is running right now.
            auto node = c.FBuffers.extract(buffer->Resource);
            buffer->Resource = nullptr;
            buffer->Held = false;
            // The record outlives the resource, so its link must leave the resource's listener
            // list before that goes away.
            wl_list_remove(&buffer->Destroyed.link);
            c.FGone.push_back(std::move(node.mapped()));
        };
        wl_resource_add_destroy_listener(resource, &slot->Destroyed);
    }
    return slot.get();
}

// Searches the live buffers first and then the destroyed ones. Numbers are not reused, so at most
// one matches; an unknown number gives null.
TTestCompositor::TBuffer* TTestCompositor::Numbered(int buffer) const {
    for (const auto& [resource, b] : FBuffers)
        if (b->Number == buffer) return b.get();
    for (const auto& b : FGone)
        if (b->Number == buffer) return b.get();
    return nullptr;
}

}  // namespace gleam::testing

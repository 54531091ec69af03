// The X11 backend against a private Xvfb, with the xcb calls that carry its
// shared-memory images passed through a recorder first (a link seam: the
// binary is linked with --wrap for them, see tests/CMakeLists.txt). The
// recorder can hold the server's completion events back, as a slow server
// would send them late, and reports every image written, put again or
// detached while the server may still be reading it. It lets held
// completions through once the program makes a round trip, since by then a
// real server has sent them. Also here: Wake from another thread, and what
// another client (a window manager) sees of a window and its answers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gleamgauge/platform/graphics/Bitmap.h>

#include "platform/backends/x11/X11Backend.h"

namespace {

// One ShmPutImage the server may still be reading: the rows of its source
// area in the segment, as they were when it was sent.
struct TPut {
    xcb_shm_seg_t Segment = 0;
    uint32_t Sequence = 0;
    const uint8_t* First = nullptr;  // the area's first byte
    size_t Stride = 0;
    size_t RowBytes = 0;
    std::vector<uint8_t> Rows;

    bool Changed() const {
        for (size_t y = 0; y < Rows.size() / RowBytes; ++y)
            if (std::memcmp(First + y * Stride, Rows.data() + y * RowBytes, RowBytes) != 0) return true;
        return false;
    }
};

// What the recorder knows; the backend runs on the test's thread.
struct TRecorder {
    std::map<int, uint8_t*> Attached;            // shmid -> address
    std::map<xcb_shm_seg_t, uint8_t*> Segments;  // -> address
    // From a put until its completion reaches the program.
    std::vector<TPut> Outstanding;
    std::vector<uint32_t> PutSequences;
    bool Hold = false;
    std::deque<xcb_generic_event_t*> Held;
    std::deque<xcb_generic_event_t*> Ready;
    std::vector<std::string> Violations;
    xcb_connection_t* Connection = nullptr;

    void CheckAll(const char* when) {
        for (const TPut& put : Outstanding)
            if (put.Changed())
                Violations.push_back("the area of put " + std::to_string(put.Sequence) +
                                     " rewritten before its completion (" + when + ")");
    }
    void Reset() {
        for (xcb_generic_event_t* e : Held) std::free(e);
        for (xcb_generic_event_t* e : Ready) std::free(e);
        *this = {};
    }
};
TRecorder recorder;

uint8_t completionCode(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    return ext && ext->present ? uint8_t(ext->first_event + XCB_SHM_COMPLETION) : 0;
}

const xcb_shm_completion_event_t* asCompletion(xcb_connection_t* c, const xcb_generic_event_t* e) {
    const uint8_t code = completionCode(c);
    return code && (e->response_type & 0x7F) == code ? reinterpret_cast<const xcb_shm_completion_event_t*>(e) : nullptr;
}

// The program sees a completion: the server has done with that put, and
// with every earlier one on the segment (completions come in order).
void seen(const xcb_shm_completion_event_t& completion) {
    recorder.CheckAll("at a completion");
    const uint32_t sequence = reinterpret_cast<const xcb_generic_event_t&>(completion).full_sequence;
    std::erase_if(recorder.Outstanding,
                  [&](const TPut& put) { return put.Segment == completion.shmseg && put.Sequence <= sequence; });
}

}  // namespace

extern "C" {

void* __real_shmat(int id, const void* address, int flags);
xcb_void_cookie_t __real_xcb_shm_attach_checked(xcb_connection_t* c, xcb_shm_seg_t seg, uint32_t shmid, uint8_t ro);
xcb_void_cookie_t __real_xcb_shm_detach(xcb_connection_t* c, xcb_shm_seg_t seg);
xcb_void_cookie_t __real_xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc,
                                           uint16_t totalWidth, uint16_t totalHeight, uint16_t srcX, uint16_t srcY,
                                           uint16_t srcWidth, uint16_t srcHeight, int16_t dstX, int16_t dstY,
                                           uint8_t depth, uint8_t format, uint8_t sendEvent, xcb_shm_seg_t seg,
                                           uint32_t offset);
xcb_generic_event_t* __real_xcb_poll_for_event(xcb_connection_t* c);
xcb_generic_event_t* __real_xcb_poll_for_queued_event(xcb_connection_t* c);
xcb_get_input_focus_reply_t* __real_xcb_get_input_focus_reply(xcb_connection_t* c, xcb_get_input_focus_cookie_t cookie,
                                                              xcb_generic_error_t** e);

void* __wrap_shmat(int id, const void* address, int flags) {
    void* attached = __real_shmat(id, address, flags);
    if (attached != reinterpret_cast<void*>(-1)) recorder.Attached[id] = static_cast<uint8_t*>(attached);
    return attached;
}

xcb_void_cookie_t __wrap_xcb_shm_attach_checked(xcb_connection_t* c, xcb_shm_seg_t seg, uint32_t shmid, uint8_t ro) {
    recorder.Segments[seg] = recorder.Attached[int(shmid)];
    return __real_xcb_shm_attach_checked(c, seg, shmid, ro);
}

xcb_void_cookie_t __wrap_xcb_shm_detach(xcb_connection_t* c, xcb_shm_seg_t seg) {
    recorder.CheckAll("at a detach");
    for (const TPut& put : recorder.Outstanding)
        if (put.Segment == seg)
            recorder.Violations.push_back("the segment of put " + std::to_string(put.Sequence) +
                                          " detached before its completion");
    std::erase_if(recorder.Outstanding, [&](const TPut& put) { return put.Segment == seg; });
    recorder.Segments.erase(seg);
    return __real_xcb_shm_detach(c, seg);
}

xcb_void_cookie_t __wrap_xcb_shm_put_image(xcb_connection_t* c, xcb_drawable_t drawable, xcb_gcontext_t gc,
                                           uint16_t totalWidth, uint16_t totalHeight, uint16_t srcX, uint16_t srcY,
                                           uint16_t srcWidth, uint16_t srcHeight, int16_t dstX, int16_t dstY,
                                           uint8_t depth, uint8_t format, uint8_t sendEvent, xcb_shm_seg_t seg,
                                           uint32_t offset) {
    recorder.CheckAll("at the next put");
    const xcb_void_cookie_t cookie = __real_xcb_shm_put_image(c, drawable, gc, totalWidth, totalHeight, srcX, srcY,
                                                              srcWidth, srcHeight, dstX, dstY, depth, format,
                                                              sendEvent, seg, offset);
    // 32 bits a pixel, the only format the backend uses.
    TPut put;
    put.Segment = seg;
    put.Sequence = cookie.sequence;
    put.Stride = size_t(totalWidth) * 4;
    put.RowBytes = size_t(srcWidth) * 4;
    put.First = recorder.Segments[seg] + offset + size_t(srcY) * put.Stride + size_t(srcX) * 4;
    for (size_t y = 0; y < srcHeight; ++y)
        put.Rows.insert(put.Rows.end(), put.First + y * put.Stride, put.First + y * put.Stride + put.RowBytes);
    if (put.RowBytes) recorder.Outstanding.push_back(std::move(put));
    recorder.PutSequences.push_back(cookie.sequence);
    recorder.Connection = c;
    return cookie;
}

namespace {

xcb_generic_event_t* nextEvent(xcb_connection_t* c, xcb_generic_event_t* (*read)(xcb_connection_t*)) {
    // The test's own connections (a window manager's part) go straight through.
    if (c != recorder.Connection) return read(c);
    if (!recorder.Ready.empty()) {
        xcb_generic_event_t* e = recorder.Ready.front();
        recorder.Ready.pop_front();
        if (const auto* completion = asCompletion(c, e)) seen(*completion);
        return e;
    }
    while (xcb_generic_event_t* e = read(c)) {
        const auto* completion = asCompletion(c, e);
        if (!completion) return e;
        if (recorder.Hold) {
            recorder.Held.push_back(e);
            continue;
        }
        seen(*completion);
        return e;
    }
    return nullptr;
}

}  // namespace

xcb_generic_event_t* __wrap_xcb_poll_for_event(xcb_connection_t* c) { return nextEvent(c, __real_xcb_poll_for_event); }

xcb_generic_event_t* __wrap_xcb_poll_for_queued_event(xcb_connection_t* c) {
    return nextEvent(c, __real_xcb_poll_for_queued_event);
}

namespace {

// Takes in what the server has sent so far: completions to hold, the rest
// in its order.
void takeQueued(xcb_connection_t* c) {
    while (xcb_generic_event_t* event = __real_xcb_poll_for_queued_event(c))
        (asCompletion(c, event) ? recorder.Held : recorder.Ready).push_back(event);
}

}  // namespace

// A reply means that the server has handled every earlier request: the
// completions held back are now in the program's queue, before the reply.
xcb_get_input_focus_reply_t* __wrap_xcb_get_input_focus_reply(xcb_connection_t* c, xcb_get_input_focus_cookie_t cookie,
                                                              xcb_generic_error_t** e) {
    xcb_get_input_focus_reply_t* reply = __real_xcb_get_input_focus_reply(c, cookie, e);
    if (c != recorder.Connection) return reply;
    takeQueued(c);
    for (xcb_generic_event_t* held : recorder.Held) recorder.Ready.push_back(held);
    recorder.Held.clear();
    return reply;
}

}  // extern "C"

namespace gleam {
namespace {

// A private Xvfb for this process; DISPLAY names it.
class TPrivateServer {
public:
    TPrivateServer() {
        // Without -noreset the server resets when the probe below leaves, and
        // refuses connections meanwhile. Servers started at the same moment may race for a number; the
        // loser ends after reporting it, and the number then names another
        // test's server. Ours is known by its screen width, this process's own.
        for (int attempt = 0; attempt < 3 && Display.empty(); ++attempt) Start();
    }
    ~TPrivateServer() { Stop(); }
    std::string Display;

private:
    void Start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string screen = Screen();
        FPid = fork();
        if (FPid == 0) {
            const std::string fd = std::to_string(fds[1]);
            close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 5000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) {
            xcb_connection_t* probe = xcb_connect((":" + number).c_str(), nullptr);
            const bool answers = !xcb_connection_has_error(probe) &&
                                 xcb_setup_roots_iterator(xcb_get_setup(probe)).data->width_in_pixels == Width();
            xcb_disconnect(probe);
            if (answers) {
                Display = ":" + number;
                setenv("DISPLAY", Display.c_str(), 1);
                return;
            }
        }
        Stop();
    }
    static uint16_t Width() { return uint16_t(320 + getpid() % 1000); }
    static std::string Screen() { return std::to_string(Width()) + "x240x24"; }
    void Stop() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
        FPid = -1;
    }
    pid_t FPid = -1;
};

TBitmap filled(int32_t width, int32_t height, uint8_t shade) {
    TBitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) bitmap.Row(y)[x] = {uint8_t(shade + y / 256), uint8_t(x), uint8_t(y)};  // no two rows alike
    return bitmap;
}

struct X11ServerTest : ::testing::Test {
    TPrivateServer Server;
    std::unique_ptr<TX11Backend> Backend;
    TWindowId Window = 0;

    void SetUp() override {
        ASSERT_FALSE(Server.Display.empty()) << "Xvfb did not start";
        recorder.Reset();
        TBackendOptions options;
        options.X11.SharedMemory = TBackendOptions::TX11::TSharedMemory::EveryArea;
        Backend = std::make_unique<TX11Backend>(options);
        TWindowOptions window;
        window.ClientWidth = 64;
        window.ClientHeight = 48;
        Window = Backend->CreateNativeWindow(window);
        RoundTrip(Window);
    }
    // Afterwards the server has every request so far: another client can
    // see the window.
    void RoundTrip(TWindowId window) {
        int32_t x = 0;
        int32_t y = 0;
        Backend->WindowScreenOrigin(window, x, y);
    }
    void TearDown() override {
        Backend.reset();
        recorder.Reset();
    }
    void Present(uint8_t shade, int32_t width = 64, int32_t height = 48, TRect area = {}) {
        const TBitmap frame = filled(width, height, shade);
        Backend->Present(Window, frame, area.IsEmpty() ? TRect{0, 0, width, height} : area);
    }
    // Reads what the server sent, without waiting.
    void ReadEvents() {
        TBackendEvent event;
        while (Backend->WaitEvent(event, 0)) {
        }
    }
};

// A slow server: no completion arrives by itself. The frames after the
// first must not touch what an earlier put still has the server read.
TEST_F(X11ServerTest, AnImageIsNotWrittenBeforeItsCompletion) {
    recorder.Hold = true;
    Present(10);
    ASSERT_TRUE(Backend->UsesSharedMemory()) << "Xvfb offers MIT-SHM";
    Present(20);
    Present(30, 64, 48, {8, 8, 40, 24});
    Present(40);
    Present(50, 64, 48, {0, 40, 64, 48});
    ReadEvents();
    EXPECT_EQ(recorder.Violations, std::vector<std::string>{});
    EXPECT_GE(recorder.PutSequences.size(), 5u) << "every frame through shared memory";
}

// A frame of several changed parts goes out as one put each, and only the
// last asks for a completion, which frees the puts before it too: the
// frames after, held back, leave all of them alone until it came.
TEST_F(X11ServerTest, AFrameOfManyPartsIsReadWholeBeforeItsImageIsWrittenAgain) {
    recorder.Hold = true;
    const std::vector<TRect> parts = {{0, 0, 64, 2}, {4, 10, 20, 30}, {30, 10, 60, 30}};
    for (const uint8_t shade : {uint8_t(10), uint8_t(20), uint8_t(30)}) {
        const TBitmap frame = filled(64, 48, shade);
        Backend->PresentChanged(Window, frame, {0, 0, 64, 48}, parts);
    }
    ReadEvents();
    EXPECT_EQ(recorder.Violations, std::vector<std::string>{});
    EXPECT_EQ(recorder.PutSequences.size(), 9u) << "one put a part";
}

// A frame larger than the largest image goes in several image-fulls: each
// refill waits until the server has read the one before.
TEST_F(X11ServerTest, AFrameLargerThanTheImageWaitsBetweenImageFulls) {
    constexpr int32_t w = 2048;
    constexpr int32_t h = 1100;  // 2048 x 1100 pixels: more than one image of TX11Backend::MaxImagePixels
    static_assert(int64_t(w) * h > int64_t(TX11Backend::MaxImagePixels));
    Backend->SetWindowClientSize(Window, w, h);
    recorder.Hold = true;
    Present(10, w, h);
    Present(20, w, h);
    ReadEvents();
    EXPECT_EQ(recorder.Violations, std::vector<std::string>{});
    EXPECT_GE(recorder.PutSequences.size(), 4u) << "two image-fulls a frame";
}

// Images of a window that goes, or of a size no longer used, are detached
// only once the server has done with them.
TEST_F(X11ServerTest, ImagesAreDetachedOnlyOnceTheServerHasDoneWithThem) {
    recorder.Hold = true;
    Present(10);
    Present(20);
    Present(30, 80, 40);  // another size
    Present(40, 80, 40);
    Backend->DestroyWindow(Window);
    EXPECT_EQ(recorder.Violations, std::vector<std::string>{});
    EXPECT_GE(recorder.PutSequences.size(), 4u);
}

// Wake from another thread ends a wait that has no time limit of its own
// (the 20 s bound only keeps a lost wake from hanging the test). Wakes
// before a wait end that wait and count as one: the wait after runs its
// time out.
TEST_F(X11ServerTest, WakeFromAnotherThreadEndsTheWaitAndCoalesces) {
    using namespace std::chrono;
    TBackendEvent event;
    ReadEvents();
    const auto waitMs = [&](int64_t timeoutMs) {
        const auto start = steady_clock::now();
        const int64_t deadline = Backend->NowMs() + timeoutMs;
        while (Backend->WaitEvent(event, std::max<int64_t>(1, deadline - Backend->NowMs()))) {
        }
        return duration_cast<milliseconds>(steady_clock::now() - start).count();
    };

    std::thread waker([&] {
        std::this_thread::sleep_for(milliseconds(50));
        Backend->Wake();
    });
    EXPECT_LT(waitMs(20000), 10000) << "the wake did not end the wait";
    waker.join();

    std::thread twice([&] {
        Backend->Wake();
        Backend->Wake();
    });
    twice.join();
    EXPECT_LT(waitMs(20000), 10000) << "a wake before the wait was lost";
    EXPECT_GE(waitMs(200), 150) << "two wakes ended two waits";
}

// A wake racing the start of each wait is never lost.
TEST_F(X11ServerTest, NoWakeIsLost) {
    TBackendEvent event;
    ReadEvents();
    std::atomic<int> round{0};
    constexpr int rounds = 200;
    std::thread waker([&] {
        for (int i = 1; i <= rounds; ++i) {
            while (round.load() < i) std::this_thread::yield();
            Backend->Wake();
        }
    });
    int lost = 0;
    for (int i = 1; i <= rounds; ++i) {
        round.store(i);
        const int64_t start = Backend->NowMs();
        while (Backend->WaitEvent(event, 5000)) {
        }
        if (Backend->NowMs() - start >= 5000) ++lost;
        if (lost) break;
    }
    round.store(rounds);
    waker.join();
    EXPECT_EQ(lost, 0);
}

// The window manager's part: another client on the same server.
struct TWindowManager {
    xcb_connection_t* Connection = xcb_connect(nullptr, nullptr);
    xcb_window_t Root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    ~TWindowManager() { xcb_disconnect(Connection); }

    xcb_atom_t Atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(Connection, xcb_intern_atom(Connection, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // A property's value, if it has the type `type` (any type when 0).
    std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type = 0) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                Connection, xcb_get_property(Connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
                nullptr),
            &std::free);
        if (!reply || (type && reply->type != type)) return {};
        const auto bytes = size_t(xcb_get_property_value_length(reply.get()));
        return {static_cast<const char*>(xcb_get_property_value(reply.get())), bytes};
    }
    std::vector<uint32_t> Words(xcb_window_t window, xcb_atom_t property) {
        const std::string bytes = Property(window, property);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
    // Asks whether the window's client is alive, as a window manager does.
    void Ping(xcb_window_t window, uint32_t timestamp) {
        xcb_client_message_event_t ping{};
        ping.response_type = XCB_CLIENT_MESSAGE;
        ping.format = 32;
        ping.window = window;
        ping.type = Atom("WM_PROTOCOLS");
        ping.data.data32[0] = Atom("_NET_WM_PING");
        ping.data.data32[1] = timestamp;
        ping.data.data32[2] = window;
        xcb_send_event(Connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
        xcb_flush(Connection);
    }
};

// What a window manager reads of a window: its names in both encodings, the
// process, the protocols it takes part in, and whether its size is fixed (ICCCM size hints: flags, then min
// at words 5-6 and max at 7-8; PMinSize 16, PMaxSize 32).
TEST_F(X11ServerTest, TheWindowTellsTheWindowManagerItsNameProcessAndSizes) {
    TWindowOptions fixed;
    fixed.Caption = "Gr\u00fc\u00dfe \u20ac";
    fixed.ClientWidth = 120;
    fixed.ClientHeight = 70;
    fixed.Resizable = false;
    const TWindowId dialog = Backend->CreateNativeWindow(fixed);
    RoundTrip(dialog);

    TWindowManager wm;
    EXPECT_EQ(wm.Property(dialog, XCB_ATOM_WM_NAME, XCB_ATOM_STRING), "Gr\xfc\xdf" "e ?")
        << "Latin-1, '?' for what it lacks";
    EXPECT_EQ(wm.Property(dialog, wm.Atom("_NET_WM_NAME"), wm.Atom("UTF8_STRING")), fixed.Caption);
    EXPECT_EQ(wm.Words(dialog, wm.Atom("_NET_WM_PID")), std::vector<uint32_t>{uint32_t(getpid())});
    // Closing goes through the window manager's delete message, and the
    // window takes pings.
    EXPECT_EQ(wm.Words(dialog, wm.Atom("WM_PROTOCOLS")),
              (std::vector<uint32_t>{wm.Atom("WM_DELETE_WINDOW"), wm.Atom("_NET_WM_PING")}));

    const std::vector<uint32_t> fixedHints = wm.Words(dialog, XCB_ATOM_WM_NORMAL_HINTS);
    ASSERT_EQ(fixedHints.size(), 18u);
    EXPECT_EQ(fixedHints[0] & 48, 48u) << "a fixed size has both a least and a largest size";
    EXPECT_EQ(std::vector<uint32_t>(fixedHints.begin() + 5, fixedHints.begin() + 9),
              (std::vector<uint32_t>{120, 70, 120, 70}));
    const std::vector<uint32_t> hints = wm.Words(Window, XCB_ATOM_WM_NORMAL_HINTS);
    ASSERT_EQ(hints.size(), 18u);
    EXPECT_EQ(hints[0] & 48, 16u) << "a resizable window has no largest size";
    EXPECT_EQ(hints[5], 1u);
    EXPECT_EQ(hints[6], 1u);
}

// _NET_WM_PING is answered to the root window, where the window manager
// listens, with the timestamp it came with.
TEST_F(X11ServerTest, PingsAreAnsweredToTheRoot) {
    TWindowManager wm;
    const uint32_t listen = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(wm.Connection, wm.Root, XCB_CW_EVENT_MASK, &listen);
    const xcb_atom_t protocols = wm.Atom("WM_PROTOCOLS");
    wm.Ping(Window, 4321);
    TBackendEvent event;
    EXPECT_FALSE(Backend->WaitEvent(event, 200)) << "a ping is not the message loop's";

    const int64_t deadline = Backend->NowMs() + 5000;
    bool answered = false;
    while (!answered && Backend->NowMs() < deadline) {
        pollfd p{xcb_get_file_descriptor(wm.Connection), POLLIN, 0};
        poll(&p, 1, 100);
        while (xcb_generic_event_t* e = xcb_poll_for_event(wm.Connection)) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE && message->type == protocols) {
                EXPECT_EQ(message->window, wm.Root);
                EXPECT_EQ(message->data.data32[1], 4321u);
                answered = true;
            }
            std::free(e);
        }
    }
    EXPECT_TRUE(answered) << "no answer reached the root";
}

// Events the backend handles itself (pings here, sent faster than the wait
// lasts) do not stretch a wait beyond its time: the message loop's timers
// must still run on time. The bound is loose; a wait that started over
// after each ping would last as long as the pings (1.5 s).
TEST_F(X11ServerTest, HandledEventsDoNotStretchAWait) {
    TWindowManager wm;
    std::atomic<bool> done{false};
    std::thread pinger([&] {
        for (int i = 0; i < 50 && !done; ++i) {
            wm.Ping(Window, uint32_t(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    TBackendEvent event;
    const int64_t start = Backend->NowMs();
    while (Backend->WaitEvent(event, std::max<int64_t>(1, start + 300 - Backend->NowMs()))) {
    }
    const int64_t spent = Backend->NowMs() - start;
    done = true;
    pinger.join();
    EXPECT_LT(spent, 1000);
}

}  // namespace
}  // namespace gleam

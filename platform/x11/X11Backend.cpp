/*
 * Runs windows on an X server through XCB: it creates them, copies bitmaps into them and turns the
 * server's events into TBackendEvent. The state sits in TImpl, whose constructor connects, accepts
 * or refuses the screen's pixel format and makes the eventfd that Wake and the signal handler
 * write to. Present cuts the area to the surface and sends it by PutShm or PutPlain, both fed by
 * ConvertArea. WaitEvent empties Pending, then looks for the session's end, then takes events from
 * NextEvent through Translate. WaitIdle also reads events while it waits for an image and leaves
 * them in Pending, so painting does not lose input.
 */
#include <gleamgauge/platform/x11/X11Backend.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <xcb/shm.h>
#include <xcb/xcb.h>
// xkb.h names a field `explicit`, a keyword in C++.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <vector>

#include <gleamgauge/platform/controls/MessageBoxView.h>
#include <gleamgauge/platform/core/ScreenDensity.h>
#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

namespace {

// Signals that end the session as a quit request, as closing the window would.
std::atomic<int> quitSignal{0};
// The backend's WakeFd where a signal handler can reach it; at -1 the handler only records the
// signal.
std::atomic<int> signalWakeFd{-1};

// Keeps to an atomic store and write(), which a signal handler may use. The number is stored
// before the wake-up, so the loop that wakes finds it.
extern "C" void onQuitSignal(int signal) {
    quitSignal.store(signal);
    const int fd = signalWakeFd.load();
    if (fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
    }
}

// Only where the program has not chosen a handler of its own.
void catchQuitSignals() {
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction old {};
        // The call with a null action only reads the present one. A signal that is ignored, as
        // SIGINT can be for a background job, is not SIG_DFL and stays ignored.
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted reads and writes elsewhere in the program resume by themselves. poll() is
        // not resumed by this flag: it fails with EINTR, which NextEvent handles.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

// XCB hands out replies as malloc'd blocks that the caller frees, so the default delete would be
// the wrong way to release them.
template <typename T>
struct TFree {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree<T>>;

// The atoms we use, interned together in one round trip.
enum TAtom : size_t {
    WM_PROTOCOLS,
    WM_DELETE_WINDOW,
    WM_CLIENT_MACHINE,
    _NET_WM_PING,
    _NET_WM_PID,
    _NET_WM_NAME,
    _NET_WM_ICON,
    _NET_WM_WINDOW_TYPE,
    _NET_WM_WINDOW_TYPE_DIALOG,
    UTF8_STRING,
    // Counts the names above and sizes the arrays, so a new atom goes before it.
    AtomCount
};
// In the order of TAtom: the constructor stores the answer for atomNames[i] in Atoms[i]. A new
// atom needs the same place in both lists; a missing name would leave a null pointer for strlen.
constexpr std::array<const char*, AtomCount> atomNames = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_CLIENT_MACHINE", "_NET_WM_PING", "_NET_WM_PID", "_NET_WM_NAME",
    "_NET_WM_ICON", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", "UTF8_STRING"};

// ICCCM's WM_SIZE_HINTS flags and WM_HINTS flags.
constexpr uint32_t PSize = 1u << 3;
constexpr uint32_t PMinSize = 1u << 4;
constexpr uint32_t PMaxSize = 1u << 5;
constexpr uint32_t PPosition = 1u << 2;
constexpr uint32_t InputHint = 1u << 0;
constexpr uint32_t StateHint = 1u << 1;
// The initial state in WM_HINTS: shown as an ordinary window, not as an icon.
constexpr uint32_t NormalState = 1;

// Where one channel of a 32-bit pixel goes.
int maskShift(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }

// Latin-1 for WM_NAME, which older tools read; what it cannot hold becomes '?'.
std::string latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = uint8_t(utf8[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (uint8_t(utf8[i + 1]) & 0xC0) == 0x80) {
            // Two bytes make one character: for C3 A9, (C3 & 03) << 6 is C0 and A9 & 3F is 29,
            // together E9, the Latin-1 e with an acute accent.
            out += char(((c & 0x03) << 6) | (uint8_t(utf8[++i]) & 0x3F));
        } else if ((c & 0xC0) != 0x80) {
            // Written for the lead byte only, while continuation bytes fall through and add
            // nothing: the three bytes E2 82 AC of the euro sign become one '?'.
            out += '?';
        }
    }
    return out;
}

}  // namespace

//-----------------------------------------------------------------------------
// State
//-----------------------------------------------------------------------------

struct TX11Backend::TImpl {
    // One shared-memory image the server reads from; busy from a ShmPutImage
    // until its completion event.
    struct TSegment {
        xcb_shm_seg_t Id = 0;
        // Our mapping of the image; null means that there is no segment, and FreeSegment and
        // PutShm go by that.
        uint8_t* Pixels = nullptr;
        int32_t Width = 0;
        int32_t Height = 0;
        bool Busy = false;
    };
    struct TWindow {
        xcb_window_t Id = 0;
        // The client size last asked for or reported. SetWindowClientSize and Translate both
        // compare with it, which keeps a size from going back and forth between program and
        // server.
        int32_t Width = 0;
        int32_t Height = 0;
        bool Resizable = true;
        // Two images, so that a frame can be written while the server still
        // reads the one before.
        std::array<TSegment, 2> Segments;
        std::vector<uint32_t> Rows;  // PutImage's pixels
    };

    TOptions Options;
    xcb_connection_t* Connection = nullptr;
    std::string DisplayName;
    xcb_screen_t* Screen = nullptr;
    xcb_visualid_t Visual = 0;
    uint8_t Depth = 0;
    // The lowest bit of each channel in a pixel; the constructor replaces these values with those
    // of the screen's visual.
    int RedShift = 16, GreenShift = 8, BlueShift = 0;
    // The server's image byte order differs from the host's, so ConvertArea turns each pixel
    // round.
    bool SwapBytes = false;
    bool Direct = false;  // 0x00RRGGBB in the host's order: our bytes as they are
    xcb_gcontext_t Gc = 0;
    std::array<xcb_atom_t, AtomCount> Atoms{};
    // An eventfd that NextEvent polls beside the connection, so that a wait can be ended without
    // an X event.
    int WakeFd = -1;

    // A map keeps its entries in place: a pointer from Find survives the making of other windows
    // and ends when its own entry is erased.
    std::map<xcb_window_t, TWindow> Windows;
    // The window made last, 0 for none; a message box takes it as its parent.
    xcb_window_t LastWindow = 0;
    // Events already translated but not yet handed out; WaitEvent takes these before it looks at
    // the server.
    std::deque<TBackendEvent> Pending;

    // MIT-SHM: unknown until the first Present tries it.
    enum class TShm { Untried, Yes, No } Shm = TShm::Untried;
    // The event number the server gave to shared-memory completions; it has a meaning only while
    // Shm is Yes.
    uint8_t ShmCompletion = 0;

    // Keys: the keymap is loaded at the first key event.
    bool XkbTried = false;
    // 0 until the XKB extension is set up; Translate then leaves XKB events alone and heeds the
    // core MappingNotify instead.
    uint8_t XkbEvent = 0;
    int32_t KeyboardDevice = -1;
    xkb_context* XkbContext = nullptr;
    xkb_keymap* Keymap = nullptr;
    // Null means that the keymap has to be loaded, which KeyOf does at the next key.
    xkb_state* KeyState = nullptr;

    xcb_get_property_cookie_t ResourcesCookie{};
    bool ResourcesAsked = false;
    // 0 until the density has been read. The destructor also takes 0 as the sign that the reply to
    // ResourcesCookie is still to come.
    int32_t Dpi = 0;

    bool Presented = false;
    // Set once Quit has been handed out. WaitEvent then delivers what is in Pending and no longer
    // waits.
    bool QuitSent = false;
    // Makes EndOfSession report Quit although neither a signal nor a broken connection asked for
    // it.
    bool QuitAfterPresent = false;

    explicit TImpl(const TOptions& options);
    ~TImpl();

    void FreeKeymap();
    void LoadKeymap();
    TKey KeyOf(xcb_keycode_t code, uint16_t state);

    // Null for an id that is not among our windows, such as one already destroyed.
    TWindow* Find(xcb_window_t id);
    void SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format, uint32_t count,
                     const void* data);
    void SetSizeHints(const TWindow& window, bool position, int32_t x, int32_t y);
    void SetCaption(xcb_window_t w, const std::string& caption);

    void TryShm();
    // Takes an empty segment; on failure it returns false and the segment is still empty.
    bool MakeSegment(TSegment& segment, int32_t width, int32_t height);
    void FreeSegment(TSegment& segment);
    void ConvertArea(const TBitmap& bitmap, const TRect& area, uint8_t* target, size_t stride,
                     int32_t originX, int32_t originY) const;
    void PutShm(TWindow& window, const TBitmap& bitmap, const TRect& area);
    void PutPlain(TWindow& window, const TBitmap& bitmap, const TRect& area);

    // The next event from the server within the timeout (negative: none);
    // null on timeout, on Wake, or when the connection failed. `woken` says
    // which of the first two it was.
    xcb_generic_event_t* NextEvent(int64_t timeoutMs, bool& woken);
    // The last wait ran out its time: a look without waiting right after it
    // (the message loop's round after a timer's wakeup) is spared its poll;
    // what came meanwhile is read by the next wait, a paint later.
    bool TimedOut = false;
    // Turns an X event into one of ours, handling the rest here; false for
    // events the message loop does not see.
    bool Translate(const xcb_generic_event_t* in, TBackendEvent& out);
    // The session's end when the connection failed or a signal asked.
    bool EndOfSession(TBackendEvent& out);
    // Reads events until the server no longer reads `segment`, keeping the
    // message loop's for later.
    void WaitIdle(TSegment& segment);
};

// A destructor does not run when its constructor throws, so each failure after the connection is
// made disconnects by itself before throwing.
TX11Backend::TImpl::TImpl(const TOptions& options) : Options(options) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) throw ENoDisplay("no display (DISPLAY is not set)");
    DisplayName = display;
    int screenNumber = 0;
    Connection = xcb_connect(display, &screenNumber);
    // xcb_connect returns an object even when it fails; the error has to be asked for, and the
    // object still has to be released.
    if (xcb_connection_has_error(Connection)) {
        xcb_disconnect(Connection);
        Connection = nullptr;
        throw ENoDisplay("no display (cannot connect to DISPLAY=" + DisplayName + ")");
    }
    // Asked now, read when needed: the answers come with the atoms' round trip.
    xcb_prefetch_extension_data(Connection, &xcb_shm_id);
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies{};
    for (size_t i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(Connection, 0, uint16_t(std::strlen(atomNames[i])), atomNames[i]);

    const xcb_setup_t* setup = xcb_get_setup(Connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // The number comes from the display's name: ":0.1" gives 1 and steps once. A number beyond the
    // list leaves no screen, no visual is found, and the format check below throws.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    Screen = screens.rem ? screens.data : nullptr;
    xcb_visualtype_t* visual = nullptr;
    if (Screen) {
        // The screen names its root visual only by id; the channel masks and the class are in the
        // lists by depth. Windows made with the root's visual and depth can share its colormap.
        for (auto depths = xcb_screen_allowed_depths_iterator(Screen); depths.rem && !visual;
             xcb_depth_next(&depths)) {
            for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == Screen->root_visual) {
                    visual = v.data;
                    Depth = depths.data->depth;
                    break;
                }
            }
        }
    }
    // How a pixel of this depth is stored, which is not the depth itself: depth 24 commonly takes
    // 32 bits. Without a matching format it stays 0 and the screen is refused.
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == Depth) bitsPerPixel = f.data->bits_per_pixel;
    // 8 bits a channel in 32-bit pixels: what every local server offers.
    const auto channel8 = [](uint32_t mask) { return mask && (mask >> maskShift(mask)) == 0xFF; };
    // ConvertArea writes whole bytes per channel into 32-bit pixels, so other formats are refused
    // here. A mask of FF0000 shifted down by 16 gives FF and passes; a ten-bit channel gives 3FF
    // and does not.
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || bitsPerPixel != 32 ||
        !channel8(visual->red_mask) || !channel8(visual->green_mask) || !channel8(visual->blue_mask)) {
        for (auto& cookie : cookies) xcb_discard_reply(Connection, cookie.sequence);
        xcb_disconnect(Connection);
        Connection = nullptr;
        throw ENoDisplay("the X server's default visual is not 24-bit true colour");
    }
    Visual = visual->visual_id;
    // The count of zero bits below the mask: FF0000 gives 16, FF00 gives 8 and FF gives 0.
    RedShift = maskShift(visual->red_mask);
    GreenShift = maskShift(visual->green_mask);
    BlueShift = maskShift(visual->blue_mask);
    const bool hostLsbFirst = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    SwapBytes = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLsbFirst;
    // With these shifts on a little-endian host a pixel lies in memory as blue, green, red and a
    // spare byte, so ConvertArea can move our bytes without taking the channels apart.
    Direct = hostLsbFirst && !SwapBytes && RedShift == 16 && GreenShift == 8 && BlueShift == 0;

    // Read when a form first asks for the screen's density.
    ResourcesCookie = xcb_get_property(Connection, 0, Screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                       1 << 20);
    ResourcesAsked = true;

    Gc = xcb_generate_id(Connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(Connection, Gc, Screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    for (size_t i = 0; i < AtomCount; ++i) {
        TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(Connection, cookies[i], nullptr));
        Atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // Non-blocking, so that neither the handler's write nor the read in NextEvent can hang.
    // Wake-ups that come before the read add up in one counter and count as one.
    WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (WakeFd < 0) {
        xcb_disconnect(Connection);
        Connection = nullptr;
        throw EOutOfResources("Cannot make the wake-up descriptor");
    }
    // Set before the handlers are installed, so that a signal caught right away can already wake
    // the loop.
    signalWakeFd.store(WakeFd);
    catchQuitSignals();
}

// The images go first, as releasing them needs a working connection and may take a round trip. The
// keymap goes before its context, and the wake-up descriptor goes last.
TX11Backend::TImpl::~TImpl() {
    for (auto& [id, window] : Windows) {
        for (TSegment& segment : window.Segments) FreeSegment(segment);
        xcb_destroy_window(Connection, id);
    }
    FreeKeymap();
    if (XkbContext) xkb_context_unref(XkbContext);
    // The density was asked for in the constructor but not read; XCB is told to drop the answer.
    if (ResourcesAsked && Dpi == 0) xcb_discard_reply(Connection, ResourcesCookie.sequence);
    xcb_free_gc(Connection, Gc);
    xcb_disconnect(Connection);
    // Withdrawn before close(): a signal in between would otherwise write to a descriptor number
    // that may already belong to another file.
    signalWakeFd.store(-1);
    close(WakeFd);
}

TX11Backend::TImpl::TWindow* TX11Backend::TImpl::Find(xcb_window_t id) {
    const auto it = Windows.find(id);
    return it == Windows.end() ? nullptr : &it->second;
}

//-----------------------------------------------------------------------------
// Keys
//-----------------------------------------------------------------------------

void TX11Backend::TImpl::FreeKeymap() {
    // The context stays for the next load. Both pointers become null, which is how KeyOf sees that
    // it must load again.
    if (KeyState) xkb_state_unref(KeyState);
    if (Keymap) xkb_keymap_unref(Keymap);
    KeyState = nullptr;
    Keymap = nullptr;
}

// The first call sets up XKB and asks for its events; later calls, after FreeKeymap, only fetch
// the keymap again. When something is missing KeyState stays null and KeyOf reports Other.
void TX11Backend::TImpl::LoadKeymap() {
    if (!XkbTried) {
        // Set before the attempt, so that a server without XKB is asked once and not at each key.
        XkbTried = true;
        uint8_t firstEvent = 0;
        if (!xkb_x11_setup_xkb_extension(Connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent,
                                         nullptr))
            return;
        XkbEvent = firstEvent;
        KeyboardDevice = xkb_x11_get_core_keyboard_device_id(Connection);
        XkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // A new keymap when the keyboard or its mapping changes.
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        // The same two events are named as the ones to change and the ones to select in full, so
        // no list of details has to follow.
        xcb_xkb_select_events(Connection, uint16_t(KeyboardDevice), events, 0, events, 0, 0, nullptr);
    }
    // Also the way out on later calls after a failed setup: no context was made then.
    if (!XkbContext || KeyboardDevice < 0) return;
    FreeKeymap();
    Keymap = xkb_x11_keymap_new_from_device(XkbContext, Connection, KeyboardDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The state is made from the keymap and lives no longer than it, so the two are replaced
    // together.
    if (Keymap) KeyState = xkb_x11_state_new_from_device(Keymap, Connection, KeyboardDevice);
}

// The first key event, and the first after a keymap change, pay for round trips to the server
// here.
TKey TX11Backend::TImpl::KeyOf(xcb_keycode_t code, uint16_t state) {
    if (!KeyState) LoadKeymap();
    if (!KeyState) return TKey::Other;
    // The core event's state holds the modifiers and the group at the time.
    xkb_state_update_mask(KeyState, state & 0xFF, 0, 0, 0, 0, (state >> 13) & 3);
    // Example for the line above: a state of 2001 hex has Shift in its low byte, and bits 13 and
    // 14 give group 1, the second layout. The mouse buttons in bits 8 to 12 are masked off.
    switch (xkb_state_key_get_one_sym(KeyState, code)) {
        case XKB_KEY_space: return TKey::Space;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: return TKey::Return;
        // Shift with Tab commonly gives ISO_Left_Tab; both arrive as Tab, and the direction is
        // left to the event's Shift flags.
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab: return TKey::Tab;
        case XKB_KEY_Escape: return TKey::Escape;
        default: return TKey::Other;
    }
}

//-----------------------------------------------------------------------------
// Windows
//-----------------------------------------------------------------------------

void TX11Backend::TImpl::SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format,
                                     uint32_t count, const void* data) {
    // `count` is in items of `format` bits, not in bytes. Items of 32 bits are packed uint32_t,
    // unlike Xlib, which takes longs.
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

void TX11Backend::TImpl::SetSizeHints(const TWindow& window, bool position, int32_t x, int32_t y) {
    // WM_SIZE_HINTS: flags, x, y, width, height, min, max, increments,
    // aspects, base size, gravity. No position unless asked: the window
    // manager places the window.
    std::array<uint32_t, 18> hints{};
    hints[0] = PSize | PMinSize;
    if (position) {
        hints[0] |= PPosition;
        hints[1] = uint32_t(x);
        hints[2] = uint32_t(y);
    }
    hints[3] = uint32_t(window.Width);
    hints[4] = uint32_t(window.Height);
    // A fixed window has its own size as both minimum and maximum: 640 by 480 leaves the window
    // manager nothing to resize. The hints therefore have to be sent again whenever such a window
    // changes size.
    hints[5] = window.Resizable ? 1 : uint32_t(window.Width);
    hints[6] = window.Resizable ? 1 : uint32_t(window.Height);
    if (!window.Resizable) {
        hints[0] |= PMaxSize;
        hints[7] = uint32_t(window.Width);
        hints[8] = uint32_t(window.Height);
    }
    SetProperty(window.Id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, uint32_t(hints.size()),
                hints.data());
}

// Sends the title in both forms and does not flush; it leaves with the next flush, at the latest
// when NextEvent is about to poll.
void TX11Backend::TImpl::SetCaption(xcb_window_t w, const std::string& caption) {
    SetProperty(w, Atoms[_NET_WM_NAME], Atoms[UTF8_STRING], 8, uint32_t(caption.size()), caption.data());
    const std::string old = latin1(caption);
    SetProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(old.size()), old.data());
}

// The window is made but not shown; ShowWindow maps it. The id is chosen on our side, so the
// properties can be sent without waiting for an answer.
TWindowId TX11Backend::CreateWindow(const TWindowOptions& options) {
    TImpl& x = *FImpl;
    TImpl::TWindow window;
    window.Id = xcb_generate_id(x.Connection);
    // X refuses a size of 0 and has signed 16-bit coordinates, so a width of 0 becomes 1 and 40000
    // becomes 32767.
    window.Width = std::clamp(options.ClientWidth, 1, 32767);
    window.Height = std::clamp(options.ClientHeight, 1, 32767);
    window.Resizable = options.Resizable;
    // The form's face colour until the first frame; the contents stay at the
    // top-left when the window grows, so only the new part is exposed.
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS |
                            XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                            XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE |
                            XCB_EVENT_MASK_VISIBILITY_CHANGE;
    // In the order of the mask bits below: back pixel, bit gravity, events. A value added out of
    // order would be read as another attribute. With shifts 16, 8 and 0 the colour is F0F0F0.
    const uint32_t values[] = {
        (240u << x.RedShift) | (240u << x.GreenShift) | (240u << x.BlueShift),
        uint32_t(XCB_GRAVITY_NORTH_WEST), events};
    xcb_create_window(x.Connection, x.Depth, window.Id, x.Screen->root, 0, 0, uint16_t(window.Width),
                      uint16_t(window.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, x.Visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_EVENT_MASK, values);

    x.SetCaption(window.Id, options.Caption);
    const std::string& name = x.Options.WindowClass;
    // WM_CLASS is two strings, instance and class, each with its own end mark. A name of five
    // letters gives 12 bytes; size() counts the zeros where strlen would stop at the first.
    const std::string wmClass = name + '\0' + name + '\0';
    x.SetProperty(window.Id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.data());
    // With WM_DELETE_WINDOW listed the window manager sends a message when the user closes the
    // window, and Translate makes it a Close; without it the manager may cut the connection.
    const xcb_atom_t protocols[] = {x.Atoms[WM_DELETE_WINDOW], x.Atoms[_NET_WM_PING]};
    x.SetProperty(window.Id, x.Atoms[WM_PROTOCOLS], XCB_ATOM_ATOM, 32, 2, protocols);
    // _NET_WM_PING goes with the process and its host, so that a window
    // manager can offer to end a program that stopped answering.
    const uint32_t pid = uint32_t(getpid());
    x.SetProperty(window.Id, x.Atoms[_NET_WM_PID], XCB_ATOM_CARDINAL, 32, 1, &pid);
    // Zeroed and filled to one byte less than its size, so a long name that was cut still ends in
    // a zero for strlen.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        x.SetProperty(window.Id, x.Atoms[WM_CLIENT_MACHINE], XCB_ATOM_STRING, 8, uint32_t(std::strlen(host)), host);
    // The input field of 1 asks the window manager to give the window the keyboard; the fields not
    // listed are zero.
    const uint32_t wmHints[9] = {InputHint | StateHint, 1, NormalState};
    x.SetProperty(window.Id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    x.SetSizeHints(window, false, 0, 0);

    // Events for the window get past Find only once it is in the map. The move leaves Id, a plain
    // number, as it was, so it can still be read below.
    x.Windows[window.Id] = std::move(window);
    x.LastWindow = window.Id;
    return window.Id;
}

// An unknown id is ignored. Freeing an image that the server still reads takes a round trip, and
// `window` must not be used after the erase.
void TX11Backend::DestroyWindow(TWindowId id) {
    TImpl& x = *FImpl;
    TImpl::TWindow* window = x.Find(id);
    if (!window) return;
    for (TImpl::TSegment& segment : window->Segments) x.FreeSegment(segment);
    xcb_destroy_window(x.Connection, id);
    xcb_flush(x.Connection);
    x.Windows.erase(id);
    // No earlier window takes its place: until another is made, a message box has no parent.
    if (x.LastWindow == id) x.LastWindow = 0;
}

void TX11Backend::ShowWindow(TWindowId id, bool visible) {
    TImpl& x = *FImpl;
    if (!x.Find(id)) return;
    if (visible)
        xcb_map_window(x.Connection, id);
    else
        xcb_unmap_window(x.Connection, id);
    xcb_flush(x.Connection);
}

void TX11Backend::SetWindowCaption(TWindowId id, const std::string& caption) {
    if (FImpl->Find(id)) FImpl->SetCaption(id, caption);
}

void TX11Backend::SetWindowClientSize(TWindowId id, int32_t width, int32_t height) {
    TImpl& x = *FImpl;
    TImpl::TWindow* window = x.Find(id);
    if (!window) return;
    width = std::clamp(width, 1, 32767);
    height = std::clamp(height, 1, 32767);
    // A size that came from the window itself (the user resized it) is not sent back.
    if (window->Width == width && window->Height == height) return;
    // Stored before the server confirms it: the ConfigureNotify for this size is then no change
    // for Translate, and only a different size chosen by the window manager comes back as Resize.
    window->Width = width;
    window->Height = height;
    // Before the new size itself: a fixed window's old hints allow only its old size, and a window
    // manager may hold it to that.
    x.SetSizeHints(*window, false, 0, 0);
    const uint32_t size[] = {uint32_t(width), uint32_t(height)};
    xcb_configure_window(x.Connection, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
}

void TX11Backend::SetWindowIcon(TWindowId id, const TIconImage& icon) { SetWindowIcons(id, {icon}); }

void TX11Backend::SetWindowIcons(TWindowId id, const std::vector<TIconImage>& icons) {
    TImpl& x = *FImpl;
    if (!x.Find(id)) return;
    // _NET_WM_ICON: for each size its width, height, then ARGB pixels with
    // straight alpha.
    std::vector<uint32_t> data;
    for (const TIconImage& icon : icons) {
        // An icon with an odd size or too few bytes is left out and the others still go. The
        // product is made in size_t, so it cannot overflow an int.
        if (icon.Width <= 0 || icon.Height <= 0 || icon.Width > 1024 || icon.Height > 1024 ||
            icon.Rgba.size() < size_t(icon.Width) * icon.Height * 4)
            continue;
        data.push_back(uint32_t(icon.Width));
        data.push_back(uint32_t(icon.Height));
        for (size_t i = 0; i < size_t(icon.Width) * icon.Height; ++i) {
            const uint8_t* p = &icon.Rgba[i * 4];
            // Bytes 10 20 30 FF, red first and alpha last, become FF102030.
            data.push_back((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    }
    // When no icon was usable the property is not touched, and the window keeps the icon it had.
    if (!data.empty())
        x.SetProperty(id, x.Atoms[_NET_WM_ICON], XCB_ATOM_CARDINAL, 32, uint32_t(data.size()), data.data());
}

//-----------------------------------------------------------------------------
// Presenting
//-----------------------------------------------------------------------------

void TX11Backend::TImpl::TryShm() {
    // No is the answer for each early return, so the question is settled after one call. Yes means
    // that the server knows the extension; whether it can attach our memory shows in MakeSegment.
    Shm = TShm::No;
    if (Options.SharedMemory == TOptions::TSharedMemory::Never) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(Connection, &xcb_shm_id);
    if (!ext || !ext->present) return;
    ShmCompletion = uint8_t(ext->first_event + XCB_SHM_COMPLETION);
    Shm = TShm::Yes;
}

bool TX11Backend::TImpl::MakeSegment(TSegment& segment, int32_t width, int32_t height) {
    // Widened before multiplying: 32767 by 32767 pixels need 4294705156 bytes, more than an
    // int32_t holds.
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    segment.Id = xcb_generate_id(Connection);
    // Checked once per segment: a server on another machine cannot attach.
    xcb_generic_error_t* error =
        xcb_request_check(Connection, xcb_shm_attach_checked(Connection, segment.Id, uint32_t(id), 0));
    // Removed now, freed when both sides have let go.
    shmctl(id, IPC_RMID, nullptr);
    // The id is already marked for removal, so letting go of our side is enough to free the
    // memory.
    if (error) {
        std::free(error);
        shmdt(address);
        segment = {};
        return false;
    }
    segment.Pixels = static_cast<uint8_t*>(address);
    segment.Width = width;
    segment.Height = height;
    segment.Busy = false;
    return true;
}

// Does nothing for an empty segment and leaves one behind, so it can be called twice.
void TX11Backend::TImpl::FreeSegment(TSegment& segment) {
    if (!segment.Pixels) return;
    // The server must be done reading before the image goes. This may put events into Pending.
    WaitIdle(segment);
    xcb_shm_detach(Connection, segment.Id);
    shmdt(segment.Pixels);
    segment = {};
}

// `target` is where the pixel at originX, originY goes and `stride` is the length of its rows in
// bytes. PutShm passes 0, 0 for an image laid out like the bitmap; PutPlain passes the corner of
// its band. The area must lie within the bitmap, which Present sees to.
void TX11Backend::TImpl::ConvertArea(const TBitmap& bitmap, const TRect& area, uint8_t* target, size_t stride,
                                     int32_t originX, int32_t originY) const {
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        const TRGB* from = bitmap.Row(y) + area.Left;
        auto* to = reinterpret_cast<uint32_t*>(target + size_t(y - originY) * stride) + (area.Left - originX);
        if (Direct) {
            // The server's pixel is our b g r bytes and a fourth: four
            // pixels come out of three 4-byte loads.
            const auto* bytes = reinterpret_cast<const uint8_t*>(from);
            int32_t n = int32_t(area.Width());
            for (; n >= 4; n -= 4, bytes += 12, to += 4) {
                uint32_t w[3];
                // Copied, not read through a uint32_t pointer: rows of 3-byte pixels need not
                // start on a 4-byte boundary.
                std::memcpy(w, bytes, 12);
                // Bytes 01 to 0C load as 04030201, 08070605 and 0C0B0A09, and come out as 030201,
                // 060504, 090807 and 0C0B0A: three bytes for each pixel and a zero on top.
                to[0] = w[0] & 0xFFFFFF;
                to[1] = (w[0] >> 24) | ((w[1] & 0xFFFF) << 8);
                to[2] = (w[1] >> 16) | ((w[2] & 0xFF) << 16);
                to[3] = w[2] >> 8;
            }
            // The last one to three pixels go byte by byte, since another round of 12 bytes would
            // read past the area. A width of 6 is one round of four and two pixels here.
            for (; n > 0; --n, bytes += 3, ++to)
                *to = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
            continue;
        }
        for (int32_t n = int32_t(area.Width()); n > 0; --n, ++from, ++to) {
            // Red 10, green 20 and blue 30 hex with shifts 16, 8 and 0 give 00102030, or 30201000
            // when the server wants the other byte order.
            const uint32_t pixel =
                (uint32_t(from->r) << RedShift) | (uint32_t(from->g) << GreenShift) | (uint32_t(from->b) << BlueShift);
            *to = SwapBytes ? __builtin_bswap32(pixel) : pixel;
        }
    }
}

// The image has the size of the whole bitmap, but only `area` is filled and sent. As two images
// take turns, the rest of each may hold older frames; that does no harm while just `area` is put.
void TX11Backend::TImpl::PutShm(TWindow& window, const TBitmap& bitmap, const TRect& area) {
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();
    const auto fits = [&](const TSegment& s) { return s.Pixels && s.Width == width && s.Height == height; };
    // A free image of the right size, else any free one, else the first once
    // the server has let go of it.
    TSegment* segment = nullptr;
    // Takes the first free image and gives it up only for a free one of the right size, so a
    // resize makes a new image only when neither fits.
    for (TSegment& s : window.Segments)
        if (!s.Busy && (!segment || (fits(s) && !fits(*segment)))) segment = &s;
    if (!segment) {
        segment = &window.Segments[0];
        WaitIdle(*segment);
    }
    if (!fits(*segment)) {
        FreeSegment(*segment);
        if (!MakeSegment(*segment, width, height)) {
            // For the whole backend, not this window alone: later frames go straight to PutPlain.
            // This frame goes there too, so it is not lost.
            Shm = TShm::No;
            for (TSegment& s : window.Segments) FreeSegment(s);
            PutPlain(window, bitmap, area);
            return;
        }
    }
    // An idle image of another size would only be made again before its next
    // use: give its memory back now, so that memory follows the window.
    for (TSegment& s : window.Segments)
        if (&s != segment && !s.Busy && s.Pixels && !fits(s)) FreeSegment(s);
    // The segment is idle at this point. Writing to it after the request below and before its
    // completion would change pixels the server is still reading.
    ConvertArea(bitmap, area, segment->Pixels, size_t(width) * 4, 0, 0);
    // Source and target corner are the same, because the image is laid out like the bitmap. The 1
    // asks for the completion event, by which Translate clears Busy again.
    xcb_shm_put_image(Connection, window.Id, Gc, uint16_t(width), uint16_t(height), uint16_t(area.Left),
                      uint16_t(area.Top), uint16_t(area.Width()), uint16_t(area.Height()), int16_t(area.Left),
                      int16_t(area.Top), Depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment->Id, 0);
    segment->Busy = true;
}

void TX11Backend::TImpl::PutPlain(TWindow& window, const TBitmap& bitmap, const TRect& area) {
    // Bands of whole rows, each within the longest request the server takes.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(Connection)) * 4 - 64;
    const size_t rowBytes = size_t(area.Width()) * 4;
    // A limit of 65535 units of 4 bytes leaves 262076 bytes; at 1000 pixels, or 4000 bytes, a row,
    // that is 65 rows, and 200 rows go as 65, 65, 65 and 5. The lower bound of 1 keeps the loop
    // moving.
    const int32_t band = int32_t(std::clamp<size_t>(maxBytes / rowBytes, 1, size_t(area.Height())));
    for (int32_t top = area.Top; top < area.Bottom; top += band) {
        const TRect part{area.Left, top, area.Right, std::min(area.Bottom, top + band)};
        window.Rows.resize(size_t(part.Width()) * size_t(part.Height()));
        // Rows lie one after another, with the band's top left pixel first. XCB has taken the
        // pixels when xcb_put_image returns, so the next band can use the same memory.
        ConvertArea(bitmap, part, reinterpret_cast<uint8_t*>(window.Rows.data()), rowBytes, part.Left, part.Top);
        xcb_put_image(Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.Id, Gc, uint16_t(part.Width()),
                      uint16_t(part.Height()), int16_t(part.Left), int16_t(part.Top), 0, Depth,
                      uint32_t(window.Rows.size() * 4), reinterpret_cast<const uint8_t*>(window.Rows.data()));
    }
    // Goes by the last band: above 65536 pixels, 256 KiB, the memory is given back; up to that it
    // stays for the next small repaint.
    if (window.Rows.size() > 65536) window.Rows = {};
}

void TX11Backend::Present(TWindowId id, const TBitmap& surface, const TRect& area) {
    TImpl& x = *FImpl;
    TImpl::TWindow* window = x.Find(id);
    if (!window || xcb_connection_has_error(x.Connection)) return;
    // Cut to the surface, so that ConvertArea stays within its rows, and to what 16-bit
    // coordinates can hold. An empty result sends no pixels but still flushes and counts as the
    // first frame.
    const TRect r = Intersect(area, {0, 0, std::min(surface.Width(), 32767), std::min(surface.Height(), 32767)});
    if (!r.IsEmpty()) {
        // With LargeAreas a small area goes as an ordinary request and leaves the trial of shared
        // memory to a later, larger one.
        const bool small = x.Options.SharedMemory == TOptions::TSharedMemory::LargeAreas &&
                           r.Width() * r.Height() <= SmallAreaPixels;
        if (!small && x.Shm == TImpl::TShm::Untried) x.TryShm();
        if (!small && x.Shm == TImpl::TShm::Yes)
            x.PutShm(*window, surface, r);
        else
            x.PutPlain(*window, surface, r);
    }
    xcb_flush(x.Connection);
    if (x.Options.QuitAfterFirstPresent && !x.Presented) {
        // On the screen, not only sent: one round trip.
        TReply<xcb_get_input_focus_reply_t>(
            xcb_get_input_focus_reply(x.Connection, xcb_get_input_focus(x.Connection), nullptr));
        // Only noted here; EndOfSession makes it a Quit at a following WaitEvent, after the events
        // in Pending.
        x.QuitAfterPresent = true;
    }
    x.Presented = true;
}

// False until a Present has tried shared memory, and again once a segment could not be made.
bool TX11Backend::UsesSharedMemory() const { return FImpl->Shm == TImpl::TShm::Yes; }

//-----------------------------------------------------------------------------
// Waiting and events
//-----------------------------------------------------------------------------

int64_t TX11Backend::NowMs() {
    // The monotonic clock does not jump when the time of day is set, which would stretch or cut
    // short a wait. 12 s and 345678901 ns give 12345.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

xcb_generic_event_t* TX11Backend::TImpl::NextEvent(int64_t timeoutMs, bool& woken) {
    woken = false;
    // Events that XCB has already read from the socket would not make poll() return, so they are
    // taken first.
    if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(Connection)) return queued;
    const bool timedOut = TimedOut;
    TimedOut = false;
    if (timeoutMs == 0 && timedOut && !quitSignal.load()) return nullptr;
    // Requests still in our buffer must go out before we sleep, or we could wait for the answer to
    // something the server has not received.
    xcb_flush(Connection);
    if (xcb_connection_has_error(Connection)) return nullptr;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Counted from the start in each round, so an interrupted wait goes on with what is
            // left of it. From 1.9 s to 2.1 s this is 1000 - 800 = 200 ms.
            const int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            // The upper bound keeps the value within poll()'s int; a wait that is already overdue
            // becomes a look without waiting.
            wait = int(std::clamp<int64_t>(timeoutMs - spent, 0, 1 << 30));
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(Connection), POLLIN, 0}, {WakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) return nullptr;
        // Looked at before the connection: an X event that came at the same time stays there for
        // the next call.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading sets the counter back to 0; otherwise the descriptor would stay readable and
            // end each later wait at once.
            [[maybe_unused]] const ssize_t n = read(WakeFd, &count, sizeof count);
            woken = true;
            return nullptr;
        }
        if (ready > 0 && fds[0].revents) {
            // Reads what arrived; null when it was not a whole event yet.
            if (xcb_generic_event_t* event = xcb_poll_for_event(Connection)) return event;
            if (xcb_connection_has_error(Connection)) return nullptr;
            continue;
        }
        if (ready == 0) {
            // A look with no wait does not count as a timeout, so two such looks in a row both
            // poll.
            TimedOut = wait > 0;
            return nullptr;
        }
        // Reached when a signal interrupted poll(). One that asks to quit ends the wait; after
        // another the loop goes on with the remaining time.
        if (quitSignal.load()) return nullptr;
    }
}

bool TX11Backend::TImpl::EndOfSession(TBackendEvent& out) {
    // quitSignal stays set and a broken connection stays broken, so this flag is what keeps Quit
    // from being handed out twice.
    if (QuitSent) return false;
    const int signal = quitSignal.load();
    const bool broken = xcb_connection_has_error(Connection) != 0;
    if (!broken && !signal && !QuitAfterPresent) return false;
    QuitSent = true;
    out = TBackendEvent{};
    out.Kind = TBackendEvent::TKind::Quit;
    // A message only when the lost connection is the sole reason; an end that was asked for needs
    // no explanation.
    if (broken && !signal && !QuitAfterPresent) out.Message = "X connection to " + DisplayName + " broken";
    return true;
}

void TX11Backend::TImpl::WaitIdle(TSegment& segment) {
    if (!segment.Busy) return;
    // After one round trip the server has done with every earlier request:
    // its completion (or an error, if the window went) is then in our queue.
    TReply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
    // Queued events of other kinds come out as well. Translate deals with the completions and the
    // rest is kept in the order it arrived.
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(Connection)) {
        TBackendEvent ours;
        if (Translate(event, ours)) Pending.push_back(ours);
        std::free(event);
    }
    // Cleared even if no completion was found: after an error none comes, and the segment would
    // stay busy for good.
    segment.Busy = false;
}

// Resets `out` first, so unused fields have their defaults; the caller frees `in`. WaitIdle calls
// this while its callers hold pointers to windows and segments, so nothing here may add or remove
// a window.
bool TX11Backend::TImpl::Translate(const xcb_generic_event_t* in, TBackendEvent& out) {
    using K = TBackendEvent::TKind;
    out = TBackendEvent{};
    // The top bit marks events that another client sent, as window managers do with
    // ConfigureNotify; they are treated like the server's own.
    const uint8_t type = in->response_type & 0x7F;
    if (type == 0) return false;  // an error for a request we did not check; nothing to do about it
    if (Shm == TShm::Yes && type == ShmCompletion) {
        const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(in);
        // Found by the segment's id, over all windows. A completion for a segment already freed
        // matches nothing and is dropped.
        for (auto& [id, window] : Windows)
            for (TSegment& segment : window.Segments)
                if (segment.Pixels && segment.Id == done->shmseg) segment.Busy = false;
        return false;
    }
    // The XKB events share one number, and the two kinds selected in LoadKeymap have the same
    // effect here, so they are not told apart.
    if (XkbEvent && type == XkbEvent) {
        // NewKeyboardNotify or MapNotify: the keymap is loaded again at the next key.
        FreeKeymap();
        return false;
    }
    switch (type) {
        case XCB_EXPOSE: {
            const auto* e = reinterpret_cast<const xcb_expose_event_t*>(in);
            out.Kind = K::Exposed;
            out.Window = e->window;
            // Right and bottom lie just outside: x 10 and width 20 give 10 to 30.
            out.Area = {e->x, e->y, e->x + e->width, e->y + e->height};
            return Find(e->window) != nullptr;
        }
        // Minimised (unmapped by the window manager) or covered whole: the
        // loop stops painting and presenting until the window shows again.
        case XCB_UNMAP_NOTIFY:
        case XCB_MAP_NOTIFY: {
            // One type serves for both events, as they hold the window in the same place.
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(in);
            out.Kind = type == XCB_UNMAP_NOTIFY ? K::Hidden : K::Shown;
            out.Window = e->window;
            return Find(e->window) != nullptr;
        }
        case XCB_VISIBILITY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_visibility_notify_event_t*>(in);
            // A window covered only in part counts as shown.
            out.Kind = e->state == XCB_VISIBILITY_FULLY_OBSCURED ? K::Hidden : K::Shown;
            out.Window = e->window;
            return Find(e->window) != nullptr;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(in);
            TWindow* window = Find(e->window);
            // This event also comes when a window only moves, and as the echo of
            // SetWindowClientSize; neither is a Resize.
            if (!window || (window->Width == e->width && window->Height == e->height)) return false;
            window->Width = e->width;
            window->Height = e->height;
            out.Kind = K::Resize;
            out.Window = e->window;
            // A Resize carries the new width in X and the new height in Y.
            out.X = e->width;
            out.Y = e->height;
            return true;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(in);
            if (e->type != Atoms[WM_PROTOCOLS] || e->format != 32) return false;
            if (e->data.data32[0] == Atoms[WM_DELETE_WINDOW]) {
                // Only a request: the window stays until DestroyWindow is called.
                out.Kind = K::Close;
                out.Window = e->window;
                return Find(e->window) != nullptr;
            }
            if (e->data.data32[0] == Atoms[_NET_WM_PING]) {
                // Answered to the root window: we are alive.
                xcb_client_message_event_t pong = *e;
                // The copy still has the mark of a sent event in its type; this sets the plain
                // type again.
                pong.response_type = XCB_CLIENT_MESSAGE;
                pong.window = Screen->root;
                xcb_send_event(Connection, 0, Screen->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&pong));
                xcb_flush(Connection);
            }
            return false;
        }
        case XCB_MOTION_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(in);
            out.Kind = K::MouseMove;
            out.Window = e->event;
            out.X = e->event_x;
            out.Y = e->event_y;
            out.Shift = 0;
            if (e->state & XCB_MOD_MASK_SHIFT) out.Shift |= TShiftState(TShiftFlag::ssShift);
            if (e->state & XCB_MOD_MASK_CONTROL) out.Shift |= TShiftState(TShiftFlag::ssCtrl);
            if (e->state & XCB_MOD_MASK_1) out.Shift |= TShiftState(TShiftFlag::ssAlt);
            return true;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* e = reinterpret_cast<const xcb_button_press_event_t*>(in);
            switch (e->detail) {
                case 1: out.Button = TMouseButton::mbLeft; break;
                case 2: out.Button = TMouseButton::mbMiddle; break;
                case 3: out.Button = TMouseButton::mbRight; break;
                // The core protocol reports a turn of the wheel as presses of button 4 and up.
                default: return false;  // the wheel and the rest
            }
            out.Kind = type == XCB_BUTTON_PRESS ? K::MouseDown : K::MouseUp;
            out.Window = e->event;
            out.X = e->event_x;
            out.Y = e->event_y;
            if (e->state & XCB_MOD_MASK_SHIFT) out.Shift |= TShiftState(TShiftFlag::ssShift);
            if (e->state & XCB_MOD_MASK_CONTROL) out.Shift |= TShiftState(TShiftFlag::ssCtrl);
            if (e->state & XCB_MOD_MASK_1) out.Shift |= TShiftState(TShiftFlag::ssAlt);
            return true;
        }
        case XCB_LEAVE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_leave_notify_event_t*>(in);
            // Leaves with another mode come from a pointer grab starting or ending, not from the
            // pointer moving out.
            if (e->mode != XCB_NOTIFY_MODE_NORMAL) return false;
            out.Kind = K::MouseLeave;
            out.Window = e->event;
            return true;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(in);
            out.Kind = type == XCB_KEY_PRESS ? K::KeyDown : K::KeyUp;
            out.Window = e->event;
            // May load the keymap first, so this can take round trips in the middle of handling an
            // event.
            out.Key = KeyOf(e->detail, e->state);
            if (e->state & XCB_MOD_MASK_SHIFT) out.Shift |= TShiftState(TShiftFlag::ssShift);
            if (e->state & XCB_MOD_MASK_CONTROL) out.Shift |= TShiftState(TShiftFlag::ssCtrl);
            if (e->state & XCB_MOD_MASK_1) out.Shift |= TShiftState(TShiftFlag::ssAlt);
            return true;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto* e = reinterpret_cast<const xcb_focus_in_event_t*>(in);
            // Moves within the window, and the pointer's share in focus, are no news.
            if (e->detail == XCB_NOTIFY_DETAIL_INFERIOR || e->detail == XCB_NOTIFY_DETAIL_POINTER ||
                e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB)
                return false;
            out.Kind = type == XCB_FOCUS_IN ? K::FocusGained : K::FocusLost;
            out.Window = e->event;
            return true;
        }
        case XCB_MAPPING_NOTIFY:
            if (!XkbEvent) FreeKeymap();
            return false;
        default: return false;
    }
}

// A negative timeout waits without end and 0 only looks. False means that the time ran out, that
// Wake was called, or that the session is over.
bool TX11Backend::WaitEvent(TBackendEvent& event, int64_t timeoutMs) {
    TImpl& x = *FImpl;
    const int64_t deadline = timeoutMs > 0 ? NowMs() + timeoutMs : 0;
    for (;;) {
        if (!x.Pending.empty()) {
            event = x.Pending.front();
            x.Pending.pop_front();
            return true;
        }
        // Asked before waiting: after a signal, or after the first frame when that ends the
        // program, there may be no X event to end the wait.
        if (x.EndOfSession(event)) return true;
        if (x.QuitSent) return false;
        bool woken = false;
        xcb_generic_event_t* in = x.NextEvent(timeoutMs, woken);
        if (!in) {
            // The wait may have ended because the connection broke or a signal came; Quit is then
            // handed out now and not a round later.
            if (x.EndOfSession(event)) return true;
            return false;
        }
        const bool ours = x.Translate(in, event);
        std::free(in);
        if (ours) return true;
        // Events handled here (completions, pings) do not end the wait.
        if (timeoutMs > 0) timeoutMs = std::max<int64_t>(0, deadline - NowMs());
    }
}

// Uses the descriptor alone and not the connection. The count stays until NextEvent reads it, so a
// Wake that comes before the wait still ends it.
void TX11Backend::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(FImpl->WakeFd, &one, sizeof one);
}

// Takes a round trip, since a window manager may have put the window inside a frame of its own and
// the server knows the sum. On failure x and y are left as they were.
bool TX11Backend::WindowScreenOrigin(TWindowId id, int32_t& x, int32_t& y) {
    TImpl& impl = *FImpl;
    if (!impl.Find(id)) return false;
    const xcb_translate_coordinates_cookie_t cookie =
        xcb_translate_coordinates(impl.Connection, id, impl.Screen->root, 0, 0);
    TReply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(impl.Connection, cookie, nullptr));
    if (!reply) return false;
    x = reply->dst_x;
    y = reply->dst_y;
    return true;
}

int32_t TX11Backend::ScreenPixelsPerInch() {
    TImpl& x = *FImpl;
    if (x.Dpi) return x.Dpi;
    if (!x.ResourcesAsked) {
        x.ResourcesCookie = xcb_get_property(x.Connection, 0, x.Screen->root, XCB_ATOM_RESOURCE_MANAGER,
                                             XCB_ATOM_STRING, 0, 1 << 20);
        x.ResourcesAsked = true;
    }
    // A cookie's reply can be fetched once; the result is kept in Dpi, and later calls return
    // above.
    TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(x.Connection, x.ResourcesCookie, nullptr));
    std::string resources;
    if (reply && reply->format == 8)
        resources.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         size_t(xcb_get_property_value_length(reply.get())));
    // 96 when the property is missing or names no density.
    x.Dpi = ParseXftDpi(resources).value_or(96);
    return x.Dpi;
}

//-----------------------------------------------------------------------------
// Message box
//-----------------------------------------------------------------------------

void TX11Backend::ShowMessageBox(const std::string& title, const std::string& text) {
    TImpl& x = *FImpl;
    // Without a connection no window can be shown, so the text goes to the error output.
    if (xcb_connection_has_error(x.Connection)) {
        std::cerr << title << ": " << text << '\n';
        return;
    }
    TMessageBoxView view(text);
    // CreateWindow makes the box the last window, so the parent is kept here and put back.
    // DestroyWindow then also finds LastWindow unlike the box's id and leaves it alone.
    const xcb_window_t parent = x.LastWindow;
    const TWindowId box = CreateWindow(view.WindowOptions(title));
    x.LastWindow = parent;
    TImpl::TWindow& boxWindow = *x.Find(box);
    if (parent) {
        // Over the middle of its window, which it belongs to.
        x.SetProperty(box, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parent);
        TReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            x.Connection, xcb_translate_coordinates(x.Connection, parent, x.Screen->root, 0, 0), nullptr));
        const TImpl::TWindow* owner = x.Find(parent);
        if (at && owner) {
            // A parent 800 wide at 100 with a box 300 wide gives 100 + 250 = 350. A position left
            // of or above the screen becomes 0.
            const int32_t left = std::max(0, at->dst_x + (owner->Width - view.Width()) / 2);
            const int32_t top = std::max(0, at->dst_y + (owner->Height - view.Height()) / 2);
            // The position goes into the hints as well as into the request below, as a window
            // manager may otherwise choose a place itself.
            x.SetSizeHints(boxWindow, true, left, top);
            const uint32_t place[] = {uint32_t(left), uint32_t(top)};
            xcb_configure_window(x.Connection, box, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        }
    }
    x.SetProperty(box, x.Atoms[_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, 1, &x.Atoms[_NET_WM_WINDOW_TYPE_DIALOG]);
    ShowWindow(box, true);

    TBitmap image(view.Width(), view.Height());
    // Into memory only; the window gets its picture when the view asks for a repaint.
    view.Paint(image);
    // Input for other windows is dropped meanwhile; their exposes, sizes and
    // the end of the session are handed on.
    std::deque<TBackendEvent> later;
    for (bool done = false; !done;) {
        TBackendEvent event;
        if (!WaitEvent(event, -1)) {
            // After the end of the session nothing more will come. Otherwise a Wake ended the
            // wait, and the box goes on waiting.
            if (x.QuitSent) break;
            continue;
        }
        if (event.Kind == TBackendEvent::TKind::Quit) {
            // EndOfSession reports Quit once, so it has to be kept for the main loop.
            later.push_back(event);
            break;
        }
        if (event.Window != box) {
            // Kept in `later` and not in Pending, from which WaitEvent would hand it back at once,
            // over and over.
            if (event.Kind == TBackendEvent::TKind::Exposed || event.Kind == TBackendEvent::TKind::Resize)
                later.push_back(event);
            continue;
        }
        bool repaint = false;
        done = view.Handle(event, repaint);
        if (repaint) {
            view.Paint(image);
            Present(box, image, {0, 0, view.Width(), view.Height()});
        }
    }
    DestroyWindow(box);
    // In front, as they are older than what closing the box may have put into Pending while it
    // waited for its images.
    x.Pending.insert(x.Pending.begin(), later.begin(), later.end());
}

//-----------------------------------------------------------------------------

TX11Backend::TX11Backend(const TOptions& options) : FImpl(std::make_unique<TImpl>(options)) {}

// Defined here, where TImpl is complete, as unique_ptr needs that to delete it.
TX11Backend::~TX11Backend() = default;

}  // namespace gleam

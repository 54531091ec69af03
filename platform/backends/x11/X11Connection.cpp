/*
 * Opens the X connection, checks that the default screen can show the windows, and prepares what
 * the rest of the backend draws and reads events with: pixel layout, atoms, graphics context and
 * event context. Quit signals reach the backend through two atomics: the handler records the
 * signal in quitSignal and wakes the descriptor in signalWakeFd. The density is read on first
 * demand and kept in Dpi, where 0 means not read yet. WatchSettingsOwner has to run before
 * ReadDensity, which asks the window it found.
 */
#include "X11Impl.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <gleamgauge/platform/core/Application.h>

#include "platform/backends/XftDpi.h"

namespace gleam {

namespace x11 {

std::atomic<int> quitSignal{0};

}  // namespace x11

using namespace x11;

namespace {

// The descriptor the handler wakes, or -1 while no backend is there to listen. Atomic because a
// signal may arrive between any two steps of the code that stores it.
std::atomic<int> signalWakeFd{-1};

// The exchange comes last in the condition, so a signal is recorded only when a loop can act on
// it. The first SIGTERM finds 0, stores its number and wakes the poll; a second one finds that
// number and takes the default path.
extern "C" void onQuitSignal(int signal) {
    const int fd = signalWakeFd.load();
    // A quit signal ends the process in every phase: before a loop runs,
    // after Run has returned, once no backend is left, or when an earlier
    // one has not ended it, the signal does what it does by default.
    if (fd < 0 || !TApplication::LoopActive() || quitSignal.exchange(signal) != 0) {
        // A signal is blocked while its handler runs, so the raised one stays pending and takes
        // effect, by default now, when the handler returns.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal);
        return;
    }
    TWakeFd::Wake(fd);
}

// Only where the program has not chosen a handler of its own.
void catchQuitSignals() {
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction old {};
        // With a null action sigaction only reports the current one. An ignored signal stays
        // ignored, and a second backend finds onQuitSignal installed and leaves it.
        if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls elsewhere in the program resume instead of failing with EINTR.
        // poll is not resumed, so NextEvent handles that case itself.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}


// Indexed by TAtom, so the order must match the enum. A name left out would leave a null pointer
// at the end for strlen to read.
constexpr std::array<const char*, AtomCount> atomNames = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_CLIENT_MACHINE", "_NET_WM_PING", "_NET_WM_PID", "_NET_WM_NAME",
    "_NET_WM_ICON", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_TOOLTIP", "UTF8_STRING", "_XSETTINGS_SETTINGS", "MANAGER"};

// Where one channel of a 32-bit pixel goes.
int maskShift(uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; }

}  // namespace

TX11Backend::TImpl::TImpl(const TBackendOptions& options) : Options(options) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) throw ENoDisplay("no display (DISPLAY is not set)");
    DisplayName = display;
    int screenNumber = 0;
    Connection = xcb_connect(display, &screenNumber);
    // xcb_connect reports failure through the connection's error state, and a failed connection
    // still has to be released. A throw from here skips the destructor, so it is done on the spot.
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
    // DISPLAY may name a screen: ":0.1" gives 1, one step along the list. A number past the end
    // leaves Screen null, hence no visual, and the check below throws before Screen is used.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    Screen = screens.rem ? screens.data : nullptr;
    xcb_visualtype_t* visual = nullptr;
    if (Screen) {
        // The server lists visuals under their depth, so the depth is known only from where the
        // root's visual turns up.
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
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == Depth) bitsPerPixel = f.data->bits_per_pixel;
    // 8 bits a channel in 32-bit pixels: what every local server offers.
    const auto channel8 = [](uint32_t mask) { return mask && (mask >> maskShift(mask)) == 0xFF; };
    // A mask of 0xFF0000 shifts down by 16 to 0xFF and passes; a ten-bit 0x3FF00000 shifts by 20
    // to 0x3FF and does not. The atom requests are already sent, so their replies are given up
    // before disconnecting.
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || bitsPerPixel != 32 ||
        !channel8(visual->red_mask) || !channel8(visual->green_mask) || !channel8(visual->blue_mask)) {
        for (auto& cookie : cookies) xcb_discard_reply(Connection, cookie.sequence);
        xcb_disconnect(Connection);
        Connection = nullptr;
        throw ENoDisplay("the X server's default visual is not 24-bit true colour");
    }
    Visual = visual->visual_id;
    Pixel.RedShift = uint8_t(maskShift(visual->red_mask));
    Pixel.GreenShift = uint8_t(maskShift(visual->green_mask));
    Pixel.BlueShift = uint8_t(maskShift(visual->blue_mask));
    const bool hostLsbFirst = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    // Swapping is needed when the server's order differs from the host's: a most-significant-first
    // server on a little-endian host gives false != true, so true.
    Pixel.SwapBytes = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != hostLsbFirst;

    // Read when a form first asks for the screen's density.
    ResourcesCookie = xcb_get_property(Connection, 0, Screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                       1 << 20);
    // Means that a reply is still owed: either ReadDensity takes it or the destructor discards it.
    ResourcesAsked = true;

    Gc = xcb_generate_id(Connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(Connection, Gc, Screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);

    // Reading starts only after all requests are sent, so the names share one wait. A failed reply
    // leaves XCB_ATOM_NONE.
    for (size_t i = 0; i < AtomCount; ++i) {
        TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(Connection, cookies[i], nullptr));
        Atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    EventContext.WmProtocols = Atoms[WM_PROTOCOLS];
    EventContext.WmDeleteWindow = Atoms[WM_DELETE_WINDOW];
    EventContext.NetWmPing = Atoms[_NET_WM_PING];
    EventContext.Root = Screen->root;
    EventContext.SettingsProperty = Atoms[_XSETTINGS_SETTINGS];
    EventContext.Manager = Atoms[MANAGER];
    {
        // The selection's name holds the screen number, such as _XSETTINGS_S0, so it cannot stand
        // in the fixed table and costs a round trip of its own.
        const std::string name = "_XSETTINGS_S" + std::to_string(screenNumber);
        TReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            Connection, xcb_intern_atom(Connection, 0, uint16_t(name.size()), name.c_str()), nullptr));
        EventContext.SettingsSelection = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    // Live changes of the density: Xft.dpi on the root window, and the
    // XSETTINGS manager's announcements (MANAGER messages go to the root
    // with the structure mask).
    const uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // This replaces the connection's whole event mask on the root, so both kinds of event must be
    // asked for in one call.
    xcb_change_window_attributes(Connection, Screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    EventContext.ScreenWidth = Screen->width_in_pixels;
    EventContext.ScreenHeight = Screen->height_in_pixels;

    // The descriptor is stored before the handler is installed, since a handler that finds -1 ends
    // the process. Both come after the last throw, so a failed start leaves the signals as they
    // were.
    signalWakeFd.store(WakeFd.Fd());
    catchQuitSignals();
}

// Windows, keymap and graphics context go while the connection is still open. The members are
// destroyed after this body, so signalWakeFd is back at -1 before WakeFd goes.
TX11Backend::TImpl::~TImpl() {
    for (auto& [id, window] : Windows) {
        FreeSegment(window.Image);
        xcb_destroy_window(Connection, id);
    }
    FreeKeymap();
    if (XkbContext) xkb_context_unref(XkbContext);
    if (ResourcesAsked) xcb_discard_reply(Connection, ResourcesCookie.sequence);
    xcb_free_gc(Connection, Gc);
    xcb_disconnect(Connection);
    signalWakeFd.store(-1);
}

TX11Backend::TImpl::TWindow* TX11Backend::TImpl::Find(xcb_window_t id) {
    const auto it = Windows.find(id);
    return it == Windows.end() ? nullptr : &it->second;
}

int32_t TX11Backend::ScreenPixelsPerInch() {
    TImpl& x = *FImpl;
    if (!x.Dpi) {
        x.WatchSettingsOwner();
        x.Dpi = x.ReadDensity();
    }
    return x.Dpi;
}

// SettingsWindow is cleared first, so each early return leaves it at "no manager". It is set again
// only once the window is being watched.
void TX11Backend::TImpl::WatchSettingsOwner() {
    EventContext.SettingsWindow = 0;
    if (!EventContext.SettingsSelection) return;
    TReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        Connection, xcb_get_selection_owner(Connection, EventContext.SettingsSelection), nullptr));
    if (!owner || !owner->owner) return;
    // Another client's window: an error (it is gone already) only means no manager.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The owner may vanish between the two requests. The checked form brings that error back here
    // instead of into the event queue.
    const xcb_void_cookie_t watched =
        xcb_change_window_attributes_checked(Connection, owner->owner, XCB_CW_EVENT_MASK, &events);
    if (xcb_generic_error_t* error = xcb_request_check(Connection, watched)) {
        std::free(error);
        return;
    }
    EventContext.SettingsWindow = owner->owner;
}

int32_t TX11Backend::TImpl::ReadDensity() {
    const auto text = [this](xcb_get_property_cookie_t cookie) {
        TReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(Connection, cookie, nullptr));
        std::string value;
        // A property that does not exist has format 0, so it gives an empty text, as a failed
        // request does.
        if (reply && reply->format == 8)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         size_t(xcb_get_property_value_length(reply.get())));
        return value;
    };
    // The resources were asked for at the connection's start; later reads ask again.
    if (!ResourcesAsked)
        ResourcesCookie = xcb_get_property(Connection, 0, Screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
                                           1 << 20);
    // A reply can be taken only once, so the flag goes down as the cookie is used. The resources
    // are read even when XSETTINGS then decides, which leaves no reply waiting.
    ResourcesAsked = false;
    const std::string resources = text(ResourcesCookie);
    if (EventContext.SettingsWindow) {
        const std::string settings = text(xcb_get_property(Connection, 0, EventContext.SettingsWindow,
                                                           EventContext.SettingsProperty, XCB_GET_PROPERTY_TYPE_ANY,
                                                           0, 1 << 20));
        if (const auto dpi = ParseXSettingsDpi(settings)) return *dpi;
    }
    return ParseXftDpi(resources).value_or(96);
}

TX11Backend::TX11Backend(const TBackendOptions& options) : FImpl(std::make_unique<TImpl>(options)) {}

// Defined here because unique_ptr needs the complete TImpl to delete it.
TX11Backend::~TX11Backend() = default;

}  // namespace gleam

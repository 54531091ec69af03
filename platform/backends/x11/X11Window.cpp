/*
 * Creates, titles, sizes, shows and destroys the backend's X11 windows by sending xcb requests.
 * Creating a window picks its id on the client side, sends the create request, attaches the
 * properties a window manager reads and last records the window in the Windows map. The other
 * calls look the id up in that map and give up when it is not there. Creation does not map the
 * window, so its properties are in place before ShowWindow brings it up. Showing and destroying
 * flush the connection themselves, and the calls that need a screen position wait for the server's
 * reply.
 */
#include "X11Impl.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/core/TooltipPlacement.h"

namespace gleam {

using namespace x11;

namespace {

// ICCCM's WM_SIZE_HINTS flags and WM_HINTS flags.
constexpr uint32_t PSize = 1u << 3;
// Each flag tells the window manager which words of the hint array hold a value; a word whose flag
// is missing is ignored.
constexpr uint32_t PMinSize = 1u << 4;
constexpr uint32_t PMaxSize = 1u << 5;
constexpr uint32_t PPosition = 1u << 2;
constexpr uint32_t InputHint = 1u << 0;
constexpr uint32_t StateHint = 1u << 1;
constexpr uint32_t NormalState = 1;

// Latin-1 for WM_NAME, which older tools read; what it cannot hold becomes '?'.
std::string latin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = uint8_t(utf8[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() && (uint8_t(utf8[i + 1]) & 0xC0) == 0x80) {
            // Two lead bytes cover U+0080 to U+00FF. For example C3 A9 gives (3 << 6) | 29 hex,
            // which is E9, the Latin-1 e with acute accent.
            out += char(((c & 0x03) << 6) | (uint8_t(utf8[++i]) & 0x3F));
        } else if ((c & 0xC0) != 0x80) {
            // Only the lead byte writes a '?', and the continuation bytes after it are passed
            // over, so a three-byte character becomes one '?' and not three.
            out += '?';
        }
    }
    return out;
}

}  // namespace

// Replaces the whole property. The count is in items of the given format, not in bytes: two atoms
// at format 32 count as 2. The data need only live until the call returns.
void TX11Backend::TImpl::SetProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format,
                                     uint32_t count, const void* data) {
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, w, property, type, format, count, data);
}

// Rewrites all 18 words, so a call without a position also drops a position stated earlier.
void TX11Backend::TImpl::SetSizeHints(const TWindow& window, bool position, int32_t x, int32_t y) {
    // WM_SIZE_HINTS: flags, x, y, width, height, min, max, increments,
    // aspects, base size, gravity. No position unless asked: the window
    // manager places the window.
    std::array<uint32_t, 18> hints{};
    hints[0] = PSize | PMinSize;
    if (position) {
        hints[0] |= PPosition;
        // A negative coordinate keeps its bit pattern through the cast, and the reader takes the
        // word as signed again.
        hints[1] = uint32_t(x);
        hints[2] = uint32_t(y);
    }
    hints[3] = uint32_t(window.Width);
    hints[4] = uint32_t(window.Height);
    // A fixed size is expressed as equal minimum and maximum: a 300 by 200 window gets both as 300
    // by 200. A resizable one gets a minimum of 1 by 1 and no maximum.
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

// Writes the title twice, in full as UTF-8 and reduced to Latin-1, so that the two properties
// change together.
void TX11Backend::TImpl::SetCaption(xcb_window_t w, const std::string& caption) {
    SetProperty(w, Atoms[_NET_WM_NAME], Atoms[UTF8_STRING], 8, uint32_t(caption.size()), caption.data());
    const std::string old = latin1(caption);
    SetProperty(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(old.size()), old.data());
}

// Turns the anchor from the owner's coordinates into screen coordinates and has PlaceTooltip
// choose the spot. It writes left and top only on success; without a known owner or a reply it
// returns false, and the caller goes on with an ordinary managed window.
bool TX11Backend::TImpl::PlaceTooltipWindow(const TWindow& window, const TWindowOptions& options, int32_t& left,
                                            int32_t& top) {
    const TWindow* owner = options.Owner ? Find(options.Owner) : nullptr;
    if (!owner) return false;
    // Asks where the owner's top-left corner lies on the root window, which blocks until the
    // server answers. With the owner at x 200, an anchor from 10 to 60 becomes 210 to 260.
    TReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        Connection, xcb_translate_coordinates(Connection, owner->Id, Screen->root, 0, 0), nullptr));
    if (!at) return false;
    const TRect& a = options.Anchor;
    const TPoint place =
        PlaceTooltip({a.Left + at->dst_x, a.Top + at->dst_y, a.Right + at->dst_x, a.Bottom + at->dst_y},
                     {window.Width, window.Height}, {0, 0, Screen->width_in_pixels, Screen->height_in_pixels});
    left = place.X;
    top = place.Y;
    return true;
}

TWindowId TX11Backend::CreateNativeWindow(const TWindowOptions& options) {
    TImpl& x = *FImpl;
    TImpl::TWindow window;
    window.Id = xcb_generate_id(x.Connection);
    // X11 refuses a window of zero width or height and sends sizes as 16-bit numbers, so both are
    // brought into range before any request uses them.
    window.Width = std::clamp(options.ClientWidth, 1, 32767);
    window.Height = std::clamp(options.ClientHeight, 1, 32767);
    window.Resizable = options.Resizable;
    // A tooltip is placed by us, past the window manager (override-redirect),
    // and takes no input: the pointer and keys stay with its owner.
    int32_t left = 0;
    int32_t top = 0;
    const bool tooltip = options.Kind == TWindowKind::Tooltip && x.PlaceTooltipWindow(window, options, left, top);
    // The form's face colour until the first frame; the contents stay at the
    // top-left when the window grows, so only the new part is exposed.
    const uint32_t values[] = {
        (240u << x.Pixel.RedShift) | (240u << x.Pixel.GreenShift) | (240u << x.Pixel.BlueShift),
        uint32_t(XCB_GRAVITY_NORTH_WEST), tooltip ? 1u : 0u, tooltip ? TooltipEventMask : WindowEventMask};
    // The server reads the values in the order of their mask bits, lowest first, whatever the
    // order in the mask expression. A new attribute must go into the array at the place of its
    // bit.
    xcb_create_window(x.Connection, x.Depth, window.Id, x.Screen->root, int16_t(left), int16_t(top),
                      uint16_t(window.Width), uint16_t(window.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, x.Visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);

    x.SetCaption(window.Id, options.Caption);
    const std::string& name = x.Options.WindowClass;
    // WM_CLASS is two strings, instance and class, each with its own closing NUL. Adding the NULs
    // as characters keeps them in the string, and size() counts them.
    const std::string wmClass = name + '\0' + name + '\0';
    x.SetProperty(window.Id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.data());
    // By listing these the window agrees to get a close request and a ping as client messages.
    // Without the first, a window manager may cut the whole connection to close one window.
    const xcb_atom_t protocols[] = {x.Atoms[WM_DELETE_WINDOW], x.Atoms[_NET_WM_PING]};
    x.SetProperty(window.Id, x.Atoms[WM_PROTOCOLS], XCB_ATOM_ATOM, 32, 2, protocols);
    // _NET_WM_PING goes with the process and its host, so that a window
    // manager can offer to end a program that stopped answering.
    const uint32_t pid = uint32_t(getpid());
    x.SetProperty(window.Id, x.Atoms[_NET_WM_PID], XCB_ATOM_CARDINAL, 32, 1, &pid);
    // The buffer starts zeroed and its last byte is never offered, so strlen finds an end even
    // when the host name was cut short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        x.SetProperty(window.Id, x.Atoms[WM_CLIENT_MACHINE], XCB_ATOM_STRING, 8, uint32_t(std::strlen(host)), host);
    // A tooltip never takes the focus.
    const uint32_t wmHints[9] = {InputHint | StateHint, tooltip ? 0u : 1u, NormalState};
    x.SetProperty(window.Id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
    const TImpl::TWindow* owner = options.Owner ? x.Find(options.Owner) : nullptr;
    bool placed = false;
    if (tooltip) {
        // The owner is not null here: tooltip is true only when PlaceTooltipWindow found the same
        // id in the map.
        x.SetProperty(window.Id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner->Id);
        x.SetProperty(window.Id, x.Atoms[_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, 1,
                      &x.Atoms[_NET_WM_WINDOW_TYPE_TOOLTIP]);
        x.SetSizeHints(window, true, left, top);
        placed = true;
    } else if (owner) {
        // It belongs to its owner, and comes up over the owner's middle.
        x.SetProperty(window.Id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner->Id);
        TReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            x.Connection, xcb_translate_coordinates(x.Connection, owner->Id, x.Screen->root, 0, 0), nullptr));
        // Without a reply placed stays false, and the window manager chooses the position below.
        if (at) {
            // Over the middle of what can be seen of it, and on the screen
            // whole: an owner larger than the screen must not push it off.
            left = BoxPlace(at->dst_x, owner->Width, window.Width, x.Screen->width_in_pixels);
            top = BoxPlace(at->dst_y, owner->Height, window.Height, x.Screen->height_in_pixels);
            // The window was created at 0, 0, so the position is both stated in the hints and sent
            // as a move.
            x.SetSizeHints(window, true, left, top);
            const uint32_t place[] = {uint32_t(left), uint32_t(top)};
            xcb_configure_window(x.Connection, window.Id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
            placed = true;
        }
    }
    if (!placed) x.SetSizeHints(window, false, 0, 0);
    if (options.Dialog)
        x.SetProperty(window.Id, x.Atoms[_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, 1,
                      &x.Atoms[_NET_WM_WINDOW_TYPE_DIALOG]);

    // The id is kept apart because the window is moved into the map. Until then Find does not know
    // the new window, which is why the helpers above take it by reference.
    const TWindowId id = window.Id;
    x.Windows[id] = std::move(window);
    return id;
}

// The image segment belongs to the map entry, so it is freed before the entry is erased. The
// window pointer is dead after the erase. A second call for the same id finds nothing and returns.
void TX11Backend::DestroyWindow(TWindowId id) {
    TImpl& x = *FImpl;
    TImpl::TWindow* window = x.Find(id);
    if (!window) return;
    x.FreeSegment(window->Image);
    xcb_destroy_window(x.Connection, id);
    xcb_flush(x.Connection);
    x.Windows.erase(id);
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
    // Clamped before the comparison, so that asking for width 0 on a window already 1 wide counts
    // as no change.
    width = std::clamp(width, 1, 32767);
    height = std::clamp(height, 1, 32767);
    // A size that came from the window itself (the user resized it) is not sent back.
    if (window->Width == width && window->Height == height) return;
    window->Width = width;
    window->Height = height;
    // The hints go first: a fixed-size window's old minimum and maximum would otherwise speak
    // against the new size when the window manager handles the request.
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
        // An image with an unusable size or too few bytes is skipped and the others are still
        // used. A 16 by 16 icon needs at least 1024 bytes of Rgba.
        if (icon.Width <= 0 || icon.Height <= 0 || icon.Width > 1024 || icon.Height > 1024 ||
            icon.Rgba.size() < size_t(icon.Width) * icon.Height * 4)
            continue;
        data.push_back(uint32_t(icon.Width));
        data.push_back(uint32_t(icon.Height));
        for (size_t i = 0; i < size_t(icon.Width) * icon.Height; ++i) {
            const uint8_t* p = &icon.Rgba[i * 4];
            // Reorders the bytes R, G, B, A into one word: 10 20 30 FF in hex becomes FF102030.
            data.push_back((uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    }
    // When every image was skipped the property is not touched, so an icon set before stays.
    if (!data.empty())
        x.SetProperty(id, x.Atoms[_NET_WM_ICON], XCB_ATOM_CARDINAL, 32, uint32_t(data.size()), data.data());
}

// Gives the screen position of the window's client corner after a round trip to the server. On
// false, x and y keep the caller's values.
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

}  // namespace gleam

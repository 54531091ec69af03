#include "X11Impl.h"

#include <algorithm>
#include <iostream>

#include <gleamgauge/platform/controls/MessageBoxView.h>
#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

using namespace x11;

void TX11Backend::ShowMessageBox(const std::string& title, const std::string& text) {
    TImpl& x = *FImpl;
    if (xcb_connection_has_error(x.Connection)) {
        std::cerr << title << ": " << text << '\n';
        return;
    }
    TMessageBoxView view(text);
    const xcb_window_t parent = x.LastWindow;
    const TWindowId box = CreateNativeWindow(view.WindowOptions(title));
    x.LastWindow = parent;
    TImpl::TWindow& boxWindow = *x.Find(box);
    if (parent) {
        // Over the middle of its window, which it belongs to.
        x.SetProperty(box, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parent);
        TReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            x.Connection, xcb_translate_coordinates(x.Connection, parent, x.Screen->root, 0, 0), nullptr));
        const TImpl::TWindow* owner = x.Find(parent);
        if (at && owner) {
            // Over the middle of what can be seen of it, and on the screen
            // whole: a window larger than the screen must not push it off.
            const int32_t left = BoxPlace(at->dst_x, owner->Width, view.Width(), x.Screen->width_in_pixels);
            const int32_t top = BoxPlace(at->dst_y, owner->Height, view.Height(), x.Screen->height_in_pixels);
            x.SetSizeHints(boxWindow, true, left, top);
            const uint32_t place[] = {uint32_t(left), uint32_t(top)};
            xcb_configure_window(x.Connection, box, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        }
    }
    x.SetProperty(box, x.Atoms[_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32, 1, &x.Atoms[_NET_WM_WINDOW_TYPE_DIALOG]);
    ShowWindow(box, true);

    TBitmap image(view.Width(), view.Height());
    view.Paint(image);
    // Input for other windows is dropped meanwhile; their exposes, sizes and
    // the end of the session are handed on.
    std::deque<TBackendEvent> later;
    for (bool done = false; !done;) {
        TBackendEvent event;
        if (!WaitEvent(event, -1)) {
            if (x.QuitSent) break;
            continue;
        }
        if (event.Kind == TBackendEvent::TKind::Quit) {
            later.push_back(event);
            break;
        }
        if (event.Window != box) {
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
    x.Pending.insert(x.Pending.begin(), later.begin(), later.end());
}

}  // namespace gleam

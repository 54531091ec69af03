/*
 * Shows a message box over a Wayland connection with an event loop of its own, and returns when
 * the box ends. The loop takes queued events first and dispatches the connection only when none is
 * left. The box's events go to the view, while those of other windows are dropped or held until
 * the end. If the box cannot be made, the text goes to standard error instead.
 */
#include <gleamgauge/platform/wayland/WaylandBackend.h>

#include <exception>
#include <iostream>
#include <vector>

#include <gleamgauge/platform/controls/MessageBoxView.h>
#include <gleamgauge/platform/graphics/Bitmap.h>
#include <gleamgauge/platform/wayland/WaylandConnection.h>
#include <gleamgauge/platform/wayland/WaylandWindow.h>

namespace gleam {

namespace {

bool isInput(TBackendEvent::TKind kind) {
    using K = TBackendEvent::TKind;
    return kind == K::MouseMove || kind == K::MouseDown || kind == K::MouseUp || kind == K::MouseLeave ||
           kind == K::KeyDown || kind == K::KeyUp;
}

}  // namespace

void TWaylandBackend::ShowMessageBox(const std::string& title, const std::string& text) {
    using K = TBackendEvent::TKind;
    TWaylandConnection& connection = *FConnection;
    TMessageBoxView view(text);
    TWaylandWindow* parent = connection.Find(connection.FLastWindow);
    const TWindowId lastWindow = connection.FLastWindow;
    const TWindowOptions options = view.WindowOptions(title);
    // Stays 0 until MakeWindow has returned, which tells the handler whether there is a window to
    // destroy.
    TWindowId id = 0;
    try {
        TWaylandWindow& box = connection.MakeWindow(options);
        id = box.Id();
        box.SetParent(parent);
        box.Show(true);
    } catch (const std::exception&) {
        if (id) connection.DestroyWindow(id);
        std::cerr << title << ": " << text << '\n';
        return;
    }
    // Puts back the value read before MakeWindow, so that this box is not left there as the parent
    // for the next one.
    connection.FLastWindow = lastWindow;

    TBitmap image(view.Width(), view.Height());
    const auto repaint = [&] {
        view.Paint(image);
        if (TWaylandWindow* box = connection.Find(id)) box->Present(image, {0, 0, view.Width(), view.Height()});
    };
    repaint();

    std::vector<TBackendEvent> handOn;
    bool done = false;
    while (!done) {
        TBackendEvent event;
        if (!connection.TakeAny(event)) {
            connection.FlushWindows();
            // A broken connection has queued its Quit; nothing else can come.
            if (!connection.Dispatch(-1) && connection.QueuedEvents() == 0) break;
            continue;
        }
        if (event.Window != id) {
            // Quit ends the box and, not being input, is also handed on.
            if (event.Kind == K::Quit) done = true;
            if (!isInput(event.Kind)) handOn.push_back(event);
            continue;
        }
        bool changed = false;
        done = view.Handle(event, changed);
        if (changed && !done) repaint();
    }
    connection.DestroyWindow(id);
    connection.HandOn(handOn);
}

}  // namespace gleam

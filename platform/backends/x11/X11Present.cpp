#include "X11Impl.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include <gleamgauge/platform/graphics/Bitmap.h>

namespace gleam {

using namespace x11;

void TX11Backend::TImpl::TryShm() {
    Shm = TShm::No;
    if (Options.X11.SharedMemory == TBackendOptions::TX11::TSharedMemory::NoArea) return;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(Connection, &xcb_shm_id);
    if (!ext || !ext->present) return;
    EventContext.ShmCompletion = uint8_t(ext->first_event + XCB_SHM_COMPLETION);
    Shm = TShm::Yes;
}

bool TX11Backend::TImpl::MakeSegment(TSegment& segment, int32_t width, int32_t height) {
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
    if (error) {
        std::free(error);
        shmdt(address);
        segment = {};
        return false;
    }
    segment.Pixels = static_cast<uint8_t*>(address);
    segment.Allocated = true;
    segment.Width = width;
    segment.Height = height;
    segment.Busy = false;
    return true;
}

void TX11Backend::TImpl::FreeSegment(TSegment& segment) {
    if (!segment.Pixels) return;
    WaitIdle(segment);
    xcb_shm_detach(Connection, segment.Id);
    shmdt(segment.Pixels);
    segment = {};
}

void TX11Backend::TImpl::PutShm(TWindow& window, const TBitmap& bitmap, const TRect& area) {
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();
    const auto fits = [&](const TSegment& s) { return s.Pixels && s.Width == width && s.Height == height; };
    const TImageChoice choice = ChooseImage(window.Segments, width, height);
    TSegment* segment = &window.Segments[choice.Index];
    if (choice.WaitFirst) WaitIdle(*segment);
    if (!fits(*segment)) {
        FreeSegment(*segment);
        if (!MakeSegment(*segment, width, height)) {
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
    ConvertPixels(bitmap, area, reinterpret_cast<uint32_t*>(segment->Pixels), ptrdiff_t(width) * 4, area.Left,
                  area.Top, Pixel);
    xcb_shm_put_image(Connection, window.Id, Gc, uint16_t(width), uint16_t(height), uint16_t(area.Left),
                      uint16_t(area.Top), uint16_t(area.Width()), uint16_t(area.Height()), int16_t(area.Left),
                      int16_t(area.Top), Depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment->Id, 0);
    segment->Busy = true;
}

void TX11Backend::TImpl::PutPlain(TWindow& window, const TBitmap& bitmap, const TRect& area) {
    // Bands of whole rows, each within the longest request the server takes.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(Connection)) * 4 - 64;
    const size_t rowBytes = size_t(area.Width()) * 4;
    const int32_t band = int32_t(std::clamp<size_t>(maxBytes / rowBytes, 1, size_t(area.Height())));
    for (int32_t top = area.Top; top < area.Bottom; top += band) {
        const TRect part{area.Left, top, area.Right, std::min(area.Bottom, top + band)};
        window.Rows.resize(size_t(part.Width()) * size_t(part.Height()));
        ConvertPixels(bitmap, part, window.Rows.data(), ptrdiff_t(rowBytes), 0, 0, Pixel);
        xcb_put_image(Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.Id, Gc, uint16_t(part.Width()),
                      uint16_t(part.Height()), int16_t(part.Left), int16_t(part.Top), 0, Depth,
                      uint32_t(window.Rows.size() * 4), reinterpret_cast<const uint8_t*>(window.Rows.data()));
    }
    if (window.Rows.size() > 65536) window.Rows = {};
}

void TX11Backend::Present(TWindowId id, const TBitmap& surface, const TRect& area) {
    TImpl& x = *FImpl;
    TImpl::TWindow* window = x.Find(id);
    if (!window || xcb_connection_has_error(x.Connection)) return;
    const TRect r = Intersect(area, {0, 0, std::min(surface.Width(), 32767), std::min(surface.Height(), 32767)});
    if (!r.IsEmpty()) {
        const bool small = x.Options.X11.SharedMemory == TBackendOptions::TX11::TSharedMemory::LargeAreas &&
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
        x.QuitAfterPresent = true;
    }
    x.Presented = true;
}

bool TX11Backend::UsesSharedMemory() const { return FImpl->Shm == TImpl::TShm::Yes; }

void TX11Backend::TImpl::WaitIdle(TSegment& segment) {
    if (!segment.Busy) return;
    // After one round trip the server has done with every earlier request:
    // its completion (or an error, if the window went) is then in our queue.
    TReply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(Connection, xcb_get_input_focus(Connection), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(Connection)) {
        TBackendEvent ours;
        if (Translate(event, ours)) Pending.push_back(ours);
        std::free(event);
    }
    segment.Busy = false;
}

}  // namespace gleam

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

bool TX11Backend::TImpl::MakeSegment(TSegment& segment, size_t capacity) {
    const int id = shmget(IPC_PRIVATE, capacity * 4, IPC_CREAT | 0600);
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
    segment.Capacity = capacity;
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

bool TX11Backend::TImpl::PutShm(TWindow& window, const TBitmap& bitmap, const std::vector<TRect>& parts,
                                size_t pixels) {
    TSegment& image = window.Image;
    // A frame's changed pixels, up to the bound; rows as wide as the window
    // always fit. An image made for a frame has room for a quarter more, so
    // that the next frames, a little larger or smaller, use it too; one twice
    // as large as a frame needs is made again, so that memory follows what
    // changes.
    const size_t widest = size_t(std::max_element(parts.begin(), parts.end(), [](const TRect& a, const TRect& b) {
                                     return a.Width() < b.Width();
                                 })->Width());
    const size_t wanted = std::max(std::min(pixels, MaxImagePixels), widest);
    WaitIdle(image);
    if (!image.Pixels || image.Capacity < wanted || image.Capacity > 2 * wanted) {
        FreeSegment(image);
        if (!MakeSegment(image, std::max(std::min(wanted + wanted / 4, MaxImagePixels), widest))) return false;
    }
    const std::vector<x11::TSharedPut> puts = PlanSharedPuts(parts, image.Capacity);
    for (size_t i = 0; i < puts.size(); ++i) {
        const x11::TSharedPut& put = puts[i];
        if (put.WaitFirst) {
            image.Busy = true;
            WaitIdle(image);
        }
        const TRect& r = put.Area;
        uint32_t* pixelsAt = reinterpret_cast<uint32_t*>(image.Pixels) + put.Offset;
        ConvertPixels(bitmap, r, pixelsAt, ptrdiff_t(r.Width()) * 4, 0, 0, Pixel);
        // Only the last put before the image is written again is answered:
        // one completion (and wake-up) a frame.
        const uint8_t answer = i + 1 == puts.size() || puts[i + 1].WaitFirst ? 1 : 0;
        xcb_shm_put_image(Connection, window.Id, Gc, uint16_t(r.Width()), uint16_t(r.Height()), 0, 0,
                          uint16_t(r.Width()), uint16_t(r.Height()), int16_t(r.Left), int16_t(r.Top), Depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, answer, image.Id, uint32_t(put.Offset * 4));
    }
    image.Busy = !puts.empty();
    return true;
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
    PresentChanged(id, surface, area, {area});
}

void TX11Backend::PresentChanged(TWindowId id, const TBitmap& surface, const TRect& area,
                                 const std::vector<TRect>& changed) {
    TImpl& x = *FImpl;
    TImpl::TWindow* window = x.Find(id);
    if (!window || xcb_connection_has_error(x.Connection)) return;
    const TRect bounds =
        Intersect(area, {0, 0, std::min(surface.Width(), 32767), std::min(surface.Height(), 32767)});
    std::vector<TRect>& parts = x.Parts;
    parts.clear();
    int64_t pixels = 0;
    for (const TRect& part : changed) {
        const TRect r = Intersect(part, bounds);
        if (r.IsEmpty()) continue;
        parts.push_back(r);
        pixels += int64_t(r.Width()) * r.Height();
    }
    // Parts that overlap so much that they cost more than their box go as the box.
    if (pixels > int64_t(bounds.Width()) * bounds.Height()) {
        parts.assign(1, bounds);
        pixels = int64_t(bounds.Width()) * bounds.Height();
    }
    if (!parts.empty()) {
        const bool small =
            x.Options.X11.SharedMemory == TBackendOptions::TX11::TSharedMemory::LargeAreas && pixels <= SmallAreaPixels;
        if (!small && x.Shm == TImpl::TShm::Untried) x.TryShm();
        bool sent = false;
        if (!small && x.Shm == TImpl::TShm::Yes) {
            sent = x.PutShm(*window, surface, parts, size_t(pixels));
            if (!sent) {
                x.Shm = TImpl::TShm::No;
                for (auto& [windowId, each] : x.Windows) x.FreeSegment(each.Image);
            }
        }
        if (!sent)
            for (const TRect& r : parts) x.PutPlain(*window, surface, r);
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

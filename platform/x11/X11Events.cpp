/*
 * Turns the X server's event stream into backend events, one per WaitEvent call. WaitEvent hands
 * out the Pending queue first, then checks for the end of the session, and only then asks
 * NextEvent to read or sleep on the connection and the wake descriptor. Each raw event passes
 * through Translate, which either fills a backend event or deals with it internally, after which
 * the wait goes on with the time that is left. Wake ends a sleeping wait by writing to the
 * descriptor that NextEvent polls.
 */
#include "X11Impl.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gleam {

using namespace x11;

// The monotonic clock is used so that setting the system time cannot stretch or cut a wait; 2 s
// and 345678901 ns give 2345.
int64_t TX11Backend::NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A negative timeoutMs waits without limit. The returned event belongs to the caller, who must
// free it; null stands for a timeout, a wake, a quit signal or a failure alike, and only the wake
// is told apart, through woken.
xcb_generic_event_t* TX11Backend::TImpl::NextEvent(int64_t timeoutMs, bool& woken) {
    woken = false;
    // Events xcb has already read from the socket no longer make it readable, so poll could sleep
    // while they lie in the queue.
    if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(Connection)) return queued;
    // When the previous call slept its time out, a following call with timeout 0 returns at once,
    // without a flush or a poll. The flag is cleared here, so it spares one such call at most.
    const bool timedOut = TimedOut;
    TimedOut = false;
    if (timeoutMs == 0 && timedOut && !quitSignal.load()) return nullptr;
    // Buffered requests must leave before the sleep, or the server could not answer them with the
    // events being waited for.
    xcb_flush(Connection);
    if (xcb_connection_has_error(Connection)) return nullptr;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int wait = -1;
        // The remaining time is worked out anew each round, so interruptions and partial reads do
        // not lengthen the wait: of 100 ms with 30 spent, 70 remain; with 130 spent the clamp
        // gives 0 and poll only looks.
        if (timeoutMs >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            wait = int(std::clamp<int64_t>(timeoutMs - spent, 0, 1 << 30));
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(Connection), POLLIN, 0}, {WakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) return nullptr;
        if (fds[1].revents & POLLIN) {
            // Reading takes up what Wake wrote; left there, it would make every later poll return
            // immediately. X data that is ready too waits for the next call.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(WakeFd, &count, sizeof count);
            woken = true;
            return nullptr;
        }
        // Any revents bit counts, not just POLLIN, so a hangup also reaches the connection check
        // below.
        if (ready > 0 && fds[0].revents) {
            // Reads what arrived; null when it was not a whole event yet.
            if (xcb_generic_event_t* event = xcb_poll_for_event(Connection)) return event;
            if (xcb_connection_has_error(Connection)) return nullptr;
            continue;
        }
        if (ready == 0) {
            TimedOut = wait > 0;
            return nullptr;
        }
        // Reached when a signal interrupted poll: the wait resumes unless a quit was asked for.
        if (quitSignal.load()) return nullptr;
    }
}

// Produces the Quit event once; QuitSent bars a second. The message is filled in only when the
// broken connection is the sole reason to end.
bool TX11Backend::TImpl::EndOfSession(TBackendEvent& out) {
    if (QuitSent) return false;
    const int signal = quitSignal.load();
    const bool broken = xcb_connection_has_error(Connection) != 0;
    if (!broken && !signal && !QuitAfterPresent) return false;
    QuitSent = true;
    out = TBackendEvent{};
    out.Kind = TBackendEvent::TKind::Quit;
    if (broken && !signal && !QuitAfterPresent) out.Message = "X connection to " + DisplayName + " broken";
    return true;
}

// True means out is to be delivered. On false out may be partly filled and must be ignored. The
// raw event stays the caller's to free.
bool TX11Backend::TImpl::Translate(const xcb_generic_event_t* in, TBackendEvent& out) {
    using K = TBackendEvent::TKind;
    out = TBackendEvent{};
    // The top bit marks events sent by another client; without it they take the same path, so a
    // client message arriving as 0xA1 is handled as 0x21.
    const uint8_t type = in->response_type & 0x7F;
    if (type == 0) return false;  // an error for a request we did not check; nothing to do about it
    // Extension event numbers are assigned by the server at run time, so they cannot be case
    // labels and are compared before the switch.
    if (Shm == TShm::Yes && type == ShmCompletion) {
        const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(in);
        for (auto& [id, window] : Windows)
            for (TSegment& segment : window.Segments)
                if (segment.Pixels && segment.Id == done->shmseg) segment.Busy = false;
        return false;
    }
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
            // Width and height become right and bottom edges: 30 x 40 at (10, 20) gives {10, 20,
            // 40, 60}.
            out.Area = {e->x, e->y, e->x + e->width, e->y + e->height};
            return Find(e->window) != nullptr;
        }
        // Minimised (unmapped by the window manager) or covered whole: the
        // loop stops painting and presenting until the window shows again.
        case XCB_UNMAP_NOTIFY:
        case XCB_MAP_NOTIFY: {
            // Unmap events are read through the map type too; both keep the window field at the
            // same offset.
            const auto* e = reinterpret_cast<const xcb_map_notify_event_t*>(in);
            out.Kind = type == XCB_UNMAP_NOTIFY ? K::Hidden : K::Shown;
            out.Window = e->window;
            return Find(e->window) != nullptr;
        }
        case XCB_VISIBILITY_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_visibility_notify_event_t*>(in);
            out.Kind = e->state == XCB_VISIBILITY_FULLY_OBSCURED ? K::Hidden : K::Shown;
            out.Window = e->window;
            return Find(e->window) != nullptr;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(in);
            TWindow* window = Find(e->window);
            // Moves also arrive as configure events. Comparing with the stored size, updated just
            // below, lets only real size changes through.
            if (!window || (window->Width == e->width && window->Height == e->height)) return false;
            window->Width = e->width;
            window->Height = e->height;
            out.Kind = K::Resize;
            out.Window = e->window;
            out.X = e->width;
            out.Y = e->height;
            return true;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(in);
            if (e->type != Atoms[WM_PROTOCOLS] || e->format != 32) return false;
            if (e->data.data32[0] == Atoms[WM_DELETE_WINDOW]) {
                out.Kind = K::Close;
                out.Window = e->window;
                return Find(e->window) != nullptr;
            }
            if (e->data.data32[0] == Atoms[_NET_WM_PING]) {
                // Answered to the root window: we are alive.
                xcb_client_message_event_t pong = *e;
                // The rest of the message, timestamp included, goes back unchanged, which lets the
                // window manager match the answer to its ping.
                pong.response_type = XCB_CLIENT_MESSAGE;
                pong.window = Screen->root;
                xcb_send_event(Connection, 0, Screen->root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&pong));
                // Flushed here because the next NextEvent may return a queued event before it
                // reaches its own flush.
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
            // Grabs and ungrabs also send leave events, though the pointer has not moved out.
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
            out.Key = KeyOf(e->detail, e->state);
            // The state is that from just before the event: pressing Shift itself comes without
            // ssShift, releasing it comes with it.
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
            // With XKB events in use, the branch above the switch already drops the keymap.
            if (!XkbEvent) FreeKeymap();
            return false;
        default: return false;
    }
}

// False means no event: the time ran out, Wake was called, or Quit has already been delivered. A
// caller looping on false must check QuitSent, or it would spin after the end.
bool TX11Backend::WaitEvent(TBackendEvent& event, int64_t timeoutMs) {
    TImpl& x = *FImpl;
    const int64_t deadline = timeoutMs > 0 ? NowMs() + timeoutMs : 0;
    for (;;) {
        if (!x.Pending.empty()) {
            event = x.Pending.front();
            x.Pending.pop_front();
            return true;
        }
        if (x.EndOfSession(event)) return true;
        if (x.QuitSent) return false;
        bool woken = false;
        xcb_generic_event_t* in = x.NextEvent(timeoutMs, woken);
        if (!in) {
            // The wait may have ended because of a signal or a lost connection, so Quit is
            // reported from this same call.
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

// If nobody is waiting, the written value stays readable and ends the next poll at once, so a wake
// sent early is not lost.
void TX11Backend::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(FImpl->WakeFd, &one, sizeof one);
}

}  // namespace gleam

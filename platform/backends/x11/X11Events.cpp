/*
 * Runs the message loop's wait. WaitEvent hands out pending events first, then the session's end,
 * and otherwise blocks in NextEvent and passes what arrives to Translate. Translate either fills
 * in an event for the loop or deals with it here, and then the wait goes on with the time that is
 * left. QuitSent is shared by the ways a session can end, so the end is reported once; after it
 * WaitEvent gives out what is still pending and no longer waits.
 */
#include "X11Impl.h"

#include "platform/backends/FrameWait.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace gleam {

using namespace x11;

// The monotonic clock does not jump when the system's time is set, so deadlines computed from it
// hold.
int64_t TX11Backend::NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

xcb_generic_event_t* TX11Backend::TImpl::NextEvent(int64_t timeoutMs, bool& woken) {
    woken = false;
    // Events that xcb has already read no longer show on the socket, so a poll could sleep while
    // they lie here.
    if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(Connection)) return queued;
    // The flag is used up by this call, so a timed-out wait spares one look at most. A recorded
    // quit signal still goes on to the poll.
    const bool timedOut = TimedOut;
    TimedOut = false;
    if (timeoutMs == 0 && timedOut && !quitSignal.load()) return nullptr;
    // Requests still in xcb's buffer must leave before the sleep, or the server could not answer
    // them and the wait might be for nothing.
    xcb_flush(Connection);
    if (xcb_connection_has_error(Connection)) return nullptr;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // With a timeout of 50 ms, from 10.990 s to 11.020 s is 1000 - 970 = 30 ms, leaving
            // 20. The clamp matters once time has run out: a negative wait would make poll block
            // without limit.
            const int64_t spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            wait = int(std::clamp<int64_t>(timeoutMs - spent, 0, 1 << 30));
        }
        const int display = xcb_get_file_descriptor(Connection);
        const bool defer = DefersDisplayEvents(ImageInFlight(), wait);
        // poll ignores a negative descriptor, so a deferred wait is ended only by the wake-up
        // descriptor, the timeout or a signal.
        pollfd fds[2] = {{defer ? -1 : display, POLLIN, 0}, {WakeFd.Fd(), POLLIN, 0}};
        int ready = poll(fds, 2, wait);
        if (defer && ready >= 0) {
            // The completion (and any input) that came meanwhile is read in
            // this wake-up.
            fds[0].fd = display;
            ready = poll(fds, 2, 0);
        }
        if (ready < 0 && errno != EINTR) return nullptr;
        // Looked at before the display, whose data stays readable for the next call. The quit
        // handler wakes the same descriptor, so its signal comes out here too.
        if (fds[1].revents & POLLIN) {
            WakeFd.Drain();
            woken = true;
            return nullptr;
        }
        // Not only POLLIN counts: a hang-up must also reach the connection check below. Part of an
        // event sends the loop back to poll with the time left.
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
        // Reached when a signal interrupted the poll. Unless it asked to quit, the wait resumes.
        if (quitSignal.load()) return nullptr;
    }
}

bool TX11Backend::TImpl::ImageInFlight() const {
    for (const auto& [id, window] : Windows)
        if (window.Image.Busy) return true;
    return false;
}

bool TX11Backend::TImpl::EndOfSession(TBackendEvent& out) {
    if (QuitSent) return false;
    const int signal = quitSignal.load();
    const bool broken = xcb_connection_has_error(Connection) != 0;
    if (!broken && !signal && !QuitAfterPresent) return false;
    QuitSent = true;
    out = TBackendEvent{};
    out.Kind = TBackendEvent::TKind::Quit;
    // Only an end that nobody asked for carries a message.
    if (broken && !signal && !QuitAfterPresent) out.Message = "X connection to " + DisplayName + " broken";
    return true;
}

// Fills `out` only when it returns true. The X event stays the caller's to free.
bool TX11Backend::TImpl::Translate(const xcb_generic_event_t* in, TBackendEvent& out) {
    using A = TEventAction;
    TTranslation t = TranslateEvent(*in, EventContext, [this](xcb_window_t id) -> TWindowState* { return Find(id); });
    switch (t.Action) {
        case A::None: return false;
        case A::Deliver: out = std::move(t.Event); return true;
        case A::DeliverKey:
            out = std::move(t.Event);
            out.Key = KeyOf(t.KeyCode, t.KeyState);
            out.KeyCode = t.KeyCode;
            if (KeyState) {
                // KeyOf has set the state to the event's modifiers.
                out.KeySym = xkb_state_key_get_one_sym(KeyState, t.KeyCode);
                char text[16] = {};
                xkb_state_key_get_utf8(KeyState, t.KeyCode, text, sizeof text);
                out.KeyText = text;
            }
            return true;
        case A::ShmCompleted:
            // The windows lie in separate map nodes, not in one array, so each image is offered as
            // a span of one until one is matched.
            for (auto& [id, window] : Windows)
                if (CompleteImage(std::span<TImageState>(static_cast<TImageState*>(&window.Image), 1), t.Segment)) break;
            return false;
        case A::KeymapChanged: FreeKeymap(); return false;
        case A::SettingsOwnerChanged:
        case A::DensitySettingsChanged: {
            // The new manager's window must be found first, because ReadDensity asks it.
            if (t.Action == A::SettingsOwnerChanged) WatchSettingsOwner();
            // Nobody asked for the density yet: the first form reads it.
            if (!Dpi) return false;
            const int32_t dpi = ReadDensity();
            if (dpi == Dpi) return false;
            Dpi = dpi;
            // One event for each window goes into Pending. Returning false sends WaitEvent round
            // its loop, where it hands out the first of them.
            for (const auto& [id, window] : Windows) {
                TBackendEvent change;
                change.Kind = TBackendEvent::TKind::DensityChanged;
                change.Window = id;
                change.X = dpi;
                Pending.push_back(change);
            }
            return false;
        }
        case A::AnswerPing: {
            // Answered to the root window: we are alive.
            xcb_client_message_event_t pong = reinterpret_cast<const xcb_client_message_event_t&>(*in);
            pong.response_type = XCB_CLIENT_MESSAGE;
            pong.window = Screen->root;
            xcb_send_event(Connection, 0, Screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&pong));
            xcb_flush(Connection);
            return false;
        }
        case A::WindowDestroyed:
            // The server has freed the window; its images are ours to let go.
            if (TWindow* window = Find(t.Event.Window)) {
                FreeSegment(window->Image);
                Windows.erase(t.Event.Window);
            }
            // Marked as sent so that EndOfSession does not report a second end. The window is
            // already forgotten, so the event names none.
            if (QuitSent) return false;
            QuitSent = true;
            out = std::move(t.Event);
            out.Window = 0;
            return true;
    }
    return false;
}

bool TX11Backend::WaitEvent(TBackendEvent& event, int64_t timeoutMs) {
    TImpl& x = *FImpl;
    // Only a positive timeout needs a deadline: if a ping is answered 30 ms into a wait of 100,
    // the next round gets 70. Zero and negative values pass through unchanged.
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
            // Asked again because the connection may have failed, or a signal arrived, during the
            // wait.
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

// Ends a blocked WaitEvent, which then returns false unless the session is over.
void TX11Backend::Wake() { FImpl->WakeFd.Wake(); }

}  // namespace gleam

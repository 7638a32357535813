#include "platform/hosts/wayland/wayland_pacing.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>

#include "platform/hosts/wayland/wayland_session.h"
#include "platform/saver/saver_library.h"

namespace {

// An output whose frame callback has not come for this long shows no frames
// now (off, hidden, its workspace elsewhere): it paces nothing (at 100 Hz, 25
// frames; at 30 Hz, 7).
constexpr std::int64_t StalledNs = 250'000'000;
// Nor does one that answered its last callback this late (below about 16 Hz),
// or whose mode refreshes below this rate: an output idle since its last
// frame answers the next at once, so its first answers do not show it slow.
constexpr std::int64_t SlowNs = 60'000'000;
constexpr int SlowestPacedMhz = 20'000;
// While no output paces, a frame a second, on every output.
constexpr std::int64_t IdleFrameNs = 1'000'000'000;

bool Answering(const WaylandOutput& output, std::int64_t now)
{
    const bool stalled = output.frame != nullptr && now - output.frameAskedNs >= StalledNs;
    const bool slowMode = output.refreshMhz > 0 && output.refreshMhz < SlowestPacedMhz;
    return !stalled && !slowMode && output.answerNs <= SlowNs;
}

// Whether the compositor has handled the output's last frame: its callback
// came, or a round trip asked since did. Until then a frame more may find
// no buffer free, and the swap would wait for the compositor without end.
bool Handled(const WaylandOutput& output)
{
    return output.frame == nullptr || output.session->handledNs > output.swappedNs;
}

bool WantsFrame(const WaylandOutput& output, std::int64_t now)
{
    return output.frame == nullptr || (now - output.swappedNs >= IdleFrameNs && Handled(output));
}

void SyncDone(void* data, wl_callback* callback, std::uint32_t)
{
    auto& session = *static_cast<WaylandSession*>(data);
    wl_callback_destroy(callback);
    session.sync = nullptr;
    session.handledNs = session.syncAskedNs;
}

constexpr wl_callback_listener SyncListener = {.done = SyncDone};

// Asks whether the compositor still handles requests once an output's frame
// callback is late: never while every output answers its callbacks.
void AskIfLate(WaylandSession& session, std::int64_t now)
{
    if (session.sync != nullptr) {
        return;
    }
    const std::vector<WaylandOutput*>& outputs = session.partOutputs;
    const bool late = std::any_of(outputs.begin(), outputs.end(), [now](const WaylandOutput* output) {
        return !Handled(*output) && now - output->frameAskedNs >= StalledNs;
    });
    if (!late) {
        return;
    }
    if (session.frameDisplay == nullptr) {
        session.frameDisplay = static_cast<wl_display*>(wl_proxy_create_wrapper(session.display));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(session.frameDisplay), session.frameQueue);
    }
    session.sync = wl_display_sync(session.frameDisplay);
    wl_callback_add_listener(session.sync, &SyncListener, &session);
    session.syncAskedNs = now;
}

// Whether a frame may be shown now; if not, until when to wait at most
// before asking again.
bool FrameDue(const WaylandSession& session, std::int64_t now, std::int64_t& deadline)
{
    const std::vector<WaylandOutput*>& outputs = session.partOutputs;
    const auto pacer = std::find_if(outputs.begin(), outputs.end(),
                                    [now](const WaylandOutput* output) { return Answering(*output, now); });
    if (pacer != outputs.end()) {
        deadline = (*pacer)->frameAskedNs + StalledNs;
        return (*pacer)->frame == nullptr;
    }
    deadline = session.lastWaitEndNs + IdleFrameNs;
    for (const WaylandOutput* output : outputs) {
        if (WantsFrame(*output, now)) {
            return true;
        }
        if (Handled(*output)) {
            deadline = std::min(deadline, output->swappedNs + IdleFrameNs);
        }
    }
    return now >= deadline;
}

void FrameDone(void* data, wl_callback* callback, std::uint32_t)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    wl_callback_destroy(callback);
    if (output.frame == callback) {
        output.frame = nullptr;
        output.answerNs = MonotonicNowNs() - output.frameAskedNs;
    }
}

constexpr wl_callback_listener FrameListener = {.done = FrameDone};

// Whether events wait on the default queue: the message loop, not a
// Present, handles them.
bool EventsWaiting(wl_display* display)
{
    if (wl_display_prepare_read(display) != 0) {
        return true;
    }
    wl_display_cancel_read(display);
    return false;
}

}  // namespace

void WaitForFrame(void* host)
{
    WaylandSession& session = *static_cast<WaylandSession*>(host);
    wl_display* display = session.display;
    for (;;) {
        if (wl_display_dispatch_queue_pending(display, session.frameQueue) < 0) {
            break;
        }
        std::int64_t deadline = 0;
        const std::int64_t now = MonotonicNowNs();
        AskIfLate(session, now);
        if (FrameDue(session, now, deadline)) {
            break;
        }
        if (now >= deadline) {
            continue;   // the pacing output stalled: ask again
        }
        if (wl_display_prepare_read_queue(display, session.frameQueue) != 0) {
            continue;   // callbacks came meanwhile: dispatched above
        }
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {session.signalFd, POLLIN, 0}};
        const int waitMs = static_cast<int>((deadline - now + 999'999) / 1'000'000);
        const int ready = poll(fds, 2, waitMs);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (wl_display_read_events(display) < 0) {
                break;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if (ready < 0 || (fds[1].revents & POLLIN) != 0 || EventsWaiting(display)) {
            break;
        }
    }
    const std::int64_t now = MonotonicNowNs();
    session.lastWaitEndNs = now;
    std::vector<HostSurfacePart>& parts = session.surfaces->parts;
    for (std::size_t i = 0; i < parts.size() && i < session.partOutputs.size(); ++i) {
        parts[i].frameWanted = WantsFrame(*session.partOutputs[i], now);
    }
}

void BeforeSwap(void* host, std::size_t part)
{
    WaylandSession& session = *static_cast<WaylandSession*>(host);
    if (part >= session.partOutputs.size()) {
        return;
    }
    WaylandOutput& output = *session.partOutputs[part];
    const std::int64_t now = MonotonicNowNs();
    if (output.frame == nullptr) {
        output.frame = wl_surface_frame(output.frameSurface);
        wl_callback_add_listener(output.frame, &FrameListener, &output);
        output.frameAskedNs = now;
    }
    output.swappedNs = now;
    output.framed = true;
    session.surfaces->parts[part].frameWanted = false;
}

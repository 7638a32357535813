#include "platform/hosts/wayland_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/saver/printable.h"
#include "platform/saver/saver_library.h"

namespace {

void AddGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* session = static_cast<WaylandSession*>(data);
    if (session->shm == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
        session->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void RemoveGlobal(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener RegistryListener = {AddGlobal, RemoveGlobal};

// Shared memory for the black buffers, bound on SDL's connection through a
// queue of our own, so that none of it runs inside SDL's event handling.
void BindShm(WaylandSession& session)
{
    session.queue = wl_display_create_queue(session.display);
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(session.display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), session.queue);
    wl_registry* registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    wl_registry_add_listener(registry, &RegistryListener, &session);
    wl_display_roundtrip_queue(session.display, session.queue);
    wl_registry_destroy(registry);
}

// A black buffer of the given size: zeroed shared memory, never written.
wl_buffer* BlackBuffer(wl_shm* shm, int width, int height)
{
    const std::int64_t stride = static_cast<std::int64_t>(width) * 4;
    const std::int64_t size = stride * height;
    if (width <= 0 || height <= 0 || size > std::numeric_limits<std::int32_t>::max()) {
        return nullptr;
    }
    const int fd = memfd_create("dominoes-black", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    wl_buffer* buffer = nullptr;
    if (ftruncate(fd, size) == 0) {
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride),
                                           WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

// A Wayland window shows nothing until its first frame: our windows show
// black until then, so that a saver whose graphics failed keeps the screen
// blank (and its window, shown, gets the input that ends it).
void PaintBlack(WaylandSession& session, SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) {
        return;
    }
    if (session.display == nullptr) {
        session.display = info.info.wl.display;
        BindShm(session);
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    wl_buffer* buffer = session.shm != nullptr ? BlackBuffer(session.shm, width, height) : nullptr;
    if (buffer == nullptr) {
        return;
    }
    session.blackBuffers.push_back(buffer);
    wl_surface* surface = info.info.wl.surface;
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, width, height);
    wl_surface_commit(surface);
    wl_display_flush(session.display);
}

// Every window is drawn in its output's own pixels, whatever its scale.
constexpr Uint32 WindowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;

// A part's window data: the identity of the output it covers.
constexpr const char* OutputKey = "dominoes-output";

// An output whose frame callback has not come for this long has stopped
// showing frames (at 100 Hz, 25 frames; at 30 Hz, 7).
constexpr std::int64_t StalledNs = 250'000'000;
// Nor is a swap made to wait for an output that answered its last frame
// callback this late (below about 16 Hz).
constexpr std::int64_t SlowNs = 60'000'000;
// Nor for an output whose mode refreshes below this rate, or at a rate not
// told: a paced swap waits for the output's frame callback up to ten of the
// frames of the mode (SDL's bound; a second when the rate is not told), and
// an output that goes dark during that wait holds every output's frames for
// all of it (ten seconds at 1 Hz). Its first answers do not show it is slow:
// an output idle since its last frame shows the next one at once.
constexpr int SlowestPacedHz = 20;

// Whether a swap may wait for the part's output: one that refreshes fast
// enough, as SDL knows it (from the display it places the window on).
bool FastEnoughToWaitFor(SDL_Window* window)
{
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    return display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate >= SlowestPacedHz;
}

void FrameShown(void* data, wl_callback* callback, std::uint32_t)
{
    auto* frames = static_cast<WaylandPartFrames*>(data);
    wl_callback_destroy(callback);
    frames->frame = nullptr;
    frames->answerNs = MonotonicNowNs() - frames->askedNs;
}

constexpr wl_callback_listener FrameListener = {FrameShown};

// Asks to hear when the part's output shows the frame after the next one
// committed (its next Present).
void AskForFrame(WaylandSession& session, WaylandPartFrames& frames)
{
    if (frames.surface == nullptr || frames.frame != nullptr) {
        return;
    }
    frames.frame = wl_surface_frame(frames.surface);
    wl_callback_add_listener(frames.frame, &FrameListener, &frames);
    frames.askedNs = MonotonicNowNs();
    wl_display_flush(session.display);
}

void ForgetFrames(WaylandPartFrames& frames)
{
    if (frames.frame != nullptr) {
        wl_callback_destroy(frames.frame);
        frames.frame = nullptr;
    }
    if (frames.surface != nullptr) {
        wl_proxy_wrapper_destroy(frames.surface);
        frames.surface = nullptr;
    }
}

WaylandPartFrames FramesOf(WaylandSession& session, SDL_Window* window)
{
    WaylandPartFrames frames;
    frames.sdl = window;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (session.queue != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WAYLAND) {
        frames.surface = static_cast<wl_surface*>(wl_proxy_create_wrapper(info.info.wl.surface));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(frames.surface), session.queue);
    }
    return frames;
}

// The scale of the part's window: its pixels per logical unit.
int ScaleOf(SDL_Window* window)
{
    int width = 0;
    int height = 0;
    int pixels = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GL_GetDrawableSize(window, &pixels, &height);
    return width > 0 && pixels > width ? (pixels + width - 1) / width : 1;
}

// A full-screen window on output `output` (SDL asks the compositor for full
// screen on the display the window is placed on).
SDL_Window* CreatePart(WaylandSession& session, const WaylandOutput& output)
{
    SDL_Window* window = SDL_CreateWindow(
        "dominoes", SDL_WINDOWPOS_CENTERED_DISPLAY(output.display), SDL_WINDOWPOS_CENTERED_DISPLAY(output.display),
        output.bounds.w, output.bounds.h,
        WindowFlags | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
    if (window != nullptr) {
        PaintBlack(session, window);
        session.frames.push_back(FramesOf(session, window));
    }
    return window;
}

void DestroyPart(WaylandSession& session, SDL_Window* window)
{
    for (auto frames = session.frames.begin(); frames != session.frames.end(); ++frames) {
        if (frames->sdl == window) {
            ForgetFrames(*frames);
            session.frames.erase(frames);
            break;
        }
    }
    SDL_DestroyWindow(window);
}

int DensestScale()
{
    int scale = 1;
    for (const HostWindowPart& part : saver.window.parts) {
        scale = std::max(scale, ScaleOf(part.sdl));
    }
    return scale;
}

// Places every part in the one picture of the desktop: the union of the
// outputs, measured in pixels of the densest output, so that each output
// gets a picture of at least its own pixels.
void PlaceParts(WaylandSession& session)
{
    const SDL_Rect desktop = DesktopOf(session.outputs);
    const int scale = DensestScale();
    session.scale = scale;
    std::vector<HostWindowPart>& parts = saver.window.parts;
    for (HostWindowPart& part : parts) {
        const WaylandOutput* output = FindWaylandOutput(session.outputs, SDL_GetWindowData(part.sdl, OutputKey));
        if (output != nullptr) {
            part.x = (output->bounds.x - desktop.x) * scale;
            part.y = (output->bounds.y - desktop.y) * scale;
            part.width = output->bounds.w * scale;
            part.height = output->bounds.h * scale;
            part.screenX = output->bounds.x;
            part.screenY = output->bounds.y;
        }
    }
    saver.originX = desktop.x;
    saver.originY = desktop.y;
    saver.window.width = desktop.w * scale;
    saver.window.height = desktop.h * scale;
    saver.window.sdl = parts.empty() ? nullptr : parts.front().sdl;
}

// Makes the parts follow session.latest: a window for each output that came,
// none for each that went, in the outputs' order. A desktop with no output
// left keeps its windows (there is nothing to show them on).
std::string ArrangeParts(WaylandSession& session)
{
    if (session.latest.empty()) {
        return {};
    }
    std::vector<HostWindowPart>& parts = saver.window.parts;
    for (auto part = parts.begin(); part != parts.end();) {
        const void* output = SDL_GetWindowData(part->sdl, OutputKey);
        if (FindWaylandOutput(session.latest, output) == nullptr) {
            DestroyPart(session, part->sdl);
            part = parts.erase(part);
        } else {
            ++part;
        }
    }
    std::string problem;
    std::vector<HostWindowPart> arranged;
    for (const WaylandOutput& output : session.latest) {
        HostWindowPart part;
        for (const HostWindowPart& existing : parts) {
            if (SDL_GetWindowData(existing.sdl, OutputKey) == output.id) {
                part = existing;
            }
        }
        if (part.sdl == nullptr) {
            part.sdl = CreatePart(session, output);
            if (part.sdl == nullptr) {
                problem = std::string("cannot make the saver window: ") + SDL_GetError();
                continue;
            }
            SDL_SetWindowData(part.sdl, OutputKey, const_cast<void*>(output.id));
        }
        arranged.push_back(part);
    }
    parts = std::move(arranged);
    session.outputs = session.latest;
    PlaceParts(session);
    return problem;
}

bool SameOutputs(const std::vector<WaylandOutput>& a, const std::vector<WaylandOutput>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.id == y.id && SDL_RectEquals(&x.bounds, &y.bounds);
           });
}

// The compositor tells a window its output's scale once the window is shown
// there (its black buffer committed): waits for every window to have the
// scale of its output (a second at most), so that the picture's size is
// chosen with it.
void LearnScales(WaylandSession& session, SDL_Window* own)
{
    auto learnt = [&] {
        if (own != nullptr) {
            return session.latest.empty() || ScaleOf(own) == session.latest.front().scale;
        }
        return std::all_of(saver.window.parts.begin(), saver.window.parts.end(), [&](const HostWindowPart& part) {
            const WaylandOutput* output = FindWaylandOutput(session.outputs, SDL_GetWindowData(part.sdl, OutputKey));
            return output == nullptr || ScaleOf(part.sdl) == output->scale;
        });
    };
    const std::int64_t start = MonotonicNowNs();
    while (session.display != nullptr && !learnt() && MonotonicNowNs() - start < 1'000'000'000) {
        wl_display_roundtrip(session.display);
        SDL_PumpEvents();
        SDL_Delay(2);
    }
}

// One full-screen window per output; together they cover the desktop, the
// union of the outputs, as the one window does on X11.
std::string CreateFullScreen(WaylandSession& session)
{
    session.fullScreen = true;
    ReadWaylandOutputs(session.latest);
    if (session.latest.empty()) {
        return "the Wayland display has no outputs";
    }
    std::string problem = ArrangeParts(session);
    if (saver.window.parts.empty()) {
        return problem;
    }
    LearnScales(session, nullptr);
    PlaceParts(session);
    return {};
}

}  // namespace

bool UsesWayland(const SaverOptions& options)
{
    if (options.mode != SaverMode::FullScreen && options.mode != SaverMode::OwnWindow) {
        return false;
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && *driver != '\0') {
        return std::strcmp(driver, "wayland") == 0;
    }
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display != nullptr && *display != '\0';
}

std::string CreateWaylandWindows(WaylandSession& session, const SaverOptions& options)
{
    // With a depth-stencil buffer of its own a window is drawn in directly,
    // rather than each frame being copied onto it.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    if (options.mode == SaverMode::FullScreen) {
        return CreateFullScreen(session);
    }
    SDL_Window* window = SDL_CreateWindow("Dominoes", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                          options.height, WindowFlags);
    if (window == nullptr) {
        return std::string("cannot make the saver window: ") + SDL_GetError();
    }
    PaintBlack(session, window);
    ReadWaylandOutputs(session.latest);
    LearnScales(session, window);
    saver.window.sdl = window;
    SDL_GL_GetDrawableSize(window, &saver.window.width, &saver.window.height);
    return {};
}

bool FollowWaylandOutputs(WaylandSession& session)
{
    if (!session.fullScreen) {
        return false;
    }
    if (session.queue != nullptr) {
        wl_display_dispatch_queue_pending(session.display, session.queue);
    }
    // SDL has read the compositor's news of the outputs while it pumped its
    // events; a part whose scale changed has a new drawable size.
    ReadWaylandOutputs(session.latest);
    if (!SameOutputs(session.latest, session.outputs)) {
        const std::string problem = ArrangeParts(session);
        if (!problem.empty()) {
            Complain(problem);
        }
    } else if (DensestScale() != session.scale) {
        PlaceParts(session);
    }
    const std::int64_t now = MonotonicNowNs();
    for (WaylandPartFrames& frames : session.frames) {
        const bool stalled = (frames.frame != nullptr && now - frames.askedNs > StalledNs) ||
                             frames.answerNs > SlowNs || !FastEnoughToWaitFor(frames.sdl);
        for (HostWindowPart& part : saver.window.parts) {
            if (part.sdl == frames.sdl) {
                part.stalled = stalled;
            }
        }
        AskForFrame(session, frames);
    }
    return false;
}

HostEvents WaylandEvents(WaylandSession& session)
{
    HostEvents events;
    events.fds[0] = session.display != nullptr ? wl_display_get_fd(session.display) : -1;
    events.sdlSizesWindow = !session.fullScreen;
    events.process = [&session] { return FollowWaylandOutputs(session); };
    return events;
}

bool WaylandDisplayLost(const WaylandSession& session)
{
    return session.display != nullptr && wl_display_get_error(session.display) != 0;
}

void CloseWaylandSession(WaylandSession& session)
{
    // Forgetting the frame callbacks sends nothing, so it is done even when
    // the connection broke.
    for (WaylandPartFrames& frames : session.frames) {
        ForgetFrames(frames);
    }
    session.frames.clear();
    if (WaylandDisplayLost(session)) {
        return;   // nothing can be sent any more; the process ends
    }
    for (wl_buffer* buffer : session.blackBuffers) {
        wl_buffer_destroy(buffer);
    }
    session.blackBuffers.clear();
    if (session.shm != nullptr) {
        wl_shm_destroy(session.shm);
        session.shm = nullptr;
    }
    if (session.queue != nullptr) {
        wl_display_flush(session.display);
        wl_event_queue_destroy(session.queue);
        session.queue = nullptr;
    }
}

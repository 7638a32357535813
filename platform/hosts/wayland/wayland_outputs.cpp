/*
 * Keeps the session's list of outputs in step with the compositor. The registry's handlers add and
 * remove outputs here, and each output's own events then fill in its mode, scale and place. A
 * place needs both an output and the xdg-output manager, which may be announced in either order,
 * so WatchPlaces joins them afterwards. New places are only marked, through placements and
 * layoutChanged, while a new scale goes straight to ScaleChanged.
 */
#include "platform/hosts/wayland/wayland_outputs.h"

#include <wayland-client.h>

#include <algorithm>

#include "platform/hosts/wayland/wayland_session.h"
#include "platform/hosts/wayland/wayland_surfaces.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace {

constexpr std::uint32_t OutputVersion = 4;      // scale and done: 2, release: 3, name: 4
constexpr std::uint32_t XdgOutputVersion = 3;   // every event the host may be sent

// --- wl_output ---------------------------------------------------------------

// The output's physical size, make and model: nothing the picture needs.
void Geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
              const char*, std::int32_t)
{
}

void Mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t refresh)
{
    // An output may list modes it is not using; only the current one counts. Negative values
    // become 0.
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto& output = *static_cast<WaylandOutput*>(data);
        output.refreshMhz = std::max(refresh, 0);
        output.modeWidth = std::max(width, 0);
        output.modeHeight = std::max(height, 0);
    }
}

void Done(void* data, wl_output*)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    // Scale only stores the factor; it takes effect here, at the end of the batch, and a batch
    // that leaves it as it was does not reach ScaleChanged. AddGlobal takes no output below
    // version 2, the first to send done.
    if (output.pendingScale != output.scale) {
        output.scale = output.pendingScale;
        ScaleChanged(output);
    }
}

void Scale(void* data, wl_output*, std::int32_t factor)
{
    // Keeps the scale from 1 to 16: a factor of 0 becomes 1, and 20 becomes 16.
    static_cast<WaylandOutput*>(data)->pendingScale = std::clamp(factor, 1, 16);
}

// Its names, for people: nothing the picture needs.
void Name(void*, wl_output*, const char*) {}
void Description(void*, wl_output*, const char*) {}

constexpr wl_output_listener OutputListener = {
    .geometry = Geometry,
    .mode = Mode,
    .done = Done,
    .scale = Scale,
    .name = Name,
    .description = Description,
};

// --- xdg-output --------------------------------------------------------------

void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    output.x = x;
    output.y = y;
    output.placed = true;
    // PointerMotion compares this count with the one its seat last saw, so the next motion is
    // taken as the pointer's new place and not as a hand moving it.
    ++output.session->placements;
    output.session->layoutChanged = true;
}

void LogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height)
{
    auto& output = *static_cast<WaylandOutput*>(data);
    output.logicalWidth = std::max(width, 0);
    output.logicalHeight = std::max(height, 0);
}

// Deprecated since version 3 (wl_output's done ends the batch), and the
// place and size are taken as they come anyway.
void XdgDone(void*, zxdg_output_v1*) {}

// Sent whatever version was bound by some compositors (a lock screen's small
// one among them): handled, and ignored.
void XdgName(void*, zxdg_output_v1*, const char*) {}
void XdgDescription(void*, zxdg_output_v1*, const char*) {}

constexpr zxdg_output_v1_listener XdgOutputListener = {
    .logical_position = LogicalPosition,
    .logical_size = LogicalSize,
    .done = XdgDone,
    .name = XdgName,
    .description = XdgDescription,
};

}  // namespace

void AddOutput(WaylandSession& session, wl_registry* registry, std::uint32_t name, std::uint32_t version)
{
    auto output = std::make_unique<WaylandOutput>();
    output->session = &session;
    output->name = name;
    output->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, OutputVersion)));
    // The listener holds the output's bare address, which stays good when the vector grows because
    // the vector holds only pointers.
    wl_output_add_listener(output->output, &OutputListener, output.get());
    session.outputs.push_back(std::move(output));
    session.layoutChanged = true;
}

void WatchPlaces(WaylandSession& session)
{
    if (session.xdgOutputs == nullptr) {
        return;
    }
    for (const auto& output : session.outputs) {
        // Called again on every Process, so only outputs that have no xdg-output yet are given
        // one.
        if (output->xdgOutput == nullptr) {
            output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(session.xdgOutputs, output->output);
            zxdg_output_v1_add_listener(output->xdgOutput, &XdgOutputListener, output.get());
        }
    }
}

bool RemoveOutput(WaylandSession& session, std::uint32_t name)
{
    const auto found = std::find_if(session.outputs.begin(), session.outputs.end(),
                                    [name](const auto& output) { return output->name == name; });
    if (found == session.outputs.end()) {
        // Tells RemoveGlobal that the name is no output's, and it tries the seats next.
        return false;
    }
    WaylandOutput& output = **found;
    // The surface and the proxies go before the erase below, which frees the output their
    // listeners point to.
    DropSurface(output);
    if (output.xdgOutput != nullptr) {
        zxdg_output_v1_destroy(output.xdgOutput);
    }
    // The release request exists only since version 3; an older output is just destroyed on this
    // side.
    if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
        wl_output_release(output.output);
    } else {
        wl_output_destroy(output.output);
    }
    session.outputs.erase(found);
    session.layoutChanged = true;
    return true;
}

void AddPlaceManager(WaylandSession& session, wl_registry* registry, std::uint32_t name, std::uint32_t version)
{
    // The first manager is kept and a later one ignored.
    if (session.xdgOutputs == nullptr) {
        session.xdgOutputs = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, XdgOutputVersion)));
    }
}

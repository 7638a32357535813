#pragma once

// The outputs of the Wayland host: each output's scale, mode and place on
// the desktop (wl_output and xdg-output), as outputs come, change and go.

#include <cstdint>

struct wl_registry;
struct WaylandSession;

// Binds a wl_output global as a new output of the session.
void AddOutput(WaylandSession& session, wl_registry* registry, std::uint32_t name, std::uint32_t version);

// Binds the xdg-output manager, which tells where each output lies.
void AddPlaceManager(WaylandSession& session, wl_registry* registry, std::uint32_t name, std::uint32_t version);

// Learns where each output lies (xdg-output), once the manager is bound.
void WatchPlaces(WaylandSession& session);

// Forgets the output of that global and its surface; false if it is none.
bool RemoveOutput(WaylandSession& session, std::uint32_t name);

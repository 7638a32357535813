#pragma once

// A Wayland proxy between a program under test and a private sway, for what
// sway's headless outputs cannot do: go away. It passes every message both
// ways unchanged, with the file descriptors that ride along, and on the
// test's word puts in, between two of the compositor's messages, the events a
// compositor sends when an output goes: the output's global removed from
// every registry (and announced again later: sway still has it, so binding it
// again works), and the layer surfaces on it closed. It reads just enough of
// the protocol for that: registries, the globals they announce and what the
// client binds, layer surfaces and xdg-outputs with their outputs, and the
// ids the compositor frees; and the seats' pointers, to move them. It runs as
// a thread of the test.

#include <cstdint>
#include <string>
#include <vector>

#include "sway_compositor.h"

struct WaylandProxyState;

struct WaylandProxy {
    std::string socket;   // its socket's name in sway's runtime folder: WAYLAND_DISPLAY for a client
    WaylandProxyState* state = nullptr;
};

// Makes the proxy's socket beside sway's and starts passing on connections;
// false (with a line on standard error) if it cannot.
bool StartWaylandProxy(WaylandProxy& proxy, const SwayCompositor& sway);
// Ends the thread, its connections and its socket; harmless if not started.
void StopWaylandProxy(WaylandProxy& proxy);

// The environment change (see Spawn) that makes a client of `sway` connect
// through the proxy instead.
std::vector<std::string> ProxiedEnvironment(const WaylandProxy& proxy);

// The registry names of the wl_output globals the compositor announced to
// the proxy's clients, in the order first seen.
std::vector<std::uint32_t> ProxiedOutputs(const WaylandProxy& proxy);

// A point on the surface under the pointer, in its units.
struct PointerMotion {
    int x = 0;
    int y = 0;
};

// The output's global goes from every registry of every client; while it is
// gone the compositor's own announcements of it are held back too. With a
// motion, every client's pointer then moves, in the same write: the
// compositor's motion crossing the client's release of the output, which
// the client reads in one batch with the removal.
void RemoveOutput(WaylandProxy& proxy, std::uint32_t name, const PointerMotion* motion = nullptr);
// The output's global is announced again, at the version the compositor gave.
void RestoreOutput(WaylandProxy& proxy, std::uint32_t name);

// The compositor closes the clients' layer surfaces on that output, or on
// any output (those made for no output in particular too).
void CloseLayerSurfaces(WaylandProxy& proxy, std::uint32_t outputName);
void CloseAllLayerSurfaces(WaylandProxy& proxy);

// Every xdg-output gets its `name` and `description` events, whatever
// version the client bound, as some small compositors send them.
void NameXdgOutputs(WaylandProxy& proxy);

#pragma once

// The saver's surface on each output of the Wayland host, full screen (an
// xdg-shell toplevel set full screen on its output, black from its first
// buffer) or a layer of the desktop (the layer shell); and the one window
// they make together: the union of the outputs, in pixels of the densest
// (shrunk to fit the largest window side where it is larger), each output
// showing its rectangle of it in its own pixels.

struct WaylandOutput;
struct WaylandSession;

// Puts a surface on every output that has none and was not closed.
void CoverOutputs(WaylandSession& session);

// Lets go of the output's surface (the output went, or the compositor closed
// the layer surface).
void DropSurface(WaylandOutput& output);

// The output's scale changed: its buffer follows, in device pixels.
void ScaleChanged(WaylandOutput& output);

// Lets go of the black buffers of surfaces that have shown a frame.
void ForgetBlackBuffers(WaylandSession& session);

// The window's parts from the outputs' places and sizes, into the library's
// HostWindow, when anything changed.
void Layout(WaylandSession& session);

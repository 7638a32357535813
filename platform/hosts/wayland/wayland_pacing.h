#pragma once

// How the Wayland host paces its frames, for both kinds of surface: EGL's
// swap interval is 0 (a swap never waits for the compositor), and a Present
// waits instead for the frame callback of one shown output, the first still
// answering; the other outputs get the frame when their own callback has
// come. While no output shows frames (hidden, off or gone), the saver draws
// at most one frame a second, until one answers again; and only on outputs
// whose last frame the compositor is known to have handled (a round trip
// tells, once a callback is late): a compositor that hangs gets no frame
// more, whose swap would wait without end for a buffer it never gives back.
// A termination signal, and anything else from the compositor, ends every
// wait at once (the message loop handles it).

#include <cstddef>

// SurfaceTarget::waitForFrame and beforeSwap; `host` is the WaylandSession.
void WaitForFrame(void* host);
void BeforeSwap(void* host, std::size_t part);

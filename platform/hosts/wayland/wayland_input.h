#pragma once

// Input to the full-screen saver on Wayland, straight from each wl_seat: a
// new key press, a button, a touch, or a pointer move beyond the library's
// threshold (in desktop coordinates, across outputs) reaches the saver
// window as its message. Keys already down when the saver gets the keyboard
// (the enter event's keys), and their releases, are no new input; nor is a
// surface appearing or moving under a pointer that stands still (the
// pointer's place is taken afresh at enter and after a surface is placed).
// The pointer is hidden over the saver's surfaces.

#include <cstdint>

struct wl_registry;
struct WaylandOutput;
struct WaylandSession;

void AddSeat(WaylandSession& session, wl_registry* registry, std::uint32_t name, std::uint32_t version);

// The output's surface is gone: no pointer is over it any more.
void ForgetPointerOn(const WaylandOutput& output);

// Forgets the seat of that global; false if it is none.
bool RemoveSeat(WaylandSession& session, std::uint32_t name);

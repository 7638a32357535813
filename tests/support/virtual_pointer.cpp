// A pointer device for the tests, made through the compositor's virtual
// pointer protocol: no Debian tool moves a Wayland pointer. Creates the
// device, then runs its commands in order:
//
//   virtual_pointer [wait MS | move DX DY | to X Y W H | click BUTTON]...
//
// `to` places the pointer at X, Y of a W x H layout; BUTTON is a Linux
// button code (272 left, 273 right). Exits 0, or 1 with a message.

#include <time.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// Both stay null until AddGlobal binds them during main's first round trip; main gives up if
// either is still null after it.
wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* manager = nullptr;

// Runs once for each global announced. Only the first seat is bound, and both globals are bound at
// version 1, the lowest a compositor can offer.
void AddGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (seat == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

// Does nothing, but must exist: libwayland aborts when an event arrives whose listener entry is
// null.
void RemoveGlobal(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registryListener = {.global = AddGlobal, .global_remove = RemoveGlobal};

// Milliseconds for event timestamps: 12 s and 345678901 ns give 12345. The cast wraps after about
// 49 days of uptime.
std::uint32_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void SleepMs(long ms)
{
    // `tv_nsec` must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    const timespec pause{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

int Fail(const char* problem)
{
    std::fprintf(stderr, "virtual_pointer: %s\n", problem);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return Fail("no Wayland display");
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    // The compositor announces its globals before it answers this round trip, so `seat` and
    // `manager` are settled when it returns.
    wl_display_roundtrip(display);
    if (seat == nullptr || manager == nullptr) {
        return Fail("the compositor has no seat or no virtual pointers");
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(display);

    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        const auto number = [&](int offset) { return i + offset < argc ? std::atol(argv[i + offset]) : 0L; };
        // Each branch checks that its operands are there, so a command cut short, such as a final
        // `move 5`, ends in the unknown-command failure.
        if (command == "wait" && i + 1 < argc) {
            SleepMs(number(1));
            // Skips the operands only; the loop's own increment steps past the command word.
            i += 1;
        } else if (command == "move" && i + 2 < argc) {
            zwlr_virtual_pointer_v1_motion(pointer, NowMs(), wl_fixed_from_int(static_cast<int>(number(1))),
                                           wl_fixed_from_int(static_cast<int>(number(2))));
            zwlr_virtual_pointer_v1_frame(pointer);
            i += 2;
        } else if (command == "to" && i + 4 < argc) {
            // The position is a fraction of the extent: `to 960 540 1920 1080` is the middle of
            // the layout.
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, NowMs(), static_cast<std::uint32_t>(number(1)), static_cast<std::uint32_t>(number(2)),
                static_cast<std::uint32_t>(number(3)), static_cast<std::uint32_t>(number(4)));
            zwlr_virtual_pointer_v1_frame(pointer);
            i += 4;
        } else if (command == "click" && i + 1 < argc) {
            const auto button = static_cast<std::uint32_t>(number(1));
            zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_PRESSED);
            // Press and release go in separate frames, so they arrive as two distinct steps.
            zwlr_virtual_pointer_v1_frame(pointer);
            zwlr_virtual_pointer_v1_button(pointer, NowMs(), button, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
            i += 1;
        } else {
            return Fail(("unknown command: " + command).c_str());
        }
        // Sends the buffered requests and waits until the compositor has handled them, so a
        // following `wait` counts from then.
        if (wl_display_roundtrip(display) < 0) {
            return Fail("the compositor closed the connection");
        }
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_seat_destroy(seat);
    wl_registry_destroy(registry);
    // Disconnecting does not flush, so this delivers the destroy requests first.
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

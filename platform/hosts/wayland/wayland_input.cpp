#include "platform/hosts/wayland/wayland_input.h"

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/hosts/wayland/wayland_session.h"
#include "platform/saver/saver_library.h"
#include "platform/winapi/mouse_button.h"

namespace {

constexpr std::uint32_t SeatVersion = 8;   // every event up to it is handled

void Send(const WaylandSeat& seat, UINT message, WPARAM wParam, LPARAM lParam)
{
    SaverWindowProc(seat.session->window, message, wParam, lParam);
}

const WaylandOutput* OutputOf(const WaylandSession& session, const wl_surface* surface)
{
    for (const auto& output : session.outputs) {
        if (surface != nullptr && output->surface == surface) {
            return output.get();
        }
    }
    return nullptr;
}

// A point on an output's surface, on the desktop (logical units, as the
// outputs are placed).
LPARAM DesktopPoint(const WaylandOutput* output, wl_fixed_t x, wl_fixed_t y)
{
    // With no output the point counts from the desktop's origin. On an output at 1920, 0 the
    // surface point 100.5, 30.25 becomes 2020, 30, as the fraction is dropped.
    const int left = output != nullptr ? output->x : 0;
    const int top = output != nullptr ? output->y : 0;
    return PointParam(left + wl_fixed_to_int(x), top + wl_fixed_to_int(y));
}

// --- pointer -------------------------------------------------------------------

// Where the pointer is now, not where it moved to: what a move is measured
// from. A surface that appears or moves under a still pointer gets a point
// that differs from the last one seen, and no hand moved.
void PlacePointer(WaylandSeat& seat, LPARAM point)
{
    seat.placementsSeen = seat.session->placements;
    saver.cursorKnown = false;
    Send(seat, WM_MOUSEMOVE, 0, point);
}

void PointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y)
{
    auto& seat = *static_cast<WaylandSeat*>(data);
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);   // no cursor over the saver
    seat.pointerOn = OutputOf(*seat.session, surface);
    if (seat.pointerOn != nullptr) {
        PlacePointer(seat, DesktopPoint(seat.pointerOn, x, y));
    }
}

void PointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*)
{
    // Motion is ignored from here until the next enter names an output.
    static_cast<WaylandSeat*>(data)->pointerOn = nullptr;
}

// The first motion after a surface was placed anew may be the compositor
// telling where the pointer lies on it now.
void PointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    auto& seat = *static_cast<WaylandSeat*>(data);
    if (seat.pointerOn == nullptr) {
        return;
    }
    if (seat.placementsSeen != seat.session->placements) {
        PlacePointer(seat, DesktopPoint(seat.pointerOn, x, y));
    } else {
        Send(seat, WM_MOUSEMOVE, 0, DesktopPoint(seat.pointerOn, x, y));
    }
}

void PointerButton(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state)
{
    if (state != WL_POINTER_BUTTON_STATE_PRESSED) {
        return;
    }
    const MouseButton which = button == BTN_LEFT     ? MouseButton::Left
                              : button == BTN_MIDDLE ? MouseButton::Middle
                              : button == BTN_RIGHT  ? MouseButton::Right
                                                     : MouseButton::Other;
    Send(*static_cast<WaylandSeat*>(data), ButtonDownMessage(which), 0, 0);
}

// Scrolling moves nothing and presses nothing.
void PointerAxis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void PointerAxisSource(void*, wl_pointer*, std::uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void PointerAxisValue120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}

// Each event is taken as it comes: a move, a button, never half a gesture.
void PointerFrame(void*, wl_pointer*) {}

constexpr wl_pointer_listener PointerListener = {
    .enter = PointerEnter,
    .leave = PointerLeave,
    .motion = PointerMotion,
    .button = PointerButton,
    .axis = PointerAxis,
    .frame = PointerFrame,
    .axis_source = PointerAxisSource,
    .axis_stop = PointerAxisStop,
    .axis_discrete = PointerAxisDiscrete,
    .axis_value120 = PointerAxisValue120,
};

// --- keyboard ------------------------------------------------------------------

// No keymap is needed: every key ends the full-screen saver.
void KeyboardKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t)
{
    // The descriptor is the client's once received, and would leak with each keymap event if it
    // stayed open.
    close(fd);
}

void KeyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys)
{
    auto& seat = *static_cast<WaylandSeat*>(data);
    KeyboardCame(seat.heldKeys, static_cast<const std::uint32_t*>(keys->data), keys->size / sizeof(std::uint32_t));
}

// The keyboard's next enter tells again which keys are down.
void KeyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}

void KeyboardKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state)
{
    auto& seat = *static_cast<WaylandSeat*>(data);
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
        Released(seat.heldKeys, key);
        return;
    }
    if (NewPress(seat.heldKeys, key)) {
        Send(seat, WM_KEYDOWN, 0xFF, 0);   // a key; which one does not matter to the full-screen saver
    }
}

// A modifier is a key like any other (its press comes as a key event), and a
// key's repeats are no new input.
void KeyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t)
{
}
void KeyboardRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

constexpr wl_keyboard_listener KeyboardListener = {
    .keymap = KeyboardKeymap,
    .enter = KeyboardEnter,
    .leave = KeyboardLeave,
    .key = KeyboardKey,
    .modifiers = KeyboardModifiers,
    .repeat_info = KeyboardRepeat,
};

// --- touch ---------------------------------------------------------------------

void TouchDown(void* data, wl_touch*, std::uint32_t, std::uint32_t, wl_surface* surface, std::int32_t, wl_fixed_t x,
               wl_fixed_t y)
{
    const auto& seat = *static_cast<WaylandSeat*>(data);
    Send(seat, WM_LBUTTONDOWN, 0, DesktopPoint(OutputOf(*seat.session, surface), x, y));
}

// A touch ends the saver as it comes down; what it does after tells nothing.
void TouchUp(void*, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t) {}
void TouchMotion(void*, wl_touch*, std::uint32_t, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void TouchFrame(void*, wl_touch*) {}
void TouchCancel(void*, wl_touch*) {}
void TouchShape(void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {}
void TouchOrientation(void*, wl_touch*, std::int32_t, wl_fixed_t) {}

constexpr wl_touch_listener TouchListener = {
    .down = TouchDown,
    .up = TouchUp,
    .motion = TouchMotion,
    .frame = TouchFrame,
    .cancel = TouchCancel,
    .shape = TouchShape,
    .orientation = TouchOrientation,
};

// --- seat ------------------------------------------------------------------------

template <typename Device>
void LetGo(Device*& device, void (*release)(Device*), void (*destroy)(Device*), std::uint32_t releaseSince)
{
    if (device == nullptr) {
        return;
    }
    // Sending release to an object bound below the version that introduced it is a protocol error;
    // such a device is destroyed on this side only.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device)) >= releaseSince) {
        release(device);
    } else {
        destroy(device);
    }
    // The parameter is a reference to the seat's own field, so clearing it lets SeatCapabilities
    // create the device again if it returns.
    device = nullptr;
}

void LetGoOfPointer(WaylandSeat& seat)
{
    LetGo(seat.pointer, wl_pointer_release, wl_pointer_destroy, WL_POINTER_RELEASE_SINCE_VERSION);
    // No leave event comes for a pointer that was let go, so its output is forgotten here.
    seat.pointerOn = nullptr;
}

void LetGoOfKeyboard(WaylandSeat& seat)
{
    LetGo(seat.keyboard, wl_keyboard_release, wl_keyboard_destroy, WL_KEYBOARD_RELEASE_SINCE_VERSION);
    KeyboardCame(seat.heldKeys, nullptr, 0);
}

void LetGoOfTouch(WaylandSeat& seat)
{
    LetGo(seat.touch, wl_touch_release, wl_touch_destroy, WL_TOUCH_RELEASE_SINCE_VERSION);
}

void SeatCapabilities(void* data, wl_seat* wlSeat, std::uint32_t capabilities)
{
    auto& seat = *static_cast<WaylandSeat*>(data);
    // The event carries the whole set, not a change. A value of 3 (pointer 1, keyboard 2) creates
    // both; a later 2 lets go of the pointer and keeps the keyboard, which is already there.
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) == 0) {
        LetGoOfPointer(seat);
    } else if (seat.pointer == nullptr) {
        seat.pointer = wl_seat_get_pointer(wlSeat);
        wl_pointer_add_listener(seat.pointer, &PointerListener, &seat);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0) {
        LetGoOfKeyboard(seat);
    } else if (seat.keyboard == nullptr) {
        seat.keyboard = wl_seat_get_keyboard(wlSeat);
        wl_keyboard_add_listener(seat.keyboard, &KeyboardListener, &seat);
    }
    if ((capabilities & WL_SEAT_CAPABILITY_TOUCH) == 0) {
        LetGoOfTouch(seat);
    } else if (seat.touch == nullptr) {
        seat.touch = wl_seat_get_touch(wlSeat);
        wl_touch_add_listener(seat.touch, &TouchListener, &seat);
    }
}

// Every seat ends the saver alike, whatever it is called.
void SeatName(void*, wl_seat*, const char*) {}

constexpr wl_seat_listener SeatListener = {.capabilities = SeatCapabilities, .name = SeatName};

}  // namespace

void AddSeat(WaylandSession& session, wl_registry* registry, std::uint32_t name, std::uint32_t version)
{
    auto seat = std::make_unique<WaylandSeat>();
    seat->session = &session;
    seat->name = name;
    seat->seat =
        static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, SeatVersion)));
    wl_seat_add_listener(seat->seat, &SeatListener, seat.get());
    session.seats.push_back(std::move(seat));
}

void ForgetPointerOn(const WaylandOutput& output)
{
    for (const auto& seat : output.session->seats) {
        if (seat->pointerOn == &output) {
            seat->pointerOn = nullptr;
        }
    }
}

bool RemoveSeat(WaylandSession& session, std::uint32_t name)
{
    auto& seats = session.seats;
    const auto found =
        std::find_if(seats.begin(), seats.end(), [name](const auto& seat) { return seat->name == name; });
    if (found == seats.end()) {
        return false;
    }
    WaylandSeat& seat = **found;
    LetGoOfPointer(seat);
    LetGoOfKeyboard(seat);
    LetGoOfTouch(seat);
    if (wl_seat_get_version(seat.seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
        wl_seat_release(seat.seat);
    } else {
        wl_seat_destroy(seat.seat);
    }
    seats.erase(found);
    return true;
}

#pragma once

// The one rule for keys already down when the saver gets the keyboard, as
// each host learns them (Wayland's keyboard enter lists them; SDL reports
// them as presses in the instant the window gets the focus): such a key is
// no new input, nor is its release; its next press counts.

#include <cstdint>
#include <vector>

struct HeldKeys {
    std::vector<std::uint32_t> keys;   // down when the keyboard came, not yet released
};

// The keyboard came (again): these keys are down, and no other.
void KeyboardCame(HeldKeys& held, const std::uint32_t* keys, std::size_t count);

// A key found down with the keyboard after it came.
void HeldWhenKeyboardCame(HeldKeys& held, std::uint32_t key);

// Whether a press of the key is new input: not if it was held when the
// keyboard came and is not yet released.
bool NewPress(const HeldKeys& held, std::uint32_t key);

// The key was released: its next press counts.
void Released(HeldKeys& held, std::uint32_t key);

/*
 * Keeps the held keys as a plain list, searched from end to end.
 */
#include "platform/hosts/shared/held_keys.h"

#include <algorithm>

void KeyboardCame(HeldKeys& held, const std::uint32_t* keys, std::size_t count)
{
    // Replaces the whole list; null with a count of 0 empties it.
    held.keys.assign(keys, keys + count);
}

void HeldWhenKeyboardCame(HeldKeys& held, std::uint32_t key)
{
    if (NewPress(held, key)) {
        held.keys.push_back(key);
    }
}

bool NewPress(const HeldKeys& held, std::uint32_t key)
{
    return std::find(held.keys.begin(), held.keys.end(), key) == held.keys.end();
}

void Released(HeldKeys& held, std::uint32_t key)
{
    std::erase(held.keys, key);
}

#pragma once

// A holder of one reference to a reference-counted interface (anything with
// Release): releases it when reset or destroyed. Empty at start.

#include <utility>

template <class T>
class Holder {
public:
    Holder() = default;
    ~Holder() { Reset(); }

    Holder(Holder&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
    Holder& operator=(Holder&& other) noexcept
    {
        if (this != &other) {
            Reset();
            pointer = std::exchange(other.pointer, nullptr);
        }
        return *this;
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Takes the pointer, empties the holder, then releases the pointer if
    // there was one: a release that runs code sees the holder already empty.
    void Reset()
    {
        T* old = std::exchange(pointer, nullptr);
        if (old != nullptr) {
            old->Release();
        }
    }

    // For a create call to fill: empties the holder first, so a holder that
    // is filled again releases what it held.
    T** Put()
    {
        Reset();
        return &pointer;
    }

    T* Get() const { return pointer; }
    T* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }

    // Address of the pointer as an array of one, for the bind calls.
    T* const* GetAddressOf() const { return &pointer; }

private:
    T* pointer = nullptr;
};

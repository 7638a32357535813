#pragma once

// The few window-system types, messages and calls that the system's code uses,
// as this program's own stand-in for the desktop platform it was written for.
// The saver host (platform/saver) implements the calls.

#include <cstdint>

struct HostWindow;
using HWND = HostWindow*;
using UINT = std::uint32_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;
using HRESULT = std::int32_t;
using HINSTANCE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Result codes: 0 for success, negative 32-bit codes for failures.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Window messages the saver procedure sees.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;

// Virtual-key codes (WM_KEYDOWN's wParam): letters and digits are their
// upper-case ASCII codes.
inline constexpr WPARAM VK_ESCAPE = 0x1B;

struct RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// Client area of the window, (0, 0) at its top left.
BOOL GetClientRect(HWND window, RECT* rect);

// A periodic timer on the window: WM_TIMER with wParam = id every `periodMs`.
// The callback is not supported; pass nullptr. Returns id, or 0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT periodMs, void* callback);

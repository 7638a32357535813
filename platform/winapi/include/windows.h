#pragma once

// Our stand-in for the platform's <windows.h>: the few window-system types,
// messages and calls the system's code uses, under the platform's names, so
// that the same code builds against the real header on Windows. The saver
// host (platform/saver) implements the window calls, resources.cpp the
// resource look-up.

#include <cstddef>
#include <cstdint>

// Calling conventions: they matter only to 32-bit Windows.
#define WINAPI
#define CALLBACK

struct HostWindow;
struct ResourceEntry;

using HWND = HostWindow*;
using UINT = std::uint32_t;
using UINT8 = std::uint8_t;
using INT = int;
using LONG = std::int32_t;
using DWORD = std::uint32_t;
using FLOAT = float;
using SIZE_T = std::size_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;
using HRESULT = std::int32_t;
using LPCSTR = const char*;
using HANDLE = void*;
using HINSTANCE = void*;
using HMODULE = HINSTANCE;
using HRSRC = const ResourceEntry*;
using HGLOBAL = const ResourceEntry*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Result codes: 0 for success, negative 32-bit codes for failures.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }
inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

// Interface ids, as an interface is asked for by one.
struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
using IID = GUID;
using REFIID = const IID&;

inline constexpr bool operator==(const GUID& a, const GUID& b)
{
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3;
}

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
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Client area of the window, (0, 0) at its top left.
BOOL WINAPI GetClientRect(HWND window, RECT* rect);

// A periodic timer on the window: WM_TIMER with wParam = id every `periodMs`.
// The callback is not supported; pass nullptr. Returns id, or 0 on failure.
using TIMERPROC = void(CALLBACK*)(HWND window, UINT message, UINT_PTR id, DWORD time);
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback);

// The module's resources (platform/winapi/resources.h): data built into the
// program, found by type and name.

// The program's own module (name nullptr); nullptr for any other name.
HMODULE WINAPI GetModuleHandle(LPCSTR moduleName);
// The resource `name` of `type` (both strings, compared exactly), or nullptr.
HRSRC WINAPI FindResource(HMODULE module, LPCSTR name, LPCSTR type);
// nullptr for a nullptr resource.
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
// The resource's bytes, or nullptr.
const void* WINAPI LockResource(HGLOBAL loaded);
// The resource's size in bytes, 0 for nullptr.
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

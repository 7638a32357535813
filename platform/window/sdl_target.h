#pragma once

// An on-screen SDL window, the saver's own or a foreign one (preview, root),
// with GL on it. The calls come with the window from whoever made it (the
// SDL hosts' SdlWindowGl), so that the graphics layer links no SDL and a
// program that shows no window loads none.

struct SDL_Window;

struct WindowGl {
    // A core-profile context of the given version on the window, made
    // current; null if there is none (lastError says why).
    void* (*createContext)(SDL_Window* window, int major, int minor) = nullptr;
    const char* (*lastError)() = nullptr;
    // False once the host has shut the window system down: the context's
    // calls must not run then, and its memory goes with the process.
    bool (*usable)() = nullptr;
    void (*setSwapInterval)(int interval) = nullptr;
    void (*swap)(SDL_Window* window) = nullptr;
    // Makes the context current on the window if it is not; false if it cannot.
    bool (*makeCurrent)(SDL_Window* window, void* context) = nullptr;
    // Makes the context not current if it is, and deletes it.
    void (*deleteContext)(SDL_Window* window, void* context) = nullptr;
};

struct SdlTarget {
    SDL_Window* window = nullptr;
    const WindowGl* gl = nullptr;
};

#pragma once

// What the hosts that show the saver in SDL windows share (X11's windows,
// and the window of its own on Wayland): SDL's start, its events as the saver
// window's messages, the pointer and the cursor.

#include "platform/common/failure.h"

struct SDL_Window;
struct HostWindow;

// SDL's video on the given driver ("x11", "wayland"; a user's
// SDL_VIDEODRIVER still wins), or the failure when it cannot start.
Failure StartSdlVideo(const char* driver);

// SDL's events, as the messages of the saver window `window`, shown on
// `shown`. `sizesWindow`: SDL follows the window's size (a window of its
// own); a host that follows a foreign window's size itself passes false.
void DeliverSdlEvents(SDL_Window* shown, HostWindow* window, bool sizesWindow);

// The descriptor of SDL's connection to the window system that `window` is
// on, or -1.
int SdlConnectionFd(SDL_Window* window);

// For SaverHost: where the pointer is on the desktop; the cursor hidden.
void SdlPointerPosition(int* x, int* y);
void SdlHideCursor();

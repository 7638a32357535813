#pragma once

// GL on SDL windows, as the graphics layer asks for it (WindowGl): set
// beside every SDL window a host hands the layer.

#include "platform/window/sdl_target.h"

extern const WindowGl SdlWindowGl;

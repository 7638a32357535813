#pragma once

// GL on SDL windows, as the graphics layer asks for it (WindowGl): set
// beside every SDL window a host hands the layer.

#include "platform/winapi/host_window.h"

extern const WindowGl SdlWindowGl;

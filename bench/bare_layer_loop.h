#pragma once

// A bare program on a layer of the Wayland desktop, as `--root` is shown
// (see bare_layer_loop.cpp).
int PlainLayerLoop();

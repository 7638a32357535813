#pragma once

// One frame: move the camera, clear, upload the constants and the domino
// table, draw all dominoes in one call, present, take one path step.
// After a set-up that left any object missing it draws nothing (and says so
// once on standard error) but still takes the path step.
void RenderFrame();

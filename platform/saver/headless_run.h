#pragma once

#include "platform/saver/saver_options.h"

// The saver with no display: window creation on a headless swap chain, then
// the given number of timer ticks, delivered back to back; the pictures go
// to PNG files. Returns the exit status.
int RunHeadless(const SaverOptions& options);

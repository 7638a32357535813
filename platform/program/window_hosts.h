#pragma once

// The modes that show a window: the window system's host for the mode and
// the environment, and the saver run in it until it ends. The window module's
// entry: prints the failure, if any, and returns the exit status as
// RunProgram does.

#include "platform/saver/saver_options.h"

int RunInWindow(const SaverOptions& options);

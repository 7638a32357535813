#pragma once

// The process entry of the screen saver library: reads the command line and
// runs the saver in the mode it asks for. Returns the exit status: 0 when the
// saver ended normally, 1 when it could not run, 2 for bad input.

#include "platform/common/failure.h"
#include "platform/saver/saver_options.h"

// How the modes that show a window reach the window systems' hosts: the
// installed program loads them as a module (RunWindowModule), a test or a
// benchmark links them in (RunInWindow).
using WindowRunner = Failure (*)(const SaverOptions& options);

int RunProgram(int argc, char** argv, WindowRunner runInWindow);

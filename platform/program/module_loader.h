#pragma once

// The program's modules, loaded for the modes that need them: the idle
// watcher (`--idle`) and the window systems' hosts (every mode that shows a
// window), so that a headless run loads neither, nor their libraries. A
// module is looked for beside the program (a build), then in the folder the
// package installs it in, found from the program's own folder. A module
// that cannot be loaded is one line on standard error and status 1.

#include "platform/saver/saver_options.h"

int RunIdleWatcherModule(unsigned seconds);
int RunWindowModule(const SaverOptions& options);

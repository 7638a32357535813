#pragma once

// The program's modules, loaded for the modes that need them: the idle
// watcher (`--idle`) and the window systems' hosts (every mode that shows a
// window), so that a headless run loads neither, nor their libraries. A
// module is looked for beside the program (a build), then in the folder the
// package installs it in, found from the program's own folder. A module
// that cannot be loaded, or is of another build than the program (see
// platform/common/build_id.h), is a failure: one line and status 1.

#include "platform/common/failure.h"
#include "platform/saver/saver_options.h"

// The watcher starts its savers from the path this program was started by
// (`argv0`, see program_path.h).
Failure RunIdleWatcherModule(unsigned seconds, const char* argv0);
Failure RunWindowModule(const SaverOptions& options);

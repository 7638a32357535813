#pragma once

#include "platform/common/failure.h"

// `dominoes --idle DURATION`: a small process in the user's session that
// starts the full-screen saver after DURATION without input, and again after
// each later idle period, until the session ends or it is told to stop.
//
// While it waits it has no window and no graphics (no SDL video, no GL): it
// only listens to the session's idle time (see idle_source.h). Each saver is
// `program /s` (an absolute path), the program installed there now. Ends with
// status 0 on SIGTERM, SIGINT or SIGHUP and when the session goes away, 1
// when there is no idle time to watch or the program is gone from its path;
// a running saver ends with it.

Failure RunIdleWatcher(unsigned seconds, const char* program);

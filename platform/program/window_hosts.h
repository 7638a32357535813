#pragma once

// The modes that show a window: the window system's host for the mode and
// the environment, and the saver run in it until it ends, or its failure.

#include "platform/common/failure.h"
#include "platform/saver/saver_options.h"

Failure RunInWindow(const SaverOptions& options);

#pragma once

// The window systems' hosts as a module (dominoes-windows.so), with its one
// entry point, which runs RunInWindow (see window_hosts.h). The program and
// the module are built together: the options cross as they are.

#include "platform/saver/saver_options.h"

constexpr const char* WindowModuleFile = "dominoes-windows.so";
constexpr const char* WindowModuleEntry = "DominoesShowSaver";

extern "C" int DominoesShowSaver(const SaverOptions* options);
using WindowModuleEntryFunction = int (*)(const SaverOptions* options);

#pragma once

// The idle watcher's module (dominoes-idle.so) and its one entry point, which
// runs RunIdleWatcher (see idle_watcher.h).

constexpr const char* IdleModuleFile = "dominoes-idle.so";
constexpr const char* IdleModuleEntry = "DominoesIdleWatcher";

// `program`: the absolute path the savers are started from.
extern "C" int DominoesIdleWatcher(unsigned seconds, const char* program);
using IdleModuleEntryFunction = int (*)(unsigned seconds, const char* program);

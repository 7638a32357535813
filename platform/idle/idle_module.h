#pragma once

// The idle watcher's module (dominoes-idle.so) and its one entry point, which
// runs RunIdleWatcher (see idle_watcher.h).

constexpr const char* IdleModuleFile = "dominoes-idle.so";
constexpr const char* IdleModuleEntry = "DominoesIdleWatcher";

extern "C" int DominoesIdleWatcher(unsigned seconds);
using IdleModuleEntryFunction = int (*)(unsigned seconds);

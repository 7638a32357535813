// The idle watcher as a module of its own, loaded by the program only for
// `--idle`: GLib, GIO and the X screen saver extension, which only the
// watcher needs, are then mapped only in the watcher. The one symbol it
// exports is named in idle_module.map.

#include "platform/idle/idle_module.h"

#include "platform/common/failure.h"
#include "platform/idle/idle_watcher.h"

extern "C" int DominoesIdleWatcher(unsigned seconds, const char* program)
{
    return Report(RunIdleWatcher(seconds, program));
}

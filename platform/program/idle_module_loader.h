#pragma once

// `--idle`: loads the idle watcher's module and runs it. The module is looked
// for beside the program (a build), then in the folder the package installs
// it in, found from the program's own folder. Returns the watcher's status, or 1 with a message when the module
// cannot be loaded.

int RunIdleWatcherModule(unsigned seconds);

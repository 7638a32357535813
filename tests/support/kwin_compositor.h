#pragma once

// A private headless KWin (KDE Plasma's compositor, `kwin_wayland --virtual`)
// for one test, on a runtime folder and session bus of its own. It offers
// both Wayland idle protocols, ext-idle-notify-v1 and org_kde_kwin_idle.
//
// kwin_wayland is installed with a file capability (CAP_SYS_RESOURCE) that a
// container's bounding set may lack, and then cannot be started at all: the
// harness runs a plain copy of it, which needs no capability.

#include <string>
#include <vector>

#include "child_process.h"

struct KwinCompositor {
    ChildProcess bus;
    ChildProcess process;
    std::string folder;       // runtime folder, bus socket, the copy of kwin_wayland
    std::string wayland;      // the Wayland socket's full path
};

// Empty when kwin_wayland and dbus-daemon are installed; else what is missing.
std::string MissingKwin();

// Starts KWin with one virtual output of 1280x800; false if it did not come
// up (its log then goes to standard error).
bool StartKwin(KwinCompositor& kwin);
// Ends KWin and its bus by their pids and removes the folder.
void StopKwin(KwinCompositor& kwin);

// The environment changes for a client of this KWin (see Spawn).
std::vector<std::string> KwinClientEnvironment(const KwinCompositor& kwin);

#pragma once

// A private sway for one test: headless, drawn with pixman, on a runtime
// folder of its own. sway refuses to run as root, so a root test runs it as
// nobody (root's clients may still connect). Also the tools the Wayland tests
// drive it with: swaymsg, grim screenshots, wtype keys and the virtual
// pointer test client, each under a time limit.

#include <string>
#include <vector>

#include "child_process.h"
#include "x_server.h"

struct SwayCompositor {
    std::string binary = "sway";   // the one on PATH, unless a test picks another build
    ChildProcess process;
    std::string runtimeDir;   // XDG_RUNTIME_DIR: the sockets and the config
    std::string socket;       // the Wayland socket's name, e.g. "wayland-1"
    std::string ipcSocket;    // swaymsg's socket (path)
};

// Empty when sway and the tools the tests need are installed; else what is missing.
std::string MissingWaylandTools();

// Starts sway with one output HEADLESS-1 of 1280x800 at 100 Hz; false if it
// did not come up (its log then goes to standard error).
bool StartSway(SwayCompositor& sway);
// Ends sway by its pid and removes its runtime folder.
void StopSway(SwayCompositor& sway);

// The environment changes for a client of this sway (see Spawn).
std::vector<std::string> ClientEnvironment(const SwayCompositor& sway);

// Runs a tool (swaymsg, grim, wtype, virtual_pointer) as a client of sway
// under `timeout`; its exit status, and its standard output if asked for.
// When it fails, what it said goes to the test's log.
int RunClient(const SwayCompositor& sway, std::vector<std::string> args, std::string* output = nullptr,
              double seconds = 10.0);

// swaymsg's answer (JSON) to e.g. {"-t", "get_tree"}; empty on failure.
std::string SwayMessage(const SwayCompositor& sway, const std::vector<std::string>& args);

// jq's answer lines to `filter` over sway's tree of outputs and windows.
std::vector<std::string> QueryTree(const SwayCompositor& sway, const std::string& filter);

// The saver's windows as sway sees them, one line each:
// "OUTPUT SHELL FULLSCREEN_MODE INHIBIT_IDLE", e.g. "HEADLESS-1 xdg_shell 1 false".
std::vector<std::string> SaverViews(const SwayCompositor& sway);

// A screenshot of one output (see x_server.h for the picture).
bool TakeScreenshot(const SwayCompositor& sway, const std::string& output, Screenshot& shot);

#pragma once

// A private headless GNOME compositor for one test: Mutter with one virtual
// monitor of 1280x800 on a session bus of its own, PipeWire and WirePlumber
// for screen capture, and a remote-desktop helper (gnome/remote_desktop.py)
// that injects input through Mutter's RemoteDesktop API. gnome-session, where
// installed, runs with no components on that bus (and a private, empty system
// bus), for org.gnome.SessionManager's idle inhibitors.
//
// As root, the session runs as nobody (Mutter wants a user's session); root's
// clients (the tests, the saver) reach its bus and its Wayland socket. Only
// processes the session started are ended: by their pid, and those they
// started in turn by the mark the session's environment carries.

#include <string>
#include <vector>

#include "child_process.h"
#include "x_server.h"

struct GnomeSession {
    std::string folder;       // state and logs; run/ is the runtime folder
    std::string runtimeDir;
    std::string busAddress;   // the session bus
    std::string wayland;      // the Wayland socket's full path
    std::string node;         // the PipeWire node of the monitor's stream
    bool sessionManager = false;
    ChildProcess mutter;
    std::vector<ChildProcess> processes;   // in the order they started
    std::string inputFifo;
    int inputsSent = 0;
};

// Empty when mutter and the tools the tests need are installed; else what is missing.
std::string MissingGnomeTools();

// Starts the session; false if it did not come up (the logs then go to
// standard error).
bool StartGnome(GnomeSession& gnome);
// Starts only the session's bus, for stand-ins of GNOME Shell's services
// (StartGnomeHelper) that a test ends and starts again; it and they run as
// the test's own user. StopGnome ends it.
bool StartGnomeBus(GnomeSession& gnome);
// Ends everything the session started and removes its folder.
void StopGnome(GnomeSession& gnome);

// The environment changes for a client of this session (see Spawn).
std::vector<std::string> GnomeClientEnvironment(const GnomeSession& gnome);

// Injects input through the remote-desktop helper: "key CODE" (an evdev key
// code: 42 is left shift, 57 the space bar) or "rel DX DY". Waits for it to
// be delivered to Mutter.
bool SendInput(GnomeSession& gnome, const std::string& command);

// One frame of the monitor's screen cast.
bool CaptureScreen(const GnomeSession& gnome, Screenshot& shot);

// Starts one of the Python helpers in gnome/ as a client of the session and
// waits until it prints `ready`; a child with pid -1 if it did not.
ChildProcess StartGnomeHelper(const GnomeSession& gnome, const std::string& script, const std::string& ready);

// Mutter's idle time in milliseconds; -1 if it did not answer.
long long GnomeIdleTime(const GnomeSession& gnome);

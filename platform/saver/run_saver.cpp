#include "platform/saver/run_saver.h"

#include <SDL.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/headless_run.h"
#include "platform/hosts/layer_shell_windows.h"
#include "platform/hosts/wayland_windows.h"
#include "platform/hosts/x11_windows.h"
#include "platform/idle/idle_watcher.h"
#include "platform/saver/message_loop.h"
#include "platform/saver/printable.h"
#include "platform/saver/saver_library.h"
#include "platform/saver/termination_signals.h"
#include "shell/screen_saver.h"

#ifndef DOMINOES_VERSION
#define DOMINOES_VERSION "unknown"
#endif

namespace {

constexpr const char* Usage = R"(Usage: dominoes [MODE] [OPTIONS]
An endless trail of dominoes toppling one after another.

Modes:
  (none), --window      a window of its own; Escape, q or closing it ends it
  /s                    full screen over every monitor; ends on a key, a click
                        or a move of the mouse, and gives the keyboard focus back
  /p ID, /p:ID          preview inside the window ID, following its size
  --idle DURATION       stay in the session, start /s after DURATION without
                        input, and again after each later idle period;
                        DURATION is minutes (10) or a number with s, m or h
                        (90s, 5m, 1h), from 1 s to 24 h. Idle time from GNOME
                        (Mutter's idle monitor), Wayland's idle protocols
                        (ext-idle-notify-v1, org_kde_kwin_idle) or X11
                        (MIT-SCREEN-SAVER). Ends, and ends the saver, on
                        SIGTERM, SIGINT, SIGHUP or when the session goes
                        (status 0); waits while GNOME Shell restarts.
                        It is not a lock.
  /c, /c:ID             settings (there are none)
  /a                    change password (the screen locker's job here)
  --root                draw into $XSCREENSAVER_WINDOW, else the root window,
                        following its size; on a Wayland desktop, on every
                        output beneath the windows (a live wallpaper, or the
                        picture behind a lock screen)
  --window-id ID        draw into the window ID (wins over --root), following
                        its size
  --output FILE.png     no display: write the picture of the last frame; a
                        field %d, %Nd or %0Nd (N up to 20) in the file name,
                        e.g. shots/%05d.png, writes every frame, numbered
                        from 1. Each picture is written to a new file and
                        renamed into place when complete; a device or pipe
                        is written straight into, and one of the program's
                        own descriptors (/dev/stdout, /dev/fd/N) through it,
                        as the shell opened it (appending for >>).
  --output -            no display: every frame to standard output as a
                        YUV4MPEG2 video stream (4:2:0, BT.601 limited range,
                        100 frames a second); e.g. for a minute of video:
                        dominoes --frames 6000 --output - | ffmpeg -i - a.mp4
                        Refused when standard output is a terminal.
                        A file named '-' is written as ./-

Options:
  --frames N            stop after N frames (default with --output: 1)
  --size WxH            size of the window of its own or of the pictures
                        (default 960x600; sides 1 to 16384)
  --layer L             --root on Wayland: the desktop layer drawn on,
                        bottom (default: above the wallpaper, beneath the
                        windows) or background (the wallpaper's own)
  --install, --visual V, --mono, --fps   accepted and ignored (also twice;
                        any other option may be given once only)
  --help, --version

Single-letter options take '/' or '-', in any case. IDs are decimal or 0x-hex.
In /p, --root and --window-id modes the saver ends on SIGTERM or when its
window goes away, never on input. If the X display (or the Wayland
compositor) goes away, or the X server closes its connection (xkill), it
ends with status 1 and one line saying which. Bad input gets one line on
standard error and status 2.
With --output, SIGTERM, SIGINT or SIGHUP ends the run once the picture being
written is complete (none is left half written), or at once while it waits on
a pipe's reader, with exit status 128 + the signal's number; a failed write
ends it with status 1.

Where it runs: /s and the window of its own run natively on Wayland when
WAYLAND_DISPLAY is set (even with DISPLAY set too; /s then opens one
full-screen window per output), else on the X display in DISPLAY. /p and
--window-id draw into X windows and always use DISPLAY. --root draws on the
Wayland desktop when WAYLAND_DISPLAY or WAYLAND_SOCKET is set and
XSCREENSAVER_WINDOW is not: the compositor must offer the layer shell
(wlr-layer-shell), else it ends with status 1. SDL_VIDEODRIVER (wayland or
x11), if set, decides instead.
)";

// One line: the problem, and where the options are explained.
int BadInput(const std::string& problem)
{
    Complain(problem + " (see 'dominoes --help')");
    return 2;
}

bool IsFolder(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// SIGTERM ends a saver run by a daemon, SIGINT one run by hand: both arrive
// as readable data on a descriptor that the message loop waits on. Blocked
// before any thread starts, so that none of them takes the signal instead.
int BlockTerminationSignals()
{
    const sigset_t signals = TerminationSignals();
    if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return -1;
    }
    return signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

// SDL connects to the session bus as it starts (for input methods and
// screen-saver inhibition, neither of which a screen saver needs). With no
// bus address in the environment, libdbus falls back to autolaunching a bus
// daemon through dbus-launch, which needs $DISPLAY and then outlives us. So
// SDL's bus set-up runs once with $DISPLAY hidden: a bus that exists (at its
// usual place in $XDG_RUNTIME_DIR) is still used, none is started, and SDL does
// not try again. Single-threaded here, so the environment may change.
void KeepSdlFromLaunchingASessionBus()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* display = std::getenv("DISPLAY");
    if ((address != nullptr && *address != '\0') || display == nullptr) {
        SDL_Init(0);
        return;
    }
    const std::string shown = display;
    unsetenv("DISPLAY");
    SDL_Init(0);
    setenv("DISPLAY", shown.c_str(), 1);
}

// SDL's video on the given driver (a user's SDL_VIDEODRIVER still wins).
bool StartSdl(const char* driver)
{
    KeepSdlFromLaunchingASessionBus();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // SDL keeps the screen saver from starting while its windows are open
    // (on Wayland with an idle inhibitor); a screen saver must leave the
    // system's blanking, locking and power saving alone.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Complain(std::string("cannot use the display: ") + SDL_GetError());
        return false;
    }
    return true;
}

// The full-screen saver and the window of its own on a Wayland compositor.
int RunOnWayland(const SaverOptions& options)
{
    const int signalFd = BlockTerminationSignals();
    if (!StartSdl("wayland")) {
        return 1;
    }
    saver.mode = options.mode;
    saver.pointerKnownAtCreation = false;
    WaylandSession session;
    const std::string problem = CreateWaylandWindows(session, options);
    if (!problem.empty()) {
        Complain(problem);
        return 1;
    }
    CreateSaverWindow();
    RunMessageLoop(WaylandEvents(session), signalFd, options.frames);
    const bool lost = WaylandDisplayLost(session);
    CloseWaylandSession(session);
    if (lost) {
        Complain("the Wayland display went away");
        return 1;
    }
    return 0;
}

// --root on a Wayland desktop: a layer of it on every output. No SDL: its
// windows cannot be layers, and the layer takes no input.
int RunOnLayerShell(const SaverOptions& options)
{
    const int signalFd = BlockTerminationSignals();
    saver.mode = options.mode;
    std::string problem;
    LayerShellSession* session = CreateLayerShellWindows(options, signalFd, problem);
    if (session == nullptr) {
        Complain(problem);
        return 1;
    }
    CreateSaverWindow();
    RunMessageLoop(LayerShellEvents(*session), signalFd, options.frames);
    if (LayerShellDisplayLost(*session)) {
        Complain("the Wayland display went away");
        return 1;
    }
    return 0;
}

// The on-screen modes on the X display, our connection to it open.
int RunOnX11(X11Session& session, const SaverOptions& options)
{
    unsigned long foreign = 0;
    if (options.mode == SaverMode::Preview || options.mode == SaverMode::Root) {
        std::string problem;
        if (options.windowId) {
            foreign = *options.windowId;
        } else if (!RootModeWindow(session, foreign, problem)) {
            return BadInput(problem);
        }
        if (!WindowExists(session, foreign)) {
            return BadInput("window " + HexWindowId(foreign) + " does not exist on this display");
        }
    }

    const int signalFd = BlockTerminationSignals();
    // Window ids, the preview child and the input checks are X11's.
    if (!StartSdl("x11")) {
        return 1;
    }
    saver.mode = options.mode;
    const std::string problem = CreateModeWindow(session, options, foreign);
    if (!problem.empty()) {
        Complain(problem);
        return 1;
    }
    CreateSaverWindow();
    RunMessageLoop(X11Events(session), signalFd, options.frames);
    RestoreFocus(session);
    return 0;
}

int RunOnScreen(const SaverOptions& options)
{
    X11Session session;
    if (!OpenDisplay(session)) {
        const bool xWindow = options.mode == SaverMode::Preview || options.mode == SaverMode::Root;
        std::fprintf(stderr, "dominoes: no %s to show the saver on (is %s set?); to draw without one, "
                             "write pictures with --output FILE.png\n",
                     xWindow ? "X display" : "display", xWindow ? "DISPLAY" : "WAYLAND_DISPLAY or DISPLAY");
        return 1;
    }
    const int status = RunOnX11(session, options);
    EndX11Session(session);
    return status;
}

}  // namespace

int RunSaver(int argc, char** argv)
{
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.error.empty()) {
        return BadInput(parsed.error);
    }
    const SaverOptions& options = parsed.options;
    switch (options.mode) {
    case SaverMode::Help:
        std::fputs(Usage, stdout);
        return 0;
    case SaverMode::Version:
        std::printf("dominoes %s\n", DOMINOES_VERSION);
        return 0;
    case SaverMode::Configure:
        // The library runs the settings dialog only when the saver's classes
        // registered; the saver has no dialog to run.
        if (RegisterDialogClasses(nullptr)) {
            std::printf("dominoes has no settings.\n");
        }
        return 0;
    case SaverMode::Password:
        std::fprintf(stderr, "dominoes: passwords are set in the screen locker (e.g. XScreenSaver or xsecurelock), "
                             "not in a screen saver\n");
        return 1;
    case SaverMode::Idle:
        return RunIdleWatcher(options.idleSeconds);
    case SaverMode::Headless:
        if (options.output.standardOutput) {
            // Binary video on a terminal is never what was meant.
            if (isatty(STDOUT_FILENO)) {
                return BadInput("--output -: standard output is a terminal; send the video to a program or a "
                                "file, e.g. dominoes --output - | ffmpeg -i - dominoes.mp4");
            }
            return RunHeadless(options);
        }
        if (!IsFolder(OutputFolder(options.output))) {
            return BadInput("--output: the folder '" + OutputFolder(options.output) + "' does not exist");
        }
        if (!options.output.hasField && (options.output.prefix.back() == '/' || IsFolder(options.output.prefix))) {
            return BadInput("--output: '" + options.output.prefix + "' is a folder; name a file in it, e.g. " +
                            options.output.prefix + (options.output.prefix.back() == '/' ? "" : "/") +
                            "dominoes.png");
        }
        return RunHeadless(options);
    default:
        if (UsesLayerShell(options)) {
            return RunOnLayerShell(options);
        }
        return UsesWayland(options) ? RunOnWayland(options) : RunOnScreen(options);
    }
}

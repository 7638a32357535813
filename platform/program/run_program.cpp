/*
 * Carries out one run of the program, from its arguments to its exit status. RunMode parses the
 * arguments, then answers directly, starts the idle watcher's module, draws pictures through
 * RunHeadless or calls the caller's runInWindow. Each path comes back as a Failure, empty when
 * nothing went wrong, and RunProgram passes it to Report for the status. Headless runs have their
 * environment variable and their destination checked first, so that bad input is refused before
 * any drawing.
 */
#include "platform/program/run_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/failure.h"
#include "platform/headless/headless_run.h"
#include "platform/headless/output_file.h"
#include "platform/program/command_line.h"
#include "platform/program/module_loader.h"
#include "shell/screen_saver.h"

#ifndef DOMINOES_VERSION
#define DOMINOES_VERSION "unknown"
#endif

namespace {

// Printed with fputs, so the %d and %05d in it stay plain text; printf would take them for
// conversions. Limits and defaults are written out by hand here and must be changed together with
// the checks in the command line's parser, such as the single frame that --output defaults to.
constexpr const char* Usage = R"(Usage: dominoes [MODE] [OPTIONS]
An endless trail of dominoes toppling one after another.

Modes:
  (none), --window      a window of its own; Escape, q or closing it ends it
  /s                    full screen over every monitor; ends on a key, a click
                        or a mouse move, and gives the keyboard focus back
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
                        renamed into place when complete (a file replaced
                        keeps its owner and mode); a device or pipe is
                        written straight into, and one of the program's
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
                        (default 960x600; sides 1 to 16384). With --output,
                        about 12 bytes a pixel for a still, 19 or more
                        for every frame (16384x16384: 3 GiB, 4.75 GiB); a
                        size the memory or ulimit cannot hold is refused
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

// DOMINOES_ENCODERS=N: the encoder threads of an every-frame run, for
// benchmarks that measure with fewer; 0 when unset (one per processor).
std::optional<int> EncodersAskedFor()
{
    // There are three outcomes: 0 when the variable is unset or empty, the count when it is valid,
    // and nullopt when it is refused. The caller must therefore test the optional itself, not the
    // number in it.
    const char* asked = std::getenv("DOMINOES_ENCODERS");
    if (asked == nullptr || *asked == '\0') {
        return 0;
    }
    char* end = nullptr;
    const long count = std::strtol(asked, &end, 10);
    // Text without a number leaves `end` at its start, and "8x" leaves it at the x, so both are
    // refused by the first test. A number too large for long comes back as LONG_MAX and fails the
    // upper limit, so errno need not be read.
    if (*end != '\0' || count < 1 || count > 1024) {
        return std::nullopt;
    }
    return static_cast<int>(count);
}

// Whether a still at the path needs a new file made in its folder: not for
// a device, pipe or descriptor, nor for a file written in place.
bool NeedsNewFile(const std::string& path)
{
    struct stat info{};
    // A path that stat cannot reach counts as a file still to be made. stat follows links, so
    // /dev/stdout is judged by what it leads to: a pipe needs no new file, while for a regular
    // file WritableInPlace decides.
    return stat(path.c_str(), &info) != 0 || (S_ISREG(info.st_mode) && !WritableInPlace(path));
}

bool IsFolder(const std::string& path)
{
    struct stat info{};
    // False for a missing path as well as for a file, so callers cannot tell the two apart.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}


// The mode the command line asks for, run.
Failure RunMode(int argc, char** argv, WindowRunner runInWindow)
{
    std::vector<std::string_view> args;
    // Starts at 1 to leave out the program's name. The views point into argv, which outlives the
    // parse.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const ParseResult parsed = ParseCommandLine(args);
    // Must come before the options are used: after a failure they hold only what was read up to
    // the mistake.
    if (parsed.failure) {
        return parsed.failure;
    }
    const SaverOptions& options = parsed.options;
    const OutputPattern& output = parsed.output;
    switch (options.mode) {
    case SaverMode::Help:
        std::fputs(Usage, stdout);
        return {};
    case SaverMode::Version:
        std::printf("dominoes %s\n", DOMINOES_VERSION);
        return {};
    case SaverMode::Configure:
        // The library runs the settings dialog only when the saver's classes
        // registered; the saver has no dialog to run.
        if (RegisterDialogClasses(nullptr)) {
            std::printf("dominoes has no settings.\n");
        }
        return {};
    case SaverMode::Password:
        // Reported as a failure even when the option itself was well formed, since there is
        // nothing here to run.
        return Cannot("passwords are set in the screen locker (e.g. XScreenSaver or xsecurelock), not in a screen "
                      "saver");
    case SaverMode::Idle:
        // argv may be empty, in which case null is passed on; ProgramPathToStartAgain then goes
        // straight to the path behind /proc/self/exe.
        return RunIdleWatcherModule(parsed.idleSeconds, argc > 0 ? argv[0] : nullptr);
    case SaverMode::Headless: {
        // Read only in this mode, so a bad value does not stop the other modes; a run of a single
        // picture is refused for it too.
        const std::optional<int> encoders = EncodersAskedFor();
        if (!encoders) {
            return BadInput("DOMINOES_ENCODERS: not a number of encoder threads from 1 to 1024");
        }
        // Handled before the folder checks, because the video stream has no file or folder to
        // check.
        if (output.standardOutput) {
            // Binary video on a terminal is never what was meant.
            if (isatty(STDOUT_FILENO)) {
                return BadInput("--output -: standard output is a terminal; send the video to a program or a "
                                "file, e.g. dominoes --output - | ffmpeg -i - dominoes.mp4");
            }
            return RunHeadless(options, output, *encoders);
        }
        // The folder is not created here. Checking it first lets the tests below assume that it
        // exists.
        if (!IsFolder(OutputFolder(output))) {
            return BadInput("--output: the folder '" + OutputFolder(output) + "' does not exist");
        }
        // Without a field, the prefix is used as the whole path, so both "shots/" and an existing
        // folder "shots" are refused. The message adds a slash only where one is lacking, and
        // suggests shots/dominoes.png for either.
        if (!output.hasField && (output.prefix.back() == '/' || IsFolder(output.prefix))) {
            return BadInput("--output: '" + output.prefix + "' is a folder; name a file in it, e.g. " + output.prefix +
                            (output.prefix.back() == '/' ? "" : "/") + "dominoes.png");
        }
        // Known before the first frame is drawn, not after the last.
        const std::string folderProblem = WritableFolderProblem(OutputFolder(output));
        // A folder that cannot be written to matters only when a file must be made in it. Numbered
        // pictures are always held to this. A still to /dev/null is not: stat succeeds, the device
        // is no regular file, NeedsNewFile is false and the run goes on.
        if (!folderProblem.empty() && (output.hasField || NeedsNewFile(output.prefix))) {
            return BadInput("--output: cannot write in the folder '" + OutputFolder(output) + "': " + folderProblem);
        }
        return RunHeadless(options, output, *encoders);
    }
    // Takes full screen, preview, root and the window of its own; a mode added to SaverMode
    // without a case above also ends up here.
    default:
        return runInWindow(options);
    }
}

}  // namespace

int RunProgram(int argc, char** argv, WindowRunner runInWindow)
{
    // The only place where a Failure becomes a status, so RunMode's branches return theirs instead
    // of reporting it.
    return Report(RunMode(argc, argv, runInWindow));
}

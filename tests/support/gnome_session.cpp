/*
 * Builds a GNOME session from separate processes, each started only when what it depends on
 * answers: the bus, the optional session manager, Mutter, PipeWire, WirePlumber and the
 * remote-desktop helper. `GnomeSession` collects paths, addresses and children as they come up.
 * Input goes through a FIFO to the helper and is confirmed in a file, while frames come from the
 * PipeWire node the helper reports. A start that returns false leaves its processes running and
 * its folder in place, so StopGnome is needed then too.
 */
#include "gnome_session.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string helpers = GNOME_HELPERS;
const std::string python = "/usr/bin/python3";   // Debian's, with gi
const char* const sessionManagerBinary = "/usr/libexec/gnome-session-binary";
// Used both for Mutter's virtual monitor and for the format requested in CaptureScreen, so the two
// agree on the frame size.
constexpr int Width = 1280;
constexpr int Height = 800;

// Tests the condition about every 50 ms. The time is checked only between calls, so a slow `ready`
// can overrun the limit.
bool WaitFor(double seconds, const std::function<bool()>& ready)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        if (ready()) {
            return true;
        }
        Pause(50ms);
    }
    return false;
}

bool Exists(const std::string& path)
{
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::string MarkVariable(const GnomeSession& gnome)
{
    // The temporary folder's name is unique, so the variable tells this session's processes from
    // those of another test. Children inherit it, and StopGnome searches for it.
    return "DOMINOES_GNOME_TEST=" + gnome.folder;
}

// A program run as the session's user in the session's environment only.
ChildProcess StartInSession(GnomeSession& gnome, const std::vector<std::string>& program, const std::string& log,
                            const std::vector<std::string>& more = {})
{
    std::vector<std::string> args;
    // setpriv and env both replace themselves with the next program, so the pid that Spawn returns
    // ends up being that of the program itself and can be signalled directly.
    if (geteuid() == 0) {
        args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    for (const std::string& arg :
         std::vector<std::string>{"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + gnome.folder + "/home",
                                  "XDG_RUNTIME_DIR=" + gnome.runtimeDir, "DBUS_SESSION_BUS_ADDRESS=" + gnome.busAddress,
                                  MarkVariable(gnome)}) {
        args.push_back(arg);
    }
    // These must come before the program: env takes NAME=value words as variables only up to the
    // first word of another form.
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), program.begin(), program.end());
    ChildProcess child = Spawn(args, {}, gnome.folder + "/" + log);
    return child;
}

// Needs both loops, because StartInSession sends only standard output to the .log files and Spawn
// keeps standard error in files elsewhere.
void ShowLogs(const GnomeSession& gnome)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(gnome.folder, ignored)) {
        if (entry.path().extension() == ".log") {
            std::fprintf(stderr, "--- %s\n%s\n", entry.path().filename().c_str(), ReadFile(entry.path()).c_str());
        }
    }
    for (const ChildProcess& child : gnome.processes) {
        std::fprintf(stderr, "--- stderr of %d\n%s\n", child.pid, ReadFile(child.stderrPath).c_str());
    }
}

// Runs gdbus as the test's own user. A timeout leaves the status empty, which compares unequal to
// 0 and so counts as a failure; `out` is filled either way.
bool SessionCall(const GnomeSession& gnome, const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::vector<std::string> command = {"gdbus"};
    command.insert(command.end(), args.begin(), args.end());
    const CommandResult result =
        Execute(command, {"DBUS_SESSION_BUS_ADDRESS=" + gnome.busAddress, "DBUS_SYSTEM_BUS_ADDRESS"}, 20.0);
    if (out != nullptr) {
        *out = result.out;
    }
    return result.status == 0;
}

// A bus daemon of the given type on `address`'s socket; the session's user
// and root may use it; nothing is started on demand.
std::string BusConfig(const std::string& type, const std::string& address)
{
    // The bus denies method calls and name ownership unless a rule allows them, so without the
    // send and own rules the services could neither be called nor take their names. Root is named
    // because it is not the user the bus runs as when the tests run as root.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>" + type + "</type><listen>" + address + "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"root\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

void GiveToSessionUser(const std::string& path)
{
    // Without root, the session runs as the caller and already owns its files.
    if (geteuid() != 0) {
        return;
    }
    // Relies on the user existing, which MissingGnomeTools checks when running as root.
    const passwd* nobody = getpwnam("nobody");
    std::error_code ignored;
    if (chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
        return;
    }
    if (fs::is_directory(path, ignored)) {
        for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
            if (chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
                return;
            }
        }
    }
}

}  // namespace

std::string MissingGnomeTools()
{
    std::string missing;
    for (const char* tool : {"mutter", "pipewire", "wireplumber", "dbus-daemon", "gdbus", "gst-launch-1.0"}) {
        if (!OnPath(tool)) {
            missing += std::string(missing.empty() ? "" : ", ") + tool;
        }
    }
    // Finding the interpreter is not enough: the import is tried with this very binary, since
    // another Python may lack the bindings.
    if (access(python.c_str(), X_OK) != 0 ||
        Execute({python, "-c", "from gi.repository import Gio"}, {}, 30.0).status != 0) {
        missing += std::string(missing.empty() ? "" : ", ") + "python3-gi";
    }
    // pipewiresrc is a GStreamer plugin and not a program, so a search of PATH would not find it.
    if (Execute({"gst-inspect-1.0", "pipewiresrc"}, {}, 30.0).status != 0) {
        missing += std::string(missing.empty() ? "" : ", ") + "gstreamer1.0-pipewire";
    }
    // Only root has to change user, so others are not asked for these.
    if (geteuid() == 0 && (!OnPath("setpriv") || getpwnam("nobody") == nullptr)) {
        missing += std::string(missing.empty() ? "" : ", ") + "setpriv and the user nobody";
    }
    return missing;
}

bool StartGnome(GnomeSession& gnome)
{
    gnome.folder = MakeTempFolder();
    gnome.runtimeDir = gnome.folder + "/run";
    gnome.busAddress = "unix:path=" + gnome.runtimeDir + "/bus";
    gnome.wayland = gnome.runtimeDir + "/wayland-test";
    gnome.inputFifo = gnome.folder + "/input";
    fs::create_directories(gnome.runtimeDir);
    fs::create_directories(gnome.folder + "/home");
    fs::create_directories(gnome.folder + "/state");
    // The runtime folder is kept to its owner, as XDG_RUNTIME_DIR is meant to be; root can still
    // reach the sockets in it.
    chmod(gnome.runtimeDir.c_str(), 0700);
    std::ofstream(gnome.folder + "/session-bus.conf") << BusConfig("session", gnome.busAddress);
    // Changes only what exists by now, so it follows the creation of the folders and the
    // configuration.
    GiveToSessionUser(gnome.folder);
    // mkdtemp makes a folder with mode 0700; this lets other users pass through it, while run/
    // stays closed.
    chmod(gnome.folder.c_str(), 0755);

    // With --nofork the daemon keeps the pid noted here. It is stored before the wait, so
    // StopGnome can end it even if the socket never appears.
    gnome.processes.push_back(
        StartInSession(gnome, {"dbus-daemon", "--config-file=" + gnome.folder + "/session-bus.conf", "--nofork"},
                       "session-bus.log"));
    if (!WaitFor(10.0, [&] { return Exists(gnome.runtimeDir + "/bus"); })) {
        ShowLogs(gnome);
        return false;
    }

    // gnome-session in its builtin mode with a session of no components and
    // no autostart folder; it wants a system bus, and gets an empty one.
    if (access(sessionManagerBinary, X_OK) == 0) {
        const std::string systemBus = "unix:path=" + gnome.folder + "/system-bus";
        fs::create_directories(gnome.folder + "/home/.config/gnome-session/sessions");
        fs::create_directories(gnome.folder + "/autostart");
        std::ofstream(gnome.folder + "/home/.config/gnome-session/sessions/test.session")
            << "[GNOME Session]\nName=Test\nRequiredComponents=\n";
        std::ofstream(gnome.folder + "/system-bus.conf") << BusConfig("system", systemBus);
        // The folders made just above belong to the caller, because the earlier change of owner
        // came before they existed.
        GiveToSessionUser(gnome.folder + "/home");
        GiveToSessionUser(gnome.folder + "/autostart");
        gnome.processes.push_back(StartInSession(
            gnome, {"dbus-daemon", "--config-file=" + gnome.folder + "/system-bus.conf", "--nofork"},
            "system-bus.log"));
        if (!WaitFor(10.0, [&] { return Exists(gnome.folder + "/system-bus"); })) {
            ShowLogs(gnome);
            return false;
        }
        gnome.processes.push_back(StartInSession(
            gnome, {sessionManagerBinary, "--builtin", "--session=test", "--autostart=" + gnome.folder + "/autostart"},
            "session-manager.log", {"DBUS_SYSTEM_BUS_ADDRESS=" + systemBus}));
        // A session manager that does not appear is no failure of the start; callers look at this
        // flag.
        gnome.sessionManager =
            SessionCall(gnome, {"wait", "--session", "--timeout", "20", "org.gnome.SessionManager"});
    }

    // Kept out of `processes`, which lets StopGnome end it ahead of everything else.
    gnome.mutter = StartInSession(gnome,
                                  {"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                                   std::to_string(Width) + "x" + std::to_string(Height), "--wayland-display",
                                   "wayland-test"},
                                  "mutter.log");
    gnome.processes.push_back(StartInSession(gnome, {"pipewire"}, "pipewire.log"));
    if (!WaitFor(10.0, [&] { return Exists(gnome.runtimeDir + "/pipewire-0"); })) {
        ShowLogs(gnome);
        return false;
    }
    // Without WirePlumber, nothing links the screen cast to its readers.
    gnome.processes.push_back(StartInSession(gnome, {"wireplumber"}, "wireplumber.log"));
    // Three signs are awaited in turn: the screen-cast name on the bus, the Wayland socket, and an
    // answer from the idle monitor. The first alone would not show that clients can connect.
    if (!SessionCall(gnome, {"wait", "--session", "--timeout", "30", "org.gnome.Mutter.ScreenCast"}) ||
        !WaitFor(30.0, [&] { return Exists(gnome.wayland); }) || !WaitFor(30.0, [&] { return GnomeIdleTime(gnome) >= 0; })) {
        std::fprintf(stderr, "mutter did not come up\n");
        ShowLogs(gnome);
        return false;
    }

    // The input and screen-cast sessions live as long as the helper's connection.
    if (mkfifo(gnome.inputFifo.c_str(), 0600) != 0) {
        return false;
    }
    gnome.processes.push_back(Spawn({python, helpers + "/remote_desktop.py", gnome.inputFifo, gnome.folder + "/state"},
                                    GnomeClientEnvironment(gnome), gnome.folder + "/remote-desktop.log"));
    if (!WaitFor(30.0, [&] { return Exists(gnome.folder + "/state/node"); })) {
        std::fprintf(stderr, "no screen cast stream\n");
        ShowLogs(gnome);
        return false;
    }
    gnome.node = ReadFile(gnome.folder + "/state/node");
    // The node goes into "path=" on a command line in CaptureScreen, where a trailing newline
    // would become part of the value.
    while (!gnome.node.empty() && gnome.node.back() == '\n') {
        gnome.node.pop_back();
    }
    // Mutter makes its virtual keyboard and pointer at the first event sent,
    // and that event is lost: one of each, before anything counts.
    return SendInput(gnome, "key 42") && SendInput(gnome, "rel 1 1");
}

// Leaves `wayland`, `node` and `inputFifo` empty, so SendInput and CaptureScreen need StartGnome
// instead. No owner is changed, because Spawn runs the bus as the caller.
bool StartGnomeBus(GnomeSession& gnome)
{
    gnome.folder = MakeTempFolder();
    gnome.runtimeDir = gnome.folder + "/run";
    gnome.busAddress = "unix:path=" + gnome.runtimeDir + "/bus";
    fs::create_directories(gnome.runtimeDir);
    chmod(gnome.runtimeDir.c_str(), 0700);
    std::ofstream(gnome.folder + "/session-bus.conf") << BusConfig("session", gnome.busAddress);
    gnome.processes.push_back(Spawn({"dbus-daemon", "--config-file=" + gnome.folder + "/session-bus.conf", "--nofork"},
                                    {}, gnome.folder + "/session-bus.log"));
    if (!WaitFor(10.0, [&] { return Exists(gnome.runtimeDir + "/bus"); })) {
        ShowLogs(gnome);
        return false;
    }
    return true;
}

void StopGnome(GnomeSession& gnome)
{
    // An empty folder means nothing was started or all has been ended, so a second call returns
    // here.
    if (gnome.folder.empty()) {
        return;
    }
    // The pids are copied first, because ending a child sets its own to -1 and they are needed
    // again for the socket files below.
    std::vector<pid_t> started;
    for (const ChildProcess& child : gnome.processes) {
        started.push_back(child.pid);
    }
    started.push_back(gnome.mutter.pid);
    // Whatever the session started in turn carries its mark.
    const std::string mark = MarkVariable(gnome);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Entries in environ are separated by NUL bytes. Adding one at each end lets the mark
        // match as a whole variable, first or last included, and not as a part of a longer one.
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            ('\0' + ReadFile(entry.path().string() + "/environ") + '\0').find('\0' + mark + '\0') !=
                std::string::npos) {
            const pid_t pid = std::stoi(name);
            // Children held in the session are left to the ordered shutdown below, which also
            // waits for them.
            if (std::find(started.begin(), started.end(), pid) == started.end()) {
                kill(pid, SIGTERM);
            }
        }
    }
    // Mutter first, then the rest in the reverse order of their start.
    const auto end = [](ChildProcess& child) {
        if (child.pid > 0) {
            Signal(child, SIGTERM);
            WaitForExit(child, 5.0);
        }
        Stop(child);
    };
    end(gnome.mutter);
    for (auto child = gnome.processes.rbegin(); child != gnome.processes.rend(); ++child) {
        end(*child);
    }
    gnome.processes.clear();
    // gnome-session's socket for old-style session management.
    for (const pid_t pid : started) {
        std::error_code none;
        fs::remove("/tmp/.ICE-unix/" + std::to_string(pid), none);
    }
    // Comes after the children have ended, since their logs and sockets are in this folder.
    RemoveTree(gnome.folder);
    gnome.folder.clear();
}

std::vector<std::string> GnomeClientEnvironment(const GnomeSession& gnome)
{
    // The bare names at the end remove variables, so a client cannot pick an inherited X display,
    // video driver or system bus. WAYLAND_DISPLAY is a full path, which clients use as it stands.
    return {"DBUS_SESSION_BUS_ADDRESS=" + gnome.busAddress, "XDG_RUNTIME_DIR=" + gnome.runtimeDir,
            "WAYLAND_DISPLAY=" + gnome.wayland, "DISPLAY", "SDL_VIDEODRIVER", "DBUS_SYSTEM_BUS_ADDRESS"};
}

bool SendInput(GnomeSession& gnome, const std::string& command)
{
    {
        // Opening a FIFO for writing blocks until a reader has it open. The inner scope closes it
        // again before the wait for the answer begins.
        std::ofstream fifo(gnome.inputFifo);
        fifo << command << "\n";
        // The explicit flush brings a write error to light here, where it can be returned; in the
        // destructor it would be lost.
        if (!fifo.flush()) {
            return false;
        }
    }
    ++gnome.inputsSent;
    const std::string acks = gnome.folder + "/state/acks";
    // Answers are matched by number, so the count has to rise by one for each command written.
    // StartGnome sends two, so the first command of a test waits for "ok 3"; the newline keeps "ok
    // 1" from matching "ok 12".
    const std::string expected = "ok " + std::to_string(gnome.inputsSent) + "\n";
    return WaitFor(20.0, [&] { return ReadFile(acks).find(expected) != std::string::npos; });
}

bool CaptureScreen(const GnomeSession& gnome, Screenshot& shot)
{
    const std::string file = gnome.folder + "/frame.rgb";
    std::error_code ignored;
    // Without this, a capture that writes nothing could be answered with the frame of an earlier
    // call.
    fs::remove(file, ignored);
    const CommandResult capture =
        Execute({"gst-launch-1.0", "-q", "pipewiresrc", "path=" + gnome.node, "num-buffers=1", "!", "videoconvert", "!",
                 "video/x-raw,format=RGB,width=" + std::to_string(Width) + ",height=" + std::to_string(Height), "!",
                 "filesink", "location=" + file},
                {"PIPEWIRE_RUNTIME_DIR=" + gnome.runtimeDir}, 20.0);
    const std::string rgb = ReadFile(file);
    // A full frame is 1280 * 800 * 3 = 3,072,000 bytes; with less, `shot` is left as it was.
    if (capture.status != 0 || rgb.size() < static_cast<std::size_t>(Width) * Height * 3) {
        return false;
    }
    shot.width = Width;
    shot.height = Height;
    shot.pixels.resize(static_cast<std::size_t>(Width) * Height);
    const auto* bytes = reinterpret_cast<const unsigned char*>(rgb.data());
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        // Counts on rows without padding. GStreamer rounds RGB rows up to a multiple of 4 bytes,
        // and 1280 * 3 = 3840 already is one; another width might not be. Bytes 255, 128, 0 become
        // 0xFF8000.
        const unsigned char* pixel = bytes + 3 * i;
        shot.pixels[i] = static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
    }
    return true;
}

// The helper is not added to `processes`, so the caller has to stop it before the session ends.
ChildProcess StartGnomeHelper(const GnomeSession& gnome, const std::string& script, const std::string& ready)
{
    const std::string log = gnome.folder + "/" + script + ".out";
    ChildProcess helper = Spawn({python, helpers + "/" + script}, GnomeClientEnvironment(gnome), log);
    // Spawn truncates the log, so a ready line from an earlier run of the same script is not taken
    // for this one.
    if (!WaitFor(30.0, [&] { return ReadFile(log).find(ready) != std::string::npos; })) {
        std::fprintf(stderr, "%s did not start: %s\n", script.c_str(), ReadFile(helper.stderrPath).c_str());
        Stop(helper);
        helper.pid = -1;
    }
    return helper;
}

long long GnomeIdleTime(const GnomeSession& gnome)
{
    std::string answer;   // "(uint64 1234,)"
    if (!SessionCall(gnome, {"call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor", "--object-path",
                             "/org/gnome/Mutter/IdleMonitor/Core", "--method",
                             "org.gnome.Mutter.IdleMonitor.GetIdletime"},
                     &answer)) {
        return -1;
    }
    long long idle = -1;
    // For "(uint64 1234,)" this yields 1234; an answer of another form gives -1, like a failed
    // call.
    return std::sscanf(answer.c_str(), "(uint64 %lld", &idle) == 1 ? idle : -1;
}

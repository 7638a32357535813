/*
 * Runs a headless sway as a child process and drives it through command-line tools. StartSway
 * fills in the folder, process and socket names that the client runs read later, so it must
 * succeed first; StopSway ends the process before it removes the folder. Requests go through
 * RunClient, which sets a time limit and captures output in a temporary file. SwayMessage,
 * QueryTree, SaverViews and TakeScreenshot build on it and turn that output into text, lines or
 * pixels.
 */
#include "sway_compositor.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;

namespace {

// The first entry of the folder whose name starts with `prefix` and does not
// end in `.lock`; empty if none.
std::string FindEntry(const std::string& folder, const std::string& prefix)
{
    // With an error_code, a folder that cannot be opened counts as empty instead of throwing.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        // A socket wayland-1 has a wayland-1.lock beside it, which must not be taken for the
        // socket.
        if (name.rfind(prefix, 0) == 0 && !name.ends_with(".lock")) {
            return name;
        }
    }
    return {};
}

}  // namespace

std::string MissingWaylandTools()
{
    std::string missing;
    for (const char* tool : {"sway", "swaymsg", "grim", "wtype", "jq", "timeout"}) {
        if (!OnPath(tool)) {
            missing += std::string(missing.empty() ? "" : ", ") + tool;
        }
    }
    // Only root needs these two, since StartSway then switches to another user.
    if (geteuid() == 0 && (!OnPath("setpriv") || getpwnam("nobody") == nullptr)) {
        missing += std::string(missing.empty() ? "" : ", ") + "setpriv and the user nobody";
    }
    return missing;
}

bool StartSway(SwayCompositor& sway)
{
    sway.runtimeDir = MakeTempFolder();
    const std::string config = sway.runtimeDir + "/config";
    // The temporary stream closes at the end of this statement, so the config is complete before
    // sway reads it.
    std::ofstream(config) << "output HEADLESS-1 mode 1280x800@100Hz position 0 0\n"
                             "xwayland disable\n";
    std::vector<std::string> args;
    if (geteuid() == 0) {
        // The runtime folder must belong to the user sway runs as, and stay private.
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(sway.runtimeDir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
            chown(config.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            return false;
        }
        args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    chmod(sway.runtimeDir.c_str(), 0700);
    // `env -i` empties the environment, so that the session the test runs in cannot change how
    // sway starts. For root these words follow setpriv's; setpriv and env each exec the next
    // program, so the child's pid ends up as sway's own.
    for (const std::string& arg : std::vector<std::string>{"env", "-i", "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + sway.runtimeDir,
                                   "XDG_RUNTIME_DIR=" + sway.runtimeDir, "WLR_BACKENDS=headless",
                                   "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", sway.binary, "-c", config}) {
        args.push_back(arg);
    }
    sway.process = Spawn(args);
    if (sway.process.pid <= 0) {
        return false;
    }
    const double start = NowSeconds();
    while (SecondsSince(start) < 20.0) {
        if (WaitForExit(sway.process, 0.0)) {
            break;   // it ended: no compositor
        }
        sway.socket = FindEntry(sway.runtimeDir, "wayland-");
        const std::string ipc = FindEntry(sway.runtimeDir, "sway-ipc.");
        if (!sway.socket.empty() && !ipc.empty()) {
            sway.ipcSocket = sway.runtimeDir + "/" + ipc;
            // A socket file does not prove that sway answers yet, so it counts as up only once it
            // lists its output.
            if (SwayMessage(sway, {"-t", "get_outputs"}).find("HEADLESS-1") != std::string::npos) {
                return true;
            }
        }
        Pause(50ms);
    }
    std::fprintf(stderr, "sway did not come up; it said:\n%s\n", ReadFile(sway.process.stderrPath).c_str());
    return false;
}

void StopSway(SwayCompositor& sway)
{
    if (sway.process.pid > 0) {
        Signal(sway.process, SIGTERM);
        if (!WaitForExit(sway.process, 5.0)) {
            Stop(sway.process);
        }
    }
    // Runs even when sway never started. Clearing the folder's name below keeps a second StopSway
    // from removing it again.
    Stop(sway.process);
    if (!sway.runtimeDir.empty()) {
        RemoveTree(sway.runtimeDir);
        sway.runtimeDir.clear();
    }
}

std::vector<std::string> ClientEnvironment(const SwayCompositor& sway)
{
    return {"XDG_RUNTIME_DIR=" + sway.runtimeDir, "WAYLAND_DISPLAY=" + sway.socket, "SWAYSOCK=" + sway.ipcSocket,
            "SDL_VIDEODRIVER", "DISPLAY"};
}

int RunClient(const SwayCompositor& sway, std::vector<std::string> args, std::string* output, double seconds)
{
    // By default this gives `timeout -k 2 10 TOOL ...`: a TERM after 10 seconds, a KILL 2 seconds
    // later. Fractions are cut off, and timeout takes 0 as no limit, so `seconds` should be at
    // least 1.
    args.insert(args.begin(), {"timeout", "-k", "2", std::to_string(static_cast<int>(seconds))});
    const std::string outputPath = output != nullptr ? MakeTempFolder() : std::string();
    ChildProcess child = Spawn(args, ClientEnvironment(sway), output != nullptr ? outputPath + "/out" : "");
    // Waits 5 seconds longer than the limit, so that timeout's TERM and KILL (at 10 and 12
    // seconds) come before this wait gives up at 15.
    const auto status = WaitForExit(child, seconds + 5.0);
    // A missing status also differs from 0 and so counts as a failure. args[4] is the tool's name,
    // behind the four words inserted above.
    if (status != 0) {
        // The caller checks only the status: what the tool said goes to the test's log.
        std::fprintf(stderr, "%s: status %d; it said: %s\n", args[4].c_str(), status.value_or(-1),
                     ReadFile(child.stderrPath).c_str());
    }
    Stop(child);
    if (output != nullptr) {
        *output = ReadFile(outputPath + "/out");
        RemoveTree(outputPath);
    }
    return status.value_or(-1);
}

std::string SwayMessage(const SwayCompositor& sway, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"swaymsg", "-s", sway.ipcSocket, "-r"};
    command.insert(command.end(), args.begin(), args.end());
    std::string answer;
    return RunClient(sway, command, &answer) == 0 ? answer : std::string();
}

std::vector<std::string> QueryTree(const SwayCompositor& sway, const std::string& filter)
{
    const std::string tree = SwayMessage(sway, {"-t", "get_tree"});
    const std::string folder = MakeTempFolder();
    // jq reads the tree from a file, since RunClient offers no way to feed a tool's standard
    // input. If swaymsg failed, the file is empty and so is the result.
    std::ofstream(folder + "/tree.json") << tree;
    std::string lines;
    RunClient(sway, {"jq", "-r", filter, folder + "/tree.json"}, &lines);
    RemoveTree(folder);
    std::vector<std::string> answers;
    std::size_t start = 0;
    while (start < lines.size()) {
        // Without a further newline, find gives npos and the line ends with the text. Empty lines
        // are dropped: "a\n\nb" gives "a" and "b".
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        if (end > start) {
            answers.push_back(lines.substr(start, end - start));
        }
        start = end + 1;
    }
    return answers;
}

std::vector<std::string> SaverViews(const SwayCompositor& sway)
{
    // `..` visits all values beneath an output, so a window is found at whatever depth it is
    // nested; $output keeps the name of the output it was found under.
    return QueryTree(sway, R"jq(.nodes[] | select(.type == "output") | .name as $output | .. | objects |)jq"
                           R"jq( select(.app_id? == "dominoes") |)jq"
                           R"jq( "\($output) \(.shell) \(.fullscreen_mode) \(.inhibit_idle)")jq");
}

bool TakeScreenshot(const SwayCompositor& sway, const std::string& output, Screenshot& shot)
{
    std::string ppm;
    if (RunClient(sway, {"grim", "-t", "ppm", "-o", output, "-"}, &ppm) != 0) {
        return false;
    }
    // "P6\nW H\n255\n" then the pixels.
    int width = 0;
    int height = 0;
    int maximum = 0;
    int headerLength = 0;
    // %n stores how many characters were read and does not count towards the 3 results.
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &headerLength) != 3 ||
        maximum != 255 || width <= 0 || height <= 0) {
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    // One whitespace byte parts the header from the pixels: "P6\n1280 800\n255" is 15 characters
    // long, so the pixels begin at 16.
    const std::size_t begin = static_cast<std::size_t>(headerLength) + 1;
    // Output cut short is refused here, before `shot` is touched, so a failure leaves the caller's
    // picture as it was.
    if (ppm.size() < begin + bytes) {
        return false;
    }
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto* rgb = reinterpret_cast<const unsigned char*>(ppm.data() + begin);
    for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
        const unsigned char* pixel = rgb + 3 * i;
        // Packs the bytes as 0x00RRGGBB: 0x12, 0x34, 0x56 become 0x123456.
        shot.pixels[i] = static_cast<std::uint32_t>(pixel[0]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2];
    }
    return true;
}

/*
 * Brings up a private X server on a display number held by a bound socket, then reads pictures
 * from its windows and sends input to them. Both start functions go through StartServer, which
 * reserves a number, forks the server, waits for its line on a pipe and connects. What has been
 * acquired so far is kept in the XServer, and StopXServer checks each field by itself, so it also
 * clears up a start that got only partway. Capture copies a window into a Screenshot, which the
 * picture measures then work on without the connection.
 */
#include "x_server.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace std::chrono_literals;

namespace {

// Xlib's default handler ends the process on an error such as a window that has gone. With this
// one the failing call returns instead, and its return value tells the caller.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Where the X server of display `number` is reached: "/tmp/.X11-unix/XN" is
// both the socket file and, with a leading zero byte, the abstract name.
socklen_t DisplaySocket(int number, bool abstract, sockaddr_un& address)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // The zeroed address supplies the leading zero byte of the abstract name as well as the zero
    // that ends the file's path.
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t start = abstract ? 1 : 0;
    std::memcpy(address.sun_path + start, path.c_str(), path.size());
    // For display 5 the path has 17 characters and both forms take 18 bytes: one zero before the
    // abstract name, or one after the file's path. Every byte within the length belongs to an
    // abstract name, so counting a closing zero there would bind a different name.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size() + (abstract ? 0 : 1));
}

// Binds, and never listens on, the display's abstract name. Whoever holds it
// holds the number: an X server that cannot bind it does not take the
// number (Xvfb -displayfd goes on to the next one), and a client refused
// there tries the socket file next, where our server listens.
int ReserveDisplay(int number)
{
    // Close-on-exec keeps the descriptor out of the server and other programs started later, so
    // closing it in this process is enough to give up the name.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    const socklen_t length = DisplaySocket(number, true, address);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

// A server that listens only on the socket file, or one starting with a lock
// file, leaves the abstract name free yet owns the number.
bool DisplayInUse(int number)
{
    if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) {
        return true;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Without a socket nothing can be learned, so the number counts as taken.
    if (fd < 0) {
        return true;
    }
    sockaddr_un address{};
    const socklen_t length = DisplaySocket(number, false, address);
    // A stale file of a killed server refuses; a full backlog still means a server.
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
    // The result is settled before this call, since close may change errno.
    close(fd);
    return answered;
}

}  // namespace

namespace {

// Starts `command` (an X server and its own arguments) on a free display and
// connects to it.
bool StartServer(XServer& server, const std::vector<std::string>& command)
{
    int number = -1;
    // The name is bound before DisplayInUse looks, so two tests searching at once cannot both
    // settle on one number. Numbers 0 to 999 are tried and the first free one ends the loop.
    for (int candidate = 0; candidate < 1000 && number < 0; ++candidate) {
        const int reservation = ReserveDisplay(candidate);
        if (reservation >= 0 && DisplayInUse(candidate)) {
            close(reservation);
        } else if (reservation >= 0) {
            // From here on the descriptor belongs to `server`, and StopXServer closes it on the
            // failure paths below.
            server.reservation = reservation;
            number = candidate;
        }
    }
    if (number < 0) {
        return false;
    }
    // Made without close-on-exec, because the write end has to survive the exec into the server.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        StopXServer(server);
        return false;
    }
    const std::string display = ":" + std::to_string(number);
    // The server prints its display number on fd 3 once it accepts clients.
    // It listens on the socket file alone: the abstract name is our
    // reservation.
    std::vector<std::string> args = {command[0], display,   "-displayfd", "3",    "-noreset",
                                     "-nolisten", "tcp",    "-nolisten",  "local"};
    args.insert(args.end(), command.begin() + 1, command.end());
    // The pointers lead into the strings of `args`, which must neither change nor go away before
    // execvp. Building the list before the fork leaves the child only system calls to make.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // If the pipe's write end is 3 already, dup2 would change nothing and the close would shut
        // the one descriptor the server is to write to.
        if (pipeFds[1] != 3) {
            dup2(pipeFds[1], 3);
            close(pipeFds[1]);
        }
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips the exit handlers and output buffers copied
        // from the test, and the pipe closing with the child tells the parent that nothing will
        // come.
        _exit(127);
    }
    // With this copy left open, the read below would never see the end of the pipe when the server
    // dies before it prints.
    close(pipeFds[1]);
    // A failed fork stores -1 here. The read then finds the pipe ended, and StopXServer leaves out
    // the process because its pid is not above zero.
    server.process.pid = pid;
    std::string said;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        said += c;
    }
    close(pipeFds[0]);
    // Only whether the server said anything matters; the number itself was chosen above and passed
    // as an argument.
    if (said.empty()) {
        StopXServer(server);
        return false;
    }
    server.name = display;
    // Changes the environment of the whole test process, so that programs started from it later
    // inherit this display.
    setenv("DISPLAY", server.name.c_str(), 1);
    XSetErrorHandler(IgnoreXError);
    server.display = XOpenDisplay(server.name.c_str());
    return server.display != nullptr;
}

std::string Size(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

constexpr const char* DummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

// The dummy driver's first two outputs side by side, each with one mode of
// the monitor's size (60 Hz, any timings do), the first primary; no input
// devices of the machine's.
std::string TwoMonitorConfiguration(int width, int height)
{
    // The blanking added here sets the pixel clock: 1280 x 800 gives totals of 1440 and 820, and
    // 1440 * 820 * 60 / 1e6 is 70.848 MHz. The product is an int up to the division.
    const int htotal = width + 160;
    const int vtotal = height + 20;
    char modeline[160];
    std::snprintf(modeline, sizeof modeline, "  Modeline \"%s\" %.3f %d %d %d %d %d %d %d %d\n",
                  Size(width, height).c_str(), htotal * vtotal * 60 / 1e6, width, width + 40, width + 80, htotal,
                  height, height + 5, height + 10, vtotal);
    std::string monitors;
    for (int i = 0; i < 2; ++i) {
        // PreferredMode has to repeat the Modeline's name exactly, so both come from Size. With a
        // width of 1280 the second monitor is placed at "1280 0", directly right of the first.
        monitors += "Section \"Monitor\"\n  Identifier \"monitor" + std::to_string(i) +
                    "\"\n  HorizSync 1-1000\n  VertRefresh 1-200\n" + modeline + "  Option \"PreferredMode\" \"" +
                    Size(width, height) + "\"\n  Option \"Position\" \"" + std::to_string(i * width) +
                    " 0\"\n  Option \"" + (i == 0 ? "Primary" : "Enable") + "\" \"true\"\nEndSection\n";
    }
    // The Monitor-DUMMY0 and Monitor-DUMMY1 options tie each output to its Monitor section by
    // identifier. Virtual must span both monitors, 2560 x 800 for two of 1280 x 800.
    return "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n  Option \"AutoAddGPU\" \"false\"\n"
           "  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
           "Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n  VideoRam 65536\n"
           "  Option \"Monitor-DUMMY0\" \"monitor0\"\n  Option \"Monitor-DUMMY1\" \"monitor1\"\nEndSection\n" +
           monitors +
           "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n  Monitor \"monitor0\"\n"
           "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual " +
           std::to_string(2 * width) + " " + std::to_string(height) + "\n  EndSubSection\nEndSection\n";
}

}  // namespace

bool StartXServer(XServer& server, int width, int height)
{
    // The screen argument reads like "1280x800x24"; depth 24 means eight bits a channel, which the
    // 0xFFFFFF masks below rely on.
    return StartServer(server, {"Xvfb", "-screen", "0", Size(width, height) + "x24"});
}

std::string TwoMonitorXServerMissing()
{
    if (geteuid() != 0) {
        return "Xorg runs a configuration of its own only as root";
    }
    if (!OnPath("Xorg") || access(DummyDriver, R_OK) != 0) {
        return "Xorg or its dummy driver is missing (scripts/install-deps.sh installs them)";
    }
    return {};
}

bool StartTwoMonitorXServer(XServer& server, int width, int height)
{
    // Stored in `server` before anything can fail, so StopXServer removes the folder in each case.
    server.folder = MakeTempFolder();
    const std::string configuration = server.folder + "/xorg.conf";
    std::FILE* file = std::fopen(configuration.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fputs(TwoMonitorConfiguration(width, height).c_str(), file);
    // Closing writes out the buffered text, which has to be on disk before Xorg reads the file.
    std::fclose(file);
    // -sharevts -novtswitch: the console's terminal stays as it is, shown
    // and in text mode.
    return StartServer(server, {"Xorg", "-config", configuration, "-logfile", server.folder + "/xorg.log",
                                "-sharevts", "-novtswitch"});
}

void StopXServer(XServer& server)
{
    // The connection goes first: Xlib ends the whole process when it uses a connection whose
    // server has gone.
    if (server.display != nullptr) {
        XCloseDisplay(server.display);
        server.display = nullptr;
    }
    if (server.process.pid > 0) {
        // SIGTERM lets the server shut down in order and remove its own socket and lock file; Stop
        // is for one still there after five seconds.
        Signal(server.process, SIGTERM);
        if (!WaitForExit(server.process, 5.0)) {
            Stop(server.process);
        }
    }
    // Only now, with the server gone and whatever ran on it ended, may the
    // number go to another server.
    if (server.reservation >= 0) {
        close(server.reservation);
        server.reservation = -1;
    }
    // Last, since the server may write to its log in this folder until it has ended.
    if (!server.folder.empty()) {
        RemoveTree(server.folder);
        server.folder.clear();
    }
}

std::string HexId(Window window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

Window MakeWindow(Display* display, int width, int height)
{
    const int screen = DefaultScreen(display);
    // The background is black, so an untouched window counts as empty in NonBlackPixels and
    // LitShare.
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    // Waits until the server has handled the requests, so another program can be given the
    // window's id at once.
    XSync(display, False);
    return window;
}

long NonBlackPixels(Display* display, Window window, int step, int skipWidth, int skipHeight)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return -1;
    }
    // Fails for a window that is unmapped or reaches past the screen's edge. IgnoreXError lets
    // that come back as null instead of ending the test.
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    long count = 0;
    for (int y = 0; y < attributes.height; y += step) {
        for (int x = 0; x < attributes.width; x += step) {
            // A point is left out only when it lies inside the corner both ways: with a 100 x 50
            // corner, (120, 8) still counts and (96, 48) does not. The mask drops bits above the
            // 24 of colour.
            if ((x >= skipWidth || y >= skipHeight) && (XGetPixel(image, x, y) & 0xFFFFFF) != 0) {
                ++count;
            }
        }
    }
    XDestroyImage(image);
    return count;
}

Screenshot Capture(Display* display, Window window)
{
    Screenshot shot;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        // A window that cannot be read gives a 0 x 0 picture without pixels, for which LitShare
        // and ChangedShare return 0.
        return shot;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return shot;
    }
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    return shot;
}

Screenshot Crop(const Screenshot& shot, int left, int top, int width, int height)
{
    Screenshot part;
    part.width = width;
    part.height = height;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            // Pixels are stored row by row: in a picture 1280 wide, (10, 2) is at 2 * 1280 + 10 =
            // 2570. Nothing is checked here, so the caller answers for the rectangle.
            part.pixels.push_back(shot.pixels[static_cast<std::size_t>(y) * shot.width + x]);
        }
    }
    return part;
}

double LitShare(const Screenshot& shot)
{
    if (shot.pixels.empty()) {
        return 0.0;
    }
    const auto lit = std::count_if(shot.pixels.begin(), shot.pixels.end(), [](std::uint32_t p) { return p != 0; });
    return static_cast<double>(lit) / static_cast<double>(shot.pixels.size());
}

long ColouredPixels(const Screenshot& shot)
{
    long count = 0;
    for (int y = 0; y < shot.height; y += 8) {
        for (int x = 0; x < shot.width; x += 8) {
            const std::uint32_t p =
                shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + static_cast<std::size_t>(x)];
            const std::uint32_t red = p >> 16 & 0xFF;
            const std::uint32_t green = p >> 8 & 0xFF;
            const std::uint32_t blue = p & 0xFF;
            // Two comparisons cover all three channels: 0x808080 adds nothing, 0x808081 adds one.
            count += red != green || green != blue ? 1 : 0;
        }
    }
    return count;
}

double ChangedShare(const Screenshot& before, const Screenshot& after)
{
    // Pictures that cannot be compared pixel by pixel give 0, the same value as two equal ones.
    if (before.pixels.empty() || before.pixels.size() != after.pixels.size()) {
        return 0.0;
    }
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.pixels.size(); ++i) {
        changed += before.pixels[i] != after.pixels[i] ? 1 : 0;
    }
    return static_cast<double>(changed) / static_cast<double>(before.pixels.size());
}

bool WaitForPicture(Display* display, Window window, double seconds, long minimum)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        // An unreadable window gives -1, below a positive minimum, so waiting also covers a window
        // not yet shown. Each sample stands for 8 x 8 pixels, so 20 of them are about 1280 pixels.
        if (NonBlackPixels(display, window, 8) >= minimum) {
            return true;
        }
        Pause(50ms);
    }
    return false;
}

void PressKey(Display* display, unsigned long keysym)
{
    // Only the key itself is pressed, without modifiers, so a keysym that needs Shift arrives as
    // its key's unshifted one.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void ClickButton(Display* display, unsigned button)
{
    // The click lands wherever the pointer is, so MovePointer has to come first.
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void MovePointer(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
}

void PointerPosition(Display* display, int& x, int& y)
{
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    // The position is relative to the root window, as in MovePointer. Xlib wants room for the
    // other results too, which go unused.
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
}

/*
 * Reserves a display number, runs Xvfb on it, and gives a test Xlib helpers to draw, sample and
 * inject input there. StartXServer fills the XServer it is given, and StopXServer undoes whatever
 * part of that was reached, so the failure paths use it too. The picture helpers read through
 * XGetImage: NonBlackPixels samples the live window, while Capture copies it into a Screenshot
 * that the share and colour functions examine without the server. The input helpers end with
 * XSync, so the server has processed the event when they return, though the receiving program may
 * not have.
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

// Xlib's default handler ends the process on a protocol error, such as a request for a window that
// has gone. With this one the failing call returns zero or null, which the helpers below test for.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Where the X server of display `number` is reached: "/tmp/.X11-unix/XN" is
// both the socket file and, with a leading zero byte, the abstract name.
socklen_t DisplaySocket(int number, bool abstract, sockaddr_un& address)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    address = {};
    address.sun_family = AF_UNIX;
    const std::size_t start = abstract ? 1 : 0;
    std::memcpy(address.sun_path + start, path.c_str(), path.size());
    // An abstract name is every byte the length covers, so the length must be exact; the file form
    // counts its closing zero instead. For display 5 the path has 17 characters, giving 1 + 17 or
    // 17 + 1 bytes after the offset.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + start + path.size() + (abstract ? 0 : 1));
}

// Binds, and never listens on, the display's abstract name. Whoever holds it
// holds the number: an X server that cannot bind it does not take the
// number (Xvfb -displayfd goes on to the next one), and a client refused
// there tries the socket file next, where our server listens.
int ReserveDisplay(int number)
{
    // The caller owns the descriptor, and closing it frees the name. Close-on-exec keeps Xvfb from
    // inheriting it and holding the number as well.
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
    if (fd < 0) {
        // Without a socket nothing can be probed, so the number counts as taken.
        return true;
    }
    sockaddr_un address{};
    const socklen_t length = DisplaySocket(number, false, address);
    // A stale file of a killed server refuses; a full backlog still means a server.
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
    close(fd);
    return answered;
}

}  // namespace

bool StartXServer(XServer& server, int width, int height)
{
    int number = -1;
    for (int candidate = 0; candidate < 1000 && number < 0; ++candidate) {
        const int reservation = ReserveDisplay(candidate);
        // Reserving comes before probing: bind lets only one process have the name, so two tests
        // starting together cannot both settle on one number.
        if (reservation >= 0 && DisplayInUse(candidate)) {
            close(reservation);
        } else if (reservation >= 0) {
            server.reservation = reservation;
            number = candidate;
        }
    }
    if (number < 0) {
        return false;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        StopXServer(server);
        return false;
    }
    const std::string display = ":" + std::to_string(number);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // If the pipe's end already is descriptor 3, closing it after the copy would lose it.
        if (pipeFds[1] != 3) {
            dup2(pipeFds[1], 3);
            close(pipeFds[1]);
        }
        // Xvfb prints its display number on fd 3 once it accepts clients. It
        // listens on the socket file alone: the abstract name is our
        // reservation.
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-nolisten", "local",
               "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must go, or the read below would never see end of file
    // when Xvfb fails to start.
    close(pipeFds[1]);
    server.process.pid = pid;
    std::string said;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        said += c;
    }
    close(pipeFds[0]);
    // The number is already known, so only whether anything was printed matters. Nothing printed
    // means Xvfb ended first, or fork failed and left no writer.
    if (said.empty()) {
        StopXServer(server);
        return false;
    }
    server.name = display;
    // Programs the test starts later inherit this and so reach the private server.
    setenv("DISPLAY", server.name.c_str(), 1);
    XSetErrorHandler(IgnoreXError);
    server.display = XOpenDisplay(server.name.c_str());
    return server.display != nullptr;
}

void StopXServer(XServer& server)
{
    // The connection closes before the server is told to end, since Xlib's default I/O error
    // handler exits the process when a connection breaks under a call.
    if (server.display != nullptr) {
        XCloseDisplay(server.display);
        server.display = nullptr;
    }
    if (server.process.pid > 0) {
        // SIGTERM lets the X server remove its lock and socket files; Stop follows only if the
        // wait fails.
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
}

std::string HexId(Window window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// The background is black, so NonBlackPixels finds nothing until something draws. After the XSync
// the id exists on the server and other programs can use it.
Window MakeWindow(Display* display, int width, int height)
{
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

long NonBlackPixels(Display* display, Window window, int step, int skipWidth, int skipHeight)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return -1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    long count = 0;
    for (int y = 0; y < attributes.height; y += step) {
        for (int x = 0; x < attributes.width; x += step) {
            // A sample is left out only when it lies inside the corner both ways. With step 4, a
            // 100 x 100 window has 625 samples, and a 20 x 20 corner removes 25. The mask drops
            // bits above the 24 of colour.
            if ((x >= skipWidth || y >= skipHeight) && (XGetPixel(image, x, y) & 0xFFFFFF) != 0) {
                ++count;
            }
        }
    }
    XDestroyImage(image);
    return count;
}

// Pixels are stored row by row. A window that cannot be read gives an empty picture, for which
// LitShare and ChangedShare return 0.
Screenshot Capture(Display* display, Window window)
{
    Screenshot shot;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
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
            // There is no tolerance: 0x808080 is not counted, 0x808081 is.
            count += red != green || green != blue ? 1 : 0;
        }
    }
    return count;
}

double ChangedShare(const Screenshot& before, const Screenshot& after)
{
    // Zero can therefore also mean that the pictures could not be compared, not just that they
    // match.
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
        // An unreadable window gives -1, which is below the default minimum, so waiting goes on
        // until it can be read or time runs out.
        if (NonBlackPixels(display, window, 8) >= minimum) {
            return true;
        }
        Pause(50ms);
    }
    return false;
}

void PressKey(Display* display, unsigned long keysym)
{
    // XTEST takes key codes, not keysyms. No modifier is pressed, so a shifted keysym arrives as
    // its plain key.
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}

void ClickButton(Display* display, unsigned button)
{
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void MovePointer(Display* display, int x, int y)
{
    // Coordinates are absolute on the screen. The last argument is a delay, and CurrentTime is 0,
    // meaning at once.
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
    // x and y are relative to the root window; the other results are required by the call and
    // dropped.
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
}

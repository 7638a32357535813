/*
 * Runs a private Xvfb server for tests and works on it through Xlib, reading windows back as
 * pixels and injecting input with XTest. A successful start leaves the process, the display name
 * and an open connection in the caller's XServer, and sets DISPLAY so that programs spawned later
 * reach the same server. The other functions take that connection, so they belong between a
 * successful start and the stop. Requests that change something end in XSync, so the server has
 * handled them by the time the function returns.
 */
#include "x_server.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Xlib's default handler ends the whole process on a protocol error, such as one for a window that
// has just gone. With this one the failing call returns its failure value, which the capture
// functions check. Xlib ignores the value returned here.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

}  // namespace

// Blocks until Xvfb reports its display number or exits. The server picks a free number itself, so
// tests running side by side do not collide.
bool StartXServer(XServer& server, int width, int height)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // With a pipe on 3 and 4, the read end 3 is closed above, 4 is copied to 3, and 4 is
        // closed. If the write end is already 3, dup2 would change nothing and the close would
        // lose it.
        if (pipeFds[1] != 3) {
            dup2(pipeFds[1], 3);
            close(pipeFds[1]);
        }
        // Xvfb prints its display number on fd 3 once it accepts clients.
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen.c_str(),
               static_cast<char*>(nullptr));
        // Reached only if Xvfb could not be executed. _exit skips the exit handlers and buffered
        // output that the child copied from the test process.
        _exit(127);
    }
    // While the parent held a write end, the read below would never see end of file, and a server
    // that failed to start would hang the test.
    close(pipeFds[1]);
    server.process.pid = pid;
    std::string number;
    char c = 0;
    // Collects the digits up to the newline: "99\n" becomes ":99" below. End of file before any
    // digit means the server did not start.
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipeFds[0]);
    if (number.empty()) {
        StopXServer(server);
        return false;
    }
    server.name = ":" + number;
    setenv("DISPLAY", server.name.c_str(), 1);
    XSetErrorHandler(IgnoreXError);
    server.display = XOpenDisplay(server.name.c_str());
    return server.display != nullptr;
}

void StopXServer(XServer& server)
{
    // The connection closes before the server ends, since Xlib exits the process when it finds its
    // connection broken.
    if (server.display != nullptr) {
        XCloseDisplay(server.display);
        server.display = nullptr;
    }
    if (server.process.pid > 0) {
        kill(server.process.pid, SIGTERM);
        if (!WaitForExit(server.process, 5.0)) {
            Stop(server.process);
        }
    }
}

Window MakeWindow(Display* display, int width, int height)
{
    const int screen = DefaultScreen(display);
    // No border and a black background, so any pixel that is not black was drawn by somebody else.
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100,
                                              static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// Samples one pixel every step in both directions, leaving out the skipWidth by skipHeight
// rectangle at the top left. A 640x400 window with step 8 gives 80 * 50 = 4000 samples. Returns -1
// if the window cannot be read, which keeps failure apart from an all-black 0.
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
        return shot;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return shot;
    }
    shot.width = attributes.width;
    shot.height = attributes.height;
    // Rows are stored top to bottom, so pixel (x, y) is at index y * width + x.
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

double ChangedShare(const Screenshot& before, const Screenshot& after)
{
    // Screenshots that are empty or differ in size count as unchanged, so 0.0 does not prove that
    // both captures worked.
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
        // The minimum counts samples on a grid of 8, not pixels: 500 samples stand for about 500 *
        // 64 = 32000 lit pixels. A failed read gives -1, which stays below any minimum from 0 up,
        // so polling goes on.
        if (NonBlackPixels(display, window, 8) >= minimum) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void PressKey(Display* display, unsigned long keysym)
{
    // XTest takes key codes, so the keysym is looked up in the server's current keyboard map.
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
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    XSync(display, False);
}

void PointerPosition(Display* display, int& x, int& y)
{
    // XQueryPointer requires all these outputs; only the position relative to the root window is
    // passed on.
    Window root = 0;
    Window child = 0;
    int windowX = 0;
    int windowY = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
}

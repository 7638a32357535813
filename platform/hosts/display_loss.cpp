// Xlib calls its IO error handler when a connection breaks; its default one
// prints its own message and calls exit(), whose clean-up then runs into the
// same dead connection again (and may print again). Ours prints one line and
// leaves with _exit().
//
// Mesa's GLX talks to the server through XCB while it sets itself up (when
// SDL picks the window's visual and makes the context). A reply that never
// comes because the server died is a null pointer there that it reads, and
// the process gets SIGSEGV before Xlib has noticed anything. No order of our
// calls avoids that: the server can die in the middle of the driver's own
// set-up. So a fault is taken for the display's loss only when our own
// connection shows the server gone; any other fault stays a crash.

#include "platform/hosts/display_loss.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr char GoneMessage[] = "dominoes: the X display went away\n";

std::atomic<int> ourConnection{-1};
std::atomic_flag leaving = ATOMIC_FLAG_INIT;

[[noreturn]] void LeaveForLostDisplay()
{
    // One line even when two threads or two connections get here.
    if (!leaving.test_and_set()) {
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, GoneMessage, sizeof GoneMessage - 1);
    }
    _exit(1);
}

int DisplayBroken(Display*)
{
    LeaveForLostDisplay();
}

// Async-signal-safe: the server's end of our socket is closed. A server on
// its way out closes its clients' sockets one after the other, so ours is
// given a moment to follow the driver's.
bool ServerGone()
{
    if (ourConnection < 0) {
        return false;
    }
    pollfd connection{ourConnection.load(), POLLRDHUP, 0};
    return poll(&connection, 1, 250) == 1 && (connection.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
}

void OnFault(int signal, siginfo_t*, void*)
{
    if (ServerGone()) {
        LeaveForLostDisplay();
    }
    // Not the display's doing: the default action, as if we were never here.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

}  // namespace

void EndSaverWhenDisplayGoes()
{
    XSetIOErrorHandler(DisplayBroken);
    struct sigaction fault{};
    fault.sa_sigaction = OnFault;
    fault.sa_flags = SA_SIGINFO;
    sigemptyset(&fault.sa_mask);
    sigaction(SIGSEGV, &fault, nullptr);
    sigaction(SIGBUS, &fault, nullptr);
}

void WatchDisplayConnection(int connectionFd)
{
    ourConnection = connectionFd;
}

// Xlib calls its IO error handler when a connection breaks; its default one
// prints its own message and calls exit(), whose clean-up then runs into the
// same dead connection again (and may print again). Ours prints one line and
// leaves with _exit().
//
// A connection breaks when the server dies, and also when the server closes
// it and runs on: xkill, or a window manager ending an unresponsive client.
// Which of the two happened is told by knocking at the server's door on a
// fresh connection, and the line says so.
//
// Mesa's GLX talks to the server through XCB while it sets itself up (when
// SDL picks the window's visual and makes the context). A reply that never
// comes because the server closed the connection is a null pointer there
// that it reads, and the process gets SIGSEGV before Xlib has noticed
// anything. No order of our calls avoids that: the server can die in the
// middle of the driver's own set-up. So a fault is taken for the
// connection's loss only when one of our connections to the server (the
// driver's among them) has been closed by it; any other fault stays a crash,
// and so does a fault signal sent by a process.
//
// XCB looks at the connection (poll) before it writes to it. A server that
// dies between the two, which on a busy machine is no narrow moment, makes
// the write raise SIGPIPE, whose default action ends the process without a
// word. It is ignored: the write fails instead, and XCB takes that for the
// connection's loss like any other.

#include "platform/hosts/sdl_x11/display_loss.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr char GoneMessage[] = "dominoes: the X display went away\n";
constexpr char ClosedMessage[] = "dominoes: the X server closed the saver's connection; the display is still there\n";

// How long a server that took the new connection may take to answer it. One
// that runs answers at once; one on its way out never does, and closes the
// connection as it exits.
constexpr int AnswerSeconds = 5;

// Descriptors looked at for connections to the server, at most: a fault
// handler cannot list them, and the ones libraries open come early.
constexpr rlim_t MostDescriptors = 4096;

// The server's address (our connection's peer), written before any thread
// starts and read by the fault handler on whichever thread faults.
sockaddr_storage serverAddress{};
std::atomic<socklen_t> serverAddressLength{0};
int descriptorsToLookAt = 1024;
std::atomic_flag leaving = ATOMIC_FLAG_INIT;

// Everything below is async-signal-safe: it runs in the fault handler.

[[noreturn]] void Leave(const char* message, std::size_t length)
{
    // One line even when two threads or two connections get here: the first
    // one speaks and ends the process, the others wait for that.
    if (leaving.test_and_set()) {
        for (;;) {
            pause();
        }
    }
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, length);
    _exit(1);
}

// Whether a server listens at the address and answers a new client. The
// client's half of the connection set-up (byte order, protocol 11.0, no
// authorisation) is enough: any answer, a refusal too, comes from a server
// that runs.
bool ServerAnswers(const sockaddr* address, socklen_t length)
{
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const timeval bound{AnswerSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    char answer = 0;
    const bool answered = connect(fd, address, length) == 0 &&
                          send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup) &&
                          recv(fd, &answer, 1, 0) == 1;
    close(fd);
    return answered;
}

// Ends the saver for a connection to the server at `address` that broke.
[[noreturn]] void LeaveForBrokenConnection(const sockaddr* address, socklen_t length)
{
    if (length > 0 && ServerAnswers(address, length)) {
        Leave(ClosedMessage, sizeof ClosedMessage - 1);
    }
    Leave(GoneMessage, sizeof GoneMessage - 1);
}

bool IsServer(const sockaddr_storage& address, socklen_t length, socklen_t serverLength)
{
    return length == serverLength && length <= sizeof address && std::memcmp(&address, &serverAddress, length) == 0;
}

// Whether the server has closed one of our connections to it: ours, SDL's,
// the driver's. Each is looked at as it is now, without waiting: the one a
// fault came from was closed before the fault.
bool ServerClosedAConnection()
{
    const socklen_t serverLength = serverAddressLength.load(std::memory_order_acquire);
    if (serverLength == 0) {
        return false;
    }
    for (int fd = 0; fd < descriptorsToLookAt; ++fd) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || !IsServer(peer, length, serverLength)) {
            continue;
        }
        pollfd connection{fd, POLLRDHUP, 0};
        if (poll(&connection, 1, 0) == 1 && (connection.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0) {
            return true;
        }
    }
    return false;
}

void OnFault(int signal, siginfo_t* info, void*)
{
    // Sent by a process (kill, tgkill, sigqueue: si_code SI_USER, SI_TKILL,
    // SI_QUEUE, all <= 0), not raised by a faulting instruction.
    const bool sent = info->si_code <= 0;
    if (!sent && ServerClosedAConnection()) {
        LeaveForBrokenConnection(reinterpret_cast<const sockaddr*>(&serverAddress),
                                 serverAddressLength.load(std::memory_order_acquire));
    }
    // Not the display's doing: the default action, as if we were never here.
    // A fault comes again as the instruction runs again; a sent signal is
    // sent again, and is taken as soon as this handler returns.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (sent) {
        raise(signal);
    }
}

int DisplayBroken(Display* display)
{
    // The broken connection's own peer: the server it was made to, even when
    // it broke while our own connection was being opened.
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        length > sizeof peer) {
        length = 0;
    }
    LeaveForBrokenConnection(reinterpret_cast<const sockaddr*>(&peer), length);
}

void SetFaultAction(const struct sigaction& action)
{
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

struct sigaction pipeActionBefore{};

}  // namespace

void EndSaverWhenDisplayGoes()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        descriptorsToLookAt = static_cast<int>(std::min(limit.rlim_cur, MostDescriptors));
    }
    XSetIOErrorHandler(DisplayBroken);
    struct sigaction fault{};
    fault.sa_sigaction = OnFault;
    fault.sa_flags = SA_SIGINFO;
    sigemptyset(&fault.sa_mask);
    SetFaultAction(fault);
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &pipeActionBefore);
}

void WatchDisplayConnection(int connectionFd)
{
    socklen_t length = sizeof serverAddress;
    if (getpeername(connectionFd, reinterpret_cast<sockaddr*>(&serverAddress), &length) == 0 &&
        length <= sizeof serverAddress) {
        serverAddressLength.store(length, std::memory_order_release);
    }
}

void StopWatchingDisplay()
{
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    SetFaultAction(fallback);
    sigaction(SIGPIPE, &pipeActionBefore, nullptr);
    serverAddressLength.store(0, std::memory_order_release);
}

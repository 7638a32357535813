#include "platform/headless/output_descriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/common/termination_signals.h"

const char* const InterruptedBySignal = "interrupted by a termination signal";

namespace {

// Readable while a termination signal is pending; reading it is left to the
// run. Made once, for every thread.
int TerminationFd()
{
    static const int fd = OpenTerminationFd();
    return fd;
}

// How long a FIFO with no reader is left before it is tried again: the
// kernel tells a writer of no reader arriving, so it is looked at now and then.
constexpr int ReaderPollMs = 10;

// Waits until `fd` takes more bytes (or, with fd -1, for `timeoutMs`); false
// when a termination signal is pending.
bool WaitForRoom(int fd, int timeoutMs)
{
    pollfd watched[2] = {{TerminationFd(), POLLIN, 0}, {fd, POLLOUT, 0}};
    for (;;) {
        const int ready = poll(watched, fd < 0 ? 1 : 2, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return (watched[0].revents & POLLIN) == 0;
    }
}

bool IsPipeOrDevice(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISCHR(mode);
}

// A description of our own of the pipe or device behind `fd`, not blocking;
// -1 when the system gives none (no /proc).
int OwnDescription(int fd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 10;
}

}  // namespace

void OutputDescriptor::Borrow(int descriptor)
{
    Close();
    fd = descriptor;
    struct stat info{};
    if (fstat(descriptor, &info) != 0) {
        return;  // the first write says why
    }
    socket = S_ISSOCK(info.st_mode);
    if (IsPipeOrDevice(info.st_mode)) {
        const int own = OwnDescription(descriptor);
        if (own >= 0) {
            fd = own;
            owned = true;
        }
    }
}

void OutputDescriptor::Own(int descriptor)
{
    Close();
    fd = descriptor;
    owned = true;
}

std::string OutputDescriptor::Open(const std::string& path)
{
    Close();
    for (;;) {
        // Not blocking: a FIFO with no reader refuses at once rather than
        // waiting in open, where no signal could be seen.
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            owned = true;
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != ENXIO) {
            return std::strerror(errno);
        }
        struct stat info{};
        if (stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
            return std::strerror(ENXIO);
        }
        if (!WaitForRoom(-1, ReaderPollMs)) {
            return InterruptedBySignal;
        }
    }
    struct stat info{};
    if (fstat(fd, &info) == 0 && !IsPipeOrDevice(info.st_mode)) {
        // Files are written blocking: they never wait on anyone.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return {};
}

std::string OutputDescriptor::Write(const void* bytes, std::size_t size)
{
    iovec piece{const_cast<void*>(bytes), size};
    return Write(&piece, 1);
}

std::string OutputDescriptor::Write(iovec* pieces, std::size_t count)
{
    while (count > 0 && pieces->iov_len == 0) {
        ++pieces;
        --count;
    }
    while (count > 0) {
        const int batch = static_cast<int>(std::min<std::size_t>(count, IOV_MAX));
        ssize_t written = 0;
        if (socket) {
            msghdr message{};
            message.msg_iov = pieces;
            message.msg_iovlen = static_cast<std::size_t>(batch);
            written = sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            written = ::writev(fd, pieces, batch);
        }
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return std::strerror(errno);
            }
            if (!WaitForRoom(fd, -1)) {
                return InterruptedBySignal;
            }
            continue;
        }
        // Steps past what was written, into the middle of a piece if need be.
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<std::uint8_t*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return {};
}

std::string OutputDescriptor::Close()
{
    std::string problem;
    if (owned && fd >= 0 && close(fd) != 0 && errno != EINTR) {
        problem = std::strerror(errno);
    }
    fd = -1;
    owned = false;
    socket = false;
    return problem;
}

std::optional<int> OwnDescriptorNamed(const std::string& path)
{
    const std::string ownFolder = "/proc/" + std::to_string(getpid()) + "/fd";
    std::string at = path;
    // /dev/stdout -> /proc/self/fd/1; /dev/fd -> /proc/self/fd: a few links
    // at most, each followed by hand, since the last one (the descriptor's
    // own) must not be.
    for (int links = 0; links < 8; ++links) {
        const std::size_t slash = at.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
        const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
        char resolved[PATH_MAX];
        if (realpath(folder.c_str(), resolved) == nullptr) {
            return std::nullopt;
        }
        if (resolved == ownFolder && AllDigits(name)) {
            const int fd = std::atoi(name.c_str());
            return fcntl(fd, F_GETFD) >= 0 ? std::optional<int>(fd) : std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return std::nullopt;
        }
        target[length] = '\0';
        at = target[0] == '/' ? std::string(target) : std::string(resolved) + "/" + target;
    }
    return std::nullopt;
}

/*
 * Finds out whether a compositor answers by making a trial connection and closing it at once. The
 * reason for a failure is the result itself, so an empty string means success, and the yes-or-no
 * form only tests for that.
 */
#include "platform/common/wayland_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

std::string WaylandUnreachable()
{
    const char* handed = std::getenv("WAYLAND_SOCKET");
    if (handed != nullptr && *handed != '\0') {
        return {};   // a connection handed down: using it up to test it would lose it
    }
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "WAYLAND_DISPLAY is not set";
    }
    const std::string named = "WAYLAND_DISPLAY='" + std::string(name) + "'";
    std::string path = name;
    // A relative name is joined to the runtime folder: "wayland-0" under "/run/user/1000" becomes
    // "/run/user/1000/wayland-0".
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') {
            return named + " names no socket: XDG_RUNTIME_DIR, the folder that holds it, is not set";
        }
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the array is refused too, since the copy below also writes the terminating
    // null.
    if (path.size() >= sizeof address.sun_path) {
        return named + " names a socket path too long to connect to";
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::string("cannot make a socket: ") + std::strerror(errno);
    }
    const bool reached = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Saved before close(), which may overwrite errno; it means something only when the connection
    // failed.
    const int error = errno;
    close(fd);
    return reached ? std::string() : "no compositor answers at " + named + " (" + path + ": " + std::strerror(error) + ")";
}

bool WaylandReachable()
{
    return WaylandUnreachable().empty();
}

std::string XDisplayUnreachable()
{
    // Tries no connection itself: the text depends on DISPLAY alone.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return "DISPLAY is not set";
    }
    return "no X server accepts this program at DISPLAY='" + std::string(name) + "'";
}

/*
 * Finds an absolute path from which the running program can be started again. The file behind
 * /proc/self/exe serves as the reference. argv[0], looked up on PATH when it has no slash, is made
 * absolute and kept only if it leads to that file; otherwise the link's own target is returned.
 */
#include "platform/program/program_path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

bool SameFile(const std::string& path, const struct stat& self)
{
    struct stat info{};
    // Device and inode together identify a file, and stat follows links, so a symbolic link to the
    // program matches too.
    return !path.empty() && path.front() == '/' && stat(path.c_str(), &info) == 0 && info.st_dev == self.st_dev &&
           info.st_ino == self.st_ino;
}

// Where a shell found `name`: the first folder of PATH holding an executable
// of that name.
std::string OnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr ? path : "";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        std::string folder(folders.substr(0, colon));
        folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
        // An empty PATH entry means the current folder: ":/bin" first gives "./name", which
        // Absolute then completes.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string Absolute(const std::string& path)
{
    if (path.empty() || path.front() == '/') {
        return path;
    }
    char folder[PATH_MAX];
    return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + path : std::string();
}

}  // namespace

std::string ProgramPathToStartAgain(const char* argv0)
{
    struct stat self{};
    if (stat("/proc/self/exe", &self) != 0) {
        return {};
    }
    if (argv0 != nullptr && *argv0 != '\0') {
        const std::string started = Absolute(std::strchr(argv0, '/') != nullptr ? argv0 : OnPath(argv0));
        if (SameFile(started, self)) {
            return started;
        }
    }
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminating null, so the string is built from the length.
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

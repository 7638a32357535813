#include "platform/headless/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

bool WrittenStraightInto(const struct stat& info)
{
    return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

// The file a symlink leads to, so that the picture goes where it went when
// it was written through the link; the path itself otherwise.
std::string RenameTarget(const std::string& path)
{
    struct stat link{};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return path;  // a dangling link: the new picture takes its place
    }
    return resolved;
}

// The longest file name the folder takes.
std::size_t LongestName(const std::string& folder)
{
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

std::string TemporaryPattern(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // Hidden, and never matching a %d pattern of the same folder.
    const std::string hidden = ".";
    const std::string unique = ".part-XXXXXX";
    // A name the folder takes may be too long with these around it: the
    // temporary name then keeps only the start of it, cut before a UTF-8
    // character rather than inside one.
    const std::size_t room = LongestName(folder) - std::min(LongestName(folder), hidden.size() + unique.size());
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return folder + hidden + name + unique;
}

// The access list a file may carry beyond its mode bits.
constexpr const char* AccessList = "system.posix_acl_access";

// Gives the new file the old one's owner, group, mode and access list, so
// that the rename replaces the picture and nothing else. False where the
// process may not (another user's file): the file is then written in place.
bool TakeOver(int fd, const struct stat& old, const std::string& oldPath)
{
    struct stat made{};
    if (fstat(fd, &made) != 0) {
        return false;
    }
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(fd, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (fchmod(fd, old.st_mode & 07777) != 0) {
        return false;
    }
    char list[4096];
    const ssize_t bytes = getxattr(oldPath.c_str(), AccessList, list, sizeof list);
    if (bytes > 0) {
        return fsetxattr(fd, AccessList, list, static_cast<std::size_t>(bytes), 0) == 0;
    }
    // None, or none that this file system keeps: the mode bits say it all.
    return bytes < 0 && (errno == ENODATA || errno == ENOTSUP);
}

bool FolderRefuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

std::string WritableFolderProblem(const std::string& folder)
{
    const std::string at = folder.empty() ? "." : folder;
    if (faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return std::strerror(errno);
    }
    return {};
}

bool WritableInPlace(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

unsigned NewFileMode()
{
    static const unsigned mode = [] {
        const mode_t mask = umask(022);
        umask(mask);
        return 0666u & ~static_cast<unsigned>(mask);
    }();
    return mode;
}

std::string OutputFile::Open(const std::string& path)
{
    Discard();
    finalPath = path;
    if (const std::optional<int> own = OwnDescriptorNamed(path)) {
        descriptor.Borrow(*own);
        open = true;
        return {};
    }
    struct stat info{};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return "it is a folder";
        }
        if (WrittenStraightInto(info)) {
            const std::string failed = descriptor.Open(path);
            open = failed.empty();
            return failed;
        }
    }
    finalPath = RenameTarget(path);
    struct stat old{};
    const bool replacing = stat(finalPath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string pattern = TemporaryPattern(finalPath);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return replacing && FolderRefuses(error) ? OpenInPlace() : std::strerror(error);
    }
    newPath = name.data();
    descriptor.Own(fd);
    open = true;
    if (replacing && !TakeOver(fd, old, finalPath)) {
        Discard();
        return OpenInPlace();
    }
    if (!replacing && fchmod(fd, static_cast<mode_t>(NewFileMode())) != 0) {
        const int error = errno;
        Discard();
        return std::strerror(error);
    }
    return {};
}

// As a shell's `>` writes an existing file: the same file, emptied first.
std::string OutputFile::OpenInPlace()
{
    const int fd = ::open(finalPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::strerror(errno);
    }
    descriptor.Own(fd);
    open = true;
    return {};
}

bool OutputFile::Write(const void* bytes, std::size_t size)
{
    if (problem.empty()) {
        problem = open ? descriptor.Write(bytes, size) : "nothing to write";
    }
    return problem.empty();
}

std::string OutputFile::Commit()
{
    if (!open) {
        return "nothing to write";
    }
    std::string failed = problem;
    const std::string closing = descriptor.Close();
    open = false;
    if (failed.empty()) {
        failed = closing;
    }
    if (failed.empty() && !newPath.empty() && std::rename(newPath.c_str(), finalPath.c_str()) != 0) {
        failed = std::strerror(errno);
    }
    if (!failed.empty()) {
        Discard();
        return failed;
    }
    newPath.clear();
    return {};
}

void OutputFile::Discard()
{
    descriptor.Close();
    open = false;
    problem.clear();
    if (!newPath.empty()) {
        unlink(newPath.c_str());
        newPath.clear();
    }
}

std::string WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    OutputFile file;
    const std::string problem = file.Open(path);
    if (!problem.empty()) {
        return problem;
    }
    file.Write(bytes.data(), bytes.size());
    return file.Commit();
}

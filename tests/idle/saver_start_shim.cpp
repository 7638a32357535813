// Preloaded into the idle watcher (and so into the savers it starts) by the
// idle tests, for moments no test can hit from outside on purpose:
// - DOMINOES_TEST_BEFORE_EXEC=FILE: the watcher's child, between fork and
//   exec, writes its pid to FILE and waits 3 s before it runs the saver; a
//   signal that comes meanwhile is one that comes between fork and exec;
// - DOMINOES_TEST_DEAF_SAVER=1: the saver (the watcher's child, run as
//   "dominoes /s") never learns of SIGTERM, SIGINT or SIGHUP (its signal
//   descriptor watches none), as a saver stuck in a call that does not
//   return; the watcher itself hears them as ever.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Execve = int (*)(const char*, char* const[], char* const[]);
using Signalfd = int (*)(int, const sigset_t*, int);

// Looked up at load: dlsym is no call for a child between fork and exec.
Execve realExecve = nullptr;
Signalfd realSignalfd = nullptr;
const char* beforeExec = nullptr;
bool deafSaver = false;

// glibc hands a constructor the program's arguments.
__attribute__((constructor)) void Load(int argc, char** argv, char**)
{
    realExecve = reinterpret_cast<Execve>(dlsym(RTLD_NEXT, "execve"));
    realSignalfd = reinterpret_cast<Signalfd>(dlsym(RTLD_NEXT, "signalfd"));
    beforeExec = std::getenv("DOMINOES_TEST_BEFORE_EXEC");
    const char* deaf = std::getenv("DOMINOES_TEST_DEAF_SAVER");
    deafSaver = deaf != nullptr && *deaf == '1' && argc >= 2 && std::strcmp(argv[1], "/s") == 0;
}

// Only async-signal-safe calls from here on.
void WritePid(const char* path)
{
    char digits[16];
    char* end = digits + sizeof digits;
    char* at = end;
    for (long pid = getpid(); pid > 0; pid /= 10) {
        *--at = static_cast<char>('0' + pid % 10);
    }
    const int file = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file >= 0) {
        (void)!write(file, at, static_cast<size_t>(end - at));
        close(file);
    }
}

}  // namespace

extern "C" int execve(const char* path, char* const argv[], char* const envp[])
{
    if (beforeExec != nullptr) {
        WritePid(beforeExec);
        timespec left{3, 0};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
    return realExecve(path, argv, envp);
}

extern "C" int signalfd(int fd, const sigset_t* mask, int flags)
{
    if (!deafSaver) {
        return realSignalfd(fd, mask, flags);
    }
    sigset_t none;
    sigemptyset(&none);
    return realSignalfd(fd, &none, flags);
}

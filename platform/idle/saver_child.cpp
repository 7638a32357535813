#include "platform/idle/saver_child.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

pid_t StartSaverChild(const char* program)
{
    // Everything the child needs is ready before the fork: after it, only
    // async-signal-safe calls (the watcher's libraries run threads).
    static char name[] = "dominoes";
    static char fullScreen[] = "/s";
    char* const argv[] = {name, fullScreen, nullptr};
    const pid_t parent = getpid();
    sigset_t all;
    sigset_t before;
    sigfillset(&all);

    // Until the child has dropped the watcher's handlers, a signal would run
    // one of them in the child (GLib's, which only wakes the watcher's loop),
    // and the child would start the saver regardless: blocked, it waits.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = fork();
    if (child != 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return child;
    }
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &fallback, nullptr);   // refused for SIGKILL, SIGSTOP and libc's own
    }
    // The saver ends (cleanly, on SIGTERM) with the thread that started it,
    // the watcher's only main thread. If the watcher died before this line,
    // the signal is never sent: then the child is already an orphan.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) {
        _exit(0);
    }
    // A signal that came meanwhile ends the child here, before the saver runs.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv, environ);
    _exit(127);
}

int EndSaverChild(pid_t child, double graceSeconds)
{
    kill(child, SIGTERM);
    const timespec step{0, 10'000'000};
    int status = 0;
    for (double waited = 0; waited < graceSeconds; waited += 0.01) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || done < 0) {
            return done < 0 ? 0 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        nanosleep(&step, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

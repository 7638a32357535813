#include "platform/idle/idle_watcher.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/idle/idle_duration.h"
#include "platform/idle/idle_source.h"
#include "platform/idle/saver_child.h"
#include "platform/common/failure.h"
#include "platform/common/printable.h"
#include "platform/common/termination_signals.h"

namespace {

// The saver ends within a fraction of a second of SIGTERM; this only bounds a
// saver that is stuck.
constexpr double SaverGraceSeconds = 5.0;

struct Watcher {
    GMainLoop* loop = nullptr;
    const char* program = nullptr;   // what each saver is started from
    Failure failure;                 // the watcher's, when its loop ends
    pid_t saver = -1;
    guint saverWatch = 0;
    bool endingSaver = false;    // ended by the watcher: its status is no failure
    bool shieldUp = false;       // GNOME's lock screen covers the screens
    bool saverFailed = false;    // held back until the user was active again
    guint killTimer = 0;         // kills a saver that does not end when asked to
};

Watcher watcher;

// A program removed (its package purged, say) gives no saver again: the
// watcher ends rather than fail at every idle period until logout. An
// upgrade replaces the file at once, so the path is never empty meanwhile.
bool ProgramGone()
{
    if (access(watcher.program, X_OK) == 0) {
        return false;
    }
    const int error = errno;
    watcher.failure =
        Cannot("the program " + Printable(watcher.program) + " is gone (" + std::strerror(error) + "); no saver can start: ending");
    g_main_loop_quit(watcher.loop);
    return true;
}

void SaverEnded(GPid pid, gint waitStatus, gpointer)
{
    g_spawn_close_pid(pid);
    watcher.saver = -1;
    watcher.saverWatch = 0;
    if (watcher.killTimer != 0) {
        g_source_remove(watcher.killTimer);
        watcher.killTimer = 0;
    }
    const int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    if (status != 0 && !watcher.endingSaver && !ProgramGone()) {
        // A saver that cannot run (no graphics, say) would fail again at
        // once: the next one waits for input and a new idle period.
        watcher.saverFailed = true;
        Complain("the saver ended with status " + std::to_string(status) +
                 "; it is started again after the next input and idle time");
    }
    watcher.endingSaver = false;
}

void StartSaver()
{
    if (watcher.saver > 0 || watcher.saverFailed || watcher.shieldUp || ProgramGone()) {
        return;
    }
    const pid_t child = StartSaverChild(watcher.program);
    if (child < 0) {
        Complain("cannot start the saver: no new process");
        watcher.saverFailed = true;
        return;
    }
    watcher.saver = child;
    watcher.saverWatch = g_child_watch_add(child, SaverEnded, nullptr);
}

gboolean KillSaver(gpointer)
{
    watcher.killTimer = 0;
    if (watcher.saver > 0) {
        Complain("the saver did not end within " + std::to_string(static_cast<int>(SaverGraceSeconds)) +
                 " s of SIGTERM; killing it");
        kill(watcher.saver, SIGKILL);
    }
    return G_SOURCE_REMOVE;
}

// Asks a running saver to end, and kills one that is stuck; its end is seen
// by SaverEnded.
void AskSaverToEnd()
{
    if (watcher.saver > 0 && !watcher.endingSaver) {
        watcher.endingSaver = true;
        kill(watcher.saver, SIGTERM);
        watcher.killTimer = g_timeout_add(static_cast<guint>(SaverGraceSeconds * 1000), KillSaver, nullptr);
    }
}

gboolean Stop(gint, GIOCondition, gpointer data)
{
    static_cast<TerminationSignals*>(data)->Take();
    g_main_loop_quit(watcher.loop);
    return G_SOURCE_CONTINUE;
}

IdleEvents Events()
{
    IdleEvents events;
    events.idle = StartSaver;
    events.active = [] { watcher.saverFailed = false; };
    events.shield = [](bool up) {
        watcher.shieldUp = up;
        if (up) {
            AskSaverToEnd();   // behind the lock screen it would only burn the processor
        }
    };
    // While GNOME Shell restarts the watcher sees no input. On Wayland the
    // saver has lost its compositor and ends anyway: asked to, its end is no
    // failure. Back, the monitor's idle time starts afresh, and so does the
    // saver's chance.
    events.away = [](bool away) {
        if (away) {
            AskSaverToEnd();
        } else {
            watcher.saverFailed = false;
        }
    };
    // The saver may say so too: it is a client of the same display.
    events.lost = [](const std::string& why) {
        Tell("the session went away (" + why + "); ending");
        g_main_loop_quit(watcher.loop);
    };
    return events;
}

std::unique_ptr<IdleSource> OpenSource(unsigned seconds, const IdleEvents& events, std::string& lookedFor)
{
    using Opener = std::unique_ptr<IdleSource> (*)(unsigned, const IdleEvents&, std::string&);
    for (const Opener open : {OpenMutterIdle, OpenWaylandIdle, OpenX11Idle}) {
        std::string note;
        std::unique_ptr<IdleSource> source = open(seconds, events, note);
        if (source) {
            return source;
        }
        lookedFor += (lookedFor.empty() ? "" : ", ") + note;
    }
    return nullptr;
}

}  // namespace

Failure RunIdleWatcher(unsigned seconds, const char* program)
{
    watcher.program = program;
    // Before GDBus starts its threads, so that none of them takes a signal.
    TerminationSignals signals;
    watcher.loop = g_main_loop_new(nullptr, FALSE);
    const guint signalWatch = g_unix_fd_add(signals.fd(), G_IO_IN, Stop, &signals);
    std::string lookedFor;
    std::unique_ptr<IdleSource> source = OpenSource(seconds, Events(), lookedFor);
    if (!source) {
        g_source_remove(signalWatch);
        g_main_loop_unref(watcher.loop);
        return Cannot("no idle time to watch: " + lookedFor);
    }
    Tell("starting the saver after " + DescribeIdleDuration(seconds) + " without input (idle time from " +
         source->Name() + ")");
    g_main_loop_run(watcher.loop);

    if (watcher.killTimer != 0) {
        g_source_remove(watcher.killTimer);
    }
    if (watcher.saver > 0) {
        g_source_remove(watcher.saverWatch);
        EndSaverChild(watcher.saver, SaverGraceSeconds);
        watcher.saver = -1;
    }
    source.reset();
    g_source_remove(signalWatch);
    g_main_loop_unref(watcher.loop);
    return watcher.failure;
}

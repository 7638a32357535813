/*
 * Starts programs through posix_spawnp and follows them by process id until they are reaped. The
 * `pid` field of `ChildProcess` carries the state: it is positive while there is something to
 * signal or wait for, and -1 after a failed start or a reap, which the waiting and ending
 * functions test first. Standard error goes to a temporary file that lasts until Stop, so a caller
 * reads it before that. Process trees and processor times are read from /proc.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

// The steady clock has an arbitrary origin, so only the difference of two values means anything;
// in return, setting the system time does not disturb a deadline.
double NowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double SecondsSince(double start)
{
    return NowSeconds() - start;
}

void Pause(std::chrono::duration<double> time)
{
    std::this_thread::sleep_for(time);
}

std::string MakeTempFolder()
{
    // mkdtemp writes the final name over the X's in this string, which is why the pattern itself
    // is returned.
    std::string pattern = (std::filesystem::temp_directory_path() / "dominoes-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

void RemoveTree(const std::string& path)
{
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that is already gone does not
    // interrupt a cleanup.
    std::filesystem::remove_all(path, ignored);
}

// Reads to the end of the stream instead of asking for a size, which works for /proc files too, as
// those report a size of 0. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

ChildProcess Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& stdoutPath)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    for (const std::string& change : env) {
        const std::string name = change.substr(0, change.find('='));
        // The "=" is part of the comparison, so "DISPLAY" drops "DISPLAY=:0" but leaves a longer
        // name such as "DISPLAYS=1". The old entry goes in both cases, so a variable that is set
        // does not appear twice.
        std::erase_if(environment, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) {
            environment.push_back(change);
        }
    }
    // These arrays only point into the strings of `args` and `environment`; neither may change
    // between here and the spawn.
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    ChildProcess child;
    child.stderrPath = (std::filesystem::temp_directory_path() / "dominoes-host-stderr-XXXXXX").string();
    const int errFd = mkstemp(child.stderrPath.data());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // After a failed start the stderr file still exists, so the caller has to call Stop for such a
    // child as well.
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        child.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(errFd);
    return child;
}

std::optional<int> WaitForExit(ChildProcess& child, double seconds)
{
    // A child that never started and one that was reaped earlier both give 127, so the real status
    // is returned once only and the caller must keep it.
    if (child.pid <= 0) {
        return 127;
    }
    const double start = NowSeconds();
    for (;;) {
        int status = 0;
        // The poll comes before the deadline test, so even a wait of 0.0 seconds notices a child
        // that has already ended. A child killed by SIGKILL (9) gives 128 + 9 = 137.
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (SecondsSince(start) > seconds) {
            return std::nullopt;
        }
        Pause(std::chrono::milliseconds(5));
    }
}

void Signal(const ChildProcess& child, int signal)
{
    if (child.pid > 0) {
        kill(child.pid, signal);
    }
}

void Stop(ChildProcess& child)
{
    // Calling this again does nothing, because the pid is then -1 and the path empty.
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
        child.pid = -1;
    }
    if (!child.stderrPath.empty()) {
        unlink(child.stderrPath.c_str());
        child.stderrPath.clear();
    }
}

std::vector<pid_t> Descendants(pid_t pid)
{
    // Parent of every process; the command name in /proc/PID/stat is in
    // parentheses and may hold spaces, so the fields are read after the last ')'.
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end between the listing and this read; the text is then empty, has no ')'
        // and is skipped.
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2) {
            children.emplace(parent, std::stoi(name));
        }
    }
    // Walks the tree with a stack, noting a parent before its children, so the reversed list has
    // children first. If 10 started 11 and 12, and 11 started 13, `found` is 11, 12, 13 and the
    // result 13, 12, 11. The starting pid is not in it.
    std::vector<pid_t> found;
    std::vector<pid_t> pending = {pid};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return {found.rbegin(), found.rend()};
}

void StopTree(ChildProcess& child, double graceSeconds)
{
    if (child.pid <= 0) {
        Stop(child);
        return;
    }
    // The list has to be taken before the first signal, while the parent links still lead from the
    // child to its descendants.
    std::vector<pid_t> tree = Descendants(child.pid);
    for (const pid_t pid : tree) {
        kill(pid, SIGTERM);
    }
    kill(child.pid, SIGTERM);
    WaitForExit(child, graceSeconds);
    // Processes that outlived the child were re-parented and are no longer
    // found from it; the ones noted before are ended by their ids.
    for (const pid_t pid : tree) {
        // Signal 0 delivers nothing and only tells whether the pid exists.
        if (kill(pid, 0) == 0) {
            kill(pid, SIGKILL);
        }
    }
    Stop(child);
}

void PrintSeconds(const std::string& what, double seconds)
{
    std::printf("%s: %.3f s\n", what.c_str(), seconds);
    std::fflush(stdout);
}

CommandResult Execute(const std::vector<std::string>& args, const std::vector<std::string>& env, double seconds)
{
    // The process id keeps test programs that run side by side apart. Later calls in one process
    // reuse the name, and Spawn truncates the file each time.
    const std::string outPath =
        (std::filesystem::temp_directory_path() / ("dominoes-out-" + std::to_string(getpid()))).string();
    ChildProcess child = Spawn(args, env, outPath);
    CommandResult result;
    result.status = WaitForExit(child, seconds);
    // Both files are read before Stop, which deletes the one for standard error. After a timeout
    // they hold what the command had written so far.
    result.out = ReadFile(outPath);
    result.err = ReadFile(child.stderrPath);
    Stop(child);
    unlink(outPath.c_str());
    return result;
}

bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        // For "/usr/bin:/bin" (13 characters) the first folder ends at 8 and the second at 13, as
        // no colon is left; `start` becomes 14 and the loop ends.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

double ProcessorSeconds(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return 0.0;
    }
    unsigned long user = 0;
    unsigned long system = 0;
    // After the name: state, then fields 4 to 13, then utime and stime.
    if (std::sscanf(stat.c_str() + end + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) !=
        2) {
        return 0.0;
    }
    // The kernel counts in clock ticks: 250 user and 50 system ticks at 100 per second give 3.0
    // seconds.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

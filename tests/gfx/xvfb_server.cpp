/*
 * Runs an Xvfb process for as long as the object lives. The constructor forks, the child becomes
 * Xvfb, and the parent reads the display number from a pipe; if a step fails, the display stays
 * empty and Running() is false. The destructor ends the process and reaps it.
 */
#include "tests/gfx/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

XvfbServer::XvfbServer()
{
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    pid = fork();
    if (pid == 0) {
        // Xvfb picks a free display and writes its number to the pipe.
        close(ready[0]);
        // Its notes on displays already taken are of no interest.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDERR_FILENO);
        }
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0",
               "640x480x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy of the write end open, an Xvfb that fails to start would not give end
    // of file, and the loop below would wait its full ten seconds.
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return;
    }
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    while (poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
        display = ":" + number;
    }
}

XvfbServer::~XvfbServer()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

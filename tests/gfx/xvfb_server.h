#pragma once

// An X server of the test's own (Xvfb on a free display), for the on-screen
// swap chain. Started on construction, stopped on destruction.

#include <string>
#include <sys/types.h>

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return pid > 0 && !display.empty(); }
    const std::string& Display() const { return display; }

private:
    pid_t pid = -1;
    std::string display;  // ":N"
};

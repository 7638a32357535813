#pragma once

// A descriptor that pictures and the video stream are written into, such that
// waiting on a reader never outlasts a termination signal (SIGTERM, SIGINT,
// SIGHUP): a pipe with no reader yet, or one whose reader does not read,
// gives way as soon as one is pending, leaving the signal for the run to take.
// The signals must be blocked in every thread, as the headless run does.

#include <sys/uio.h>

#include <cstddef>
#include <optional>
#include <string>

// What a write that gave way to a termination signal says.
extern const char* const InterruptedBySignal;

class OutputDescriptor {
public:
    OutputDescriptor() = default;
    OutputDescriptor(const OutputDescriptor&) = delete;
    OutputDescriptor& operator=(const OutputDescriptor&) = delete;
    ~OutputDescriptor() { Close(); }

    // Writes into an open descriptor of the process (standard output), which
    // stays open. A pipe, FIFO or device is written through a description of
    // its own, so that no other user of it sees a change of mode; a regular
    // file through `fd` itself, at its offset (or appending, as it was opened).
    void Borrow(int fd);
    // Writes into a descriptor it then owns and closes.
    void Own(int fd);
    // Opens an existing device, FIFO or file at the path for writing,
    // waiting for a FIFO's reader. Returns an empty string, or what went wrong.
    std::string Open(const std::string& path);
    // Writes all of it. Returns an empty string, or what went wrong.
    std::string Write(const void* bytes, std::size_t size);
    // Writes the pieces one after the other, in as few calls as it can
    // (the pieces are used up on the way).
    std::string Write(iovec* pieces, std::size_t count);
    // Closes what it opened; returns an empty string, or what went wrong.
    std::string Close();
    int Descriptor() const { return fd; }

private:
    int fd = -1;
    bool owned = false;
    bool socket = false;
};

// The descriptor a path names when it is one of the process's own open ones:
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N and the like.
std::optional<int> OwnDescriptorNamed(const std::string& path);

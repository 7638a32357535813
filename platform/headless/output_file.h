#pragma once

// Where one picture goes. A path naming one of the process's own open
// descriptors (/dev/stdout, /dev/fd/N) is written through that descriptor,
// as the shell set it up (appending, for `>> file`). An existing device, pipe
// or socket at the path is written straight into and never removed.
// Anything else gets a new file in the same folder, renamed over the path
// once complete: whatever stood there (the previous picture, the file a
// symlink leads to) stays whole until the new picture replaces it, and a
// failed or abandoned write removes only the new file. A file it replaces
// hands on its owner, group, mode and access list to the new one; where the
// process cannot give them (another user's file it may write) or cannot make
// a file in the folder (read-only, or sticky), the file is written in place,
// emptied first, as a shell's `>` does. Waiting on a pipe's reader gives way
// to a termination signal (see output_descriptor.h).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/output_descriptor.h"

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // Returns an empty string, or what went wrong.
    std::string Open(const std::string& path);
    // Returns false once a write has failed; Problem() says why.
    bool Write(const void* bytes, std::size_t size);
    const std::string& Problem() const { return problem; }
    // Closes; a new file is renamed into place. Returns an empty string, or
    // what went wrong (the new file is then removed).
    std::string Commit();
    // Closes and removes the new file, if any.
    void Discard();

private:
    std::string OpenInPlace();

    OutputDescriptor descriptor;
    bool open = false;
    std::string problem;
    std::string finalPath;
    std::string newPath;   // empty when writing straight into the path
};

// Writes `bytes` to the path as OutputFile does. Returns an empty string, or
// what went wrong.
std::string WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Empty if the process may make files in the folder ("" is the current
// one), else why not ("Permission denied").
std::string WritableFolderProblem(const std::string& folder);
// Whether the path is a regular file the process may write in place.
bool WritableInPlace(const std::string& path);

// The mode a new file gets: 0666 less the process's umask, as fopen would
// create it. Reads the umask once; call it before other threads start.
unsigned NewFileMode();

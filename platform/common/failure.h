#pragma once

// How a set-up step, a host or a mode says it could not go on: the exit
// status and the one line saying why, handed up to the entry point that
// prints it (Report). Lines that tell what the program does, not what went
// wrong, go through Tell.

#include <string>
#include <string_view>

struct Failure {
    int status = 0;     // the exit status; 0: nothing failed
    std::string line;   // said once, on standard error

    explicit operator bool() const { return status != 0; }
};

// Status 1: the program cannot do it.
Failure Cannot(std::string line);
// Status 2: the input is bad.
Failure BadInput(std::string problem);

// Prints the failure's line, if any (see Complain), and returns its status.
// The line of bad input points at where the options are explained.
int Report(const Failure& failure);

// A line about what the program is doing ("starting the saver after ...");
// printed like a complaint, but no failure.
void Tell(std::string_view line);

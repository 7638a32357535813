#pragma once

// The command line: what it asks the program to do. Parsed without touching
// the display or the file system; what needs them (window ids, the output
// folder) is checked by the caller.

#include <string>
#include <string_view>
#include <vector>

#include "platform/common/failure.h"
#include "platform/headless/output_pattern.h"
#include "platform/saver/saver_options.h"

struct ParseResult {
    SaverOptions options;
    OutputPattern output;         // --output: Headless only
    unsigned idleSeconds = 0;     // --idle: Idle only
    Failure failure;              // bad input: one line naming the problem
};

ParseResult ParseCommandLine(const std::vector<std::string_view>& args);

// "WxH", each side 1 to MaxWindowSide.
bool ParseSize(std::string_view text, int& width, int& height);

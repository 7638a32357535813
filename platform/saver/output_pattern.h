#pragma once

// The --output path. It may hold one integer field (%d, %5d, %05d) in its file
// name, filled with the frame number; any other '%' is refused, so the path
// never reaches a printf-style formatter.

#include <string>
#include <string_view>

struct OutputPattern {
    std::string prefix;       // the whole path when there is no field
    std::string suffix;
    bool hasField = false;
    bool zeroPad = false;
    int fieldWidth = 0;
};

inline constexpr int MaxFieldWidth = 20;

// Returns an empty string on success, else the problem in a few words.
std::string ParseOutputPattern(std::string_view path, OutputPattern& pattern);

// The file name of the given frame (the path itself when there is no field).
std::string OutputFileName(const OutputPattern& pattern, unsigned long long frame);

// The folder the files go to: the part before the last '/', "." if none.
std::string OutputFolder(const OutputPattern& pattern);

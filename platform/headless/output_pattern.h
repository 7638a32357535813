#pragma once

// The --output path. It may hold one integer field in its file name, filled
// with the frame number: %d, %Nd (padded with spaces) or %0Nd (with zeros),
// N from 1 to 20; any other '%' is refused, so the path never reaches a
// printf-style formatter. "-" is standard output.

#include <string>
#include <string_view>

struct OutputPattern {
    std::string prefix;       // the whole path when there is no field
    std::string suffix;
    bool hasField = false;
    bool standardOutput = false;   // "-": every frame as a video stream on standard output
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

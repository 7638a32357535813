#pragma once

// A PNG read as 8-bit RGB, for tests that look at the program's pictures.

#include <cstdint>
#include <string>
#include <vector>

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;   // row by row, top row first
};

// Empty (no pixels) when the file cannot be read as a PNG.
RgbPicture ReadRgbPng(const std::string& path);

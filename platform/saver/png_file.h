#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cstddef>

// Writes RGBA8 pictures as 8-bit RGB PNG files: the screen shows no alpha.
// Keeps its row table between pictures.
class PngWriter {
public:
    // Returns an empty string, or what went wrong. The file is written as
    // OutputFile does: whatever stood at the path stays whole on failure.
    // `topRow` is the picture's top row, `stride` the bytes from one row to
    // the one below it (negative for a picture kept bottom row first).
    std::string Write(const std::string& path, const std::uint8_t* topRow, std::ptrdiff_t stride, int width,
                      int height);

private:
    std::vector<std::uint8_t*> rows;
};

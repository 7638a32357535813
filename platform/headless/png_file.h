#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cstddef>

struct png_struct_def;
using png_struct = png_struct_def;

// Writes RGBA8 pictures as 8-bit RGB PNG files: the screen shows no alpha.
// Keeps its row table between pictures; one writer per thread.
class PngWriter {
public:
    // Returns an empty string, or what went wrong. The file is written as
    // OutputFile does: whatever stood at the path stays whole on failure.
    // `topRow` is the picture's top row, `stride` the bytes from one row to
    // the one below it (negative for a picture kept bottom row first).
    std::string Write(const std::string& path, const std::uint8_t* topRow, std::ptrdiff_t stride, int width,
                      int height);

    // The same picture as PNG bytes in memory, for a file written later.
    std::string Encode(const std::uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
                       std::vector<std::uint8_t>& bytes);

private:
    static std::string CheckPicture(const std::uint8_t* topRow, int width, int height);
    std::string Compress(void* destination, void (*write)(png_struct*, std::uint8_t*, std::size_t),
                         const std::uint8_t* topRow, std::ptrdiff_t stride, int width, int height);

    std::vector<std::uint8_t*> rows;
};

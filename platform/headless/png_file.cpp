#include "platform/headless/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/headless/output_file.h"

namespace {

struct PngError {
    char message[256] = "";
};

void OnPngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// A failed write says why ("No space left on device").
void WriteToFile(png_structp png, png_bytep data, std::size_t length)
{
    auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
    if (!file->Write(data, length)) {
        png_error(png, file->Problem().c_str());
    }
}

// Appends to a byte buffer, which keeps its capacity from one picture to the
// next. A C callback: a failed allocation must not unwind through libpng,
// and libpng's error jump must not leave a catch block (the exception would
// stay caught for ever), so it is taken once the block is done.
void AppendToBytes(png_structp png, png_bytep data, std::size_t length)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) {
        png_error(png, "out of memory");
    }
}

void FlushNothing(png_structp) {}   // the file is flushed once, when complete

// Kept apart from the set-up so that no C++ object lives across setjmp.
bool WriteRows(png_structp png, png_infop info, void* destination, png_rw_ptr write, png_bytep* rows, int width,
               int height)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, destination, write, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Frames for videos are written by the thousand: favour speed over size.
    // One filter for every row rather than the best of five: half the time,
    // a few percent larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);   // drop the alpha byte of each pixel
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string PngWriter::Write(const std::string& path, const std::uint8_t* topRow, std::ptrdiff_t stride, int width,
                             int height)
{
    OutputFile file;
    std::string problem = CheckPicture(topRow, width, height);
    if (problem.empty()) {
        problem = file.Open(path);
    }
    if (problem.empty()) {
        problem = Compress(&file, WriteToFile, topRow, stride, width, height);
    }
    return problem.empty() ? file.Commit() : problem;
}

std::string PngWriter::Encode(const std::uint8_t* topRow, std::ptrdiff_t stride, int width, int height,
                              std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const std::string problem = CheckPicture(topRow, width, height);
    return problem.empty() ? Compress(&bytes, AppendToBytes, topRow, stride, width, height) : problem;
}

std::string PngWriter::CheckPicture(const std::uint8_t* topRow, int width, int height)
{
    return width <= 0 || height <= 0 || topRow == nullptr ? "no picture to write" : "";
}

std::string PngWriter::Compress(void* destination, void (*write)(png_struct*, std::uint8_t*, std::size_t),
                                const std::uint8_t* topRow, std::ptrdiff_t stride, int width, int height)
{
    rows.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] = const_cast<std::uint8_t*>(topRow + stride * y);
    }
    PngError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && WriteRows(png, info, destination, write, rows.data(), width, height);
    png_destroy_write_struct(&png, &info);
    if (!written) {
        return error.message[0] != '\0' ? error.message : "out of memory";
    }
    return {};
}

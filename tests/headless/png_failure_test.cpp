// A PNG whose bytes cannot be stored in memory: the encoder says so and
// leaves no trace of the failure behind. A program of its own, since it
// replaces the global allocation functions to make the failure happen.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

#include "platform/headless/png_file.h"

namespace {

// Allocations of at least this many bytes fail while it is non-zero.
std::atomic<std::size_t> failFrom{0};

}  // namespace

void* operator new(std::size_t size)
{
    const std::size_t limit = failFrom.load();
    if (limit != 0 && size >= limit) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The compiler cannot see that these pair with the operator new above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

TEST(PngFailure, OutOfMemoryIsReportedAndNoExceptionStaysCaught)
{
    // Noise compresses badly: the PNG outgrows the buffer's first allocations.
    const int width = 256;
    const int height = 256;
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    unsigned seed = 1;
    for (std::uint8_t& sample : rgba) {
        seed = seed * 1103515245u + 12345u;
        sample = static_cast<std::uint8_t>(seed >> 16);
    }
    PngWriter png;
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(png.Encode(rgba.data(), width * 4, width, height, bytes), "");
    const std::size_t whole = bytes.size();

    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::uint8_t> small;
        failFrom = whole / 4;
        const std::string problem = png.Encode(rgba.data(), width * 4, width, height, small);
        failFrom = 0;
        EXPECT_EQ(problem, "out of memory");
        // Jumping out of a catch block would leave its exception caught for
        // ever (and undefined behaviour besides).
        EXPECT_EQ(std::current_exception(), nullptr) << "attempt " << attempt;
        EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    // The writer still works afterwards.
    EXPECT_EQ(png.Encode(rgba.data(), width * 4, width, height, bytes), "");
    EXPECT_EQ(bytes.size(), whole);
}

}  // namespace

#include "platform/headless/y4m_stream.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr char FrameMarker[] = "FRAME\n";
constexpr std::size_t FrameMarkerBytes = sizeof FrameMarker - 1;

// BT.601 in 8-bit integer form with rounding; the offsets keep every sum
// positive before the shift.
std::uint8_t Luma(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
std::uint8_t Cb(int r, int g, int b)
{
    return static_cast<std::uint8_t>((-38 * r - 74 * g + 112 * b + 128 + (128 << 8)) >> 8);
}
std::uint8_t Cr(int r, int g, int b)
{
    return static_cast<std::uint8_t>((112 * r - 94 * g - 18 * b + 128 + (128 << 8)) >> 8);
}

}  // namespace

std::string Y4mHeader(int width, int height)
{
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
           " F100:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
}

std::size_t Y4mFrameBytes(int width, int height)
{
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

void ConvertToY4m(const Picture& picture, std::uint8_t* planes)
{
    const int width = picture.width;
    const int height = picture.height;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::uint8_t* luma = planes;
    std::uint8_t* cb = luma + static_cast<std::size_t>(width) * height;
    std::uint8_t* cr = cb + static_cast<std::size_t>(chromaWidth) * chromaHeight;
    const std::uint8_t* rgba = picture.rgba.data();

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rgba + rowBytes * y;
        std::uint8_t* out = luma + static_cast<std::size_t>(width) * y;
        for (int x = 0; x < width; ++x, p += 4) {
            out[x] = Luma(p[0], p[1], p[2]);
        }
    }
    for (int cy = 0; cy < chromaHeight; ++cy) {
        const int y0 = cy * 2;
        const int rows = y0 + 1 < height ? 2 : 1;
        for (int cx = 0; cx < chromaWidth; ++cx) {
            const int x0 = cx * 2;
            const int columns = x0 + 1 < width ? 2 : 1;
            int r = 0;
            int g = 0;
            int b = 0;
            for (int dy = 0; dy < rows; ++dy) {
                const std::uint8_t* p = rgba + rowBytes * (y0 + dy) + static_cast<std::size_t>(x0) * 4;
                for (int dx = 0; dx < columns; ++dx, p += 4) {
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            const int n = rows * columns;
            r = (r + n / 2) / n;
            g = (g + n / 2) / n;
            b = (b + n / 2) / n;
            const std::size_t at = static_cast<std::size_t>(cy) * chromaWidth + cx;
            cb[at] = Cb(r, g, b);
            cr[at] = Cr(r, g, b);
        }
    }
}

Y4mStream::Y4mStream(int fd)
{
    output.Borrow(fd);
}

std::string Y4mStream::Encode(int, const Picture& picture, std::vector<std::uint8_t>& bytes)
{
    // Sized once: every picture of a run has the same size.
    bytes.resize(FrameMarkerBytes + Y4mFrameBytes(picture.width, picture.height));
    std::memcpy(bytes.data(), FrameMarker, FrameMarkerBytes);
    ConvertToY4m(picture, bytes.data() + FrameMarkerBytes);
    return {};
}

std::string Y4mStream::Store(const Picture& picture, const std::vector<std::uint8_t>& bytes)
{
    std::string problem;
    if (!headerWritten) {
        const std::string header = Y4mHeader(picture.width, picture.height);
        problem = output.Write(header.data(), header.size());
        headerWritten = true;
    }
    if (problem.empty()) {
        problem = output.Write(bytes.data(), bytes.size());
    }
    return problem.empty() ? problem : "cannot write to standard output: " + problem;
}

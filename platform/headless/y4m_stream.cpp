/*
 * Turns pictures into YUV4MPEG2 frames and writes them to a descriptor. Encode builds a whole
 * frame, marker and planes, in the caller's buffer and touches no member of the stream, so several
 * threads can run it at once. Store uses the output and the header flag without a lock, so it must
 * be called for one picture at a time, in frame order.
 */
#include "platform/headless/y4m_stream.h"

#include <libyuv/convert.h>

#include <cstring>

namespace {

constexpr char FrameMarker[] = "FRAME\n";
// Leaves out the terminating zero, which must not get into the stream.
constexpr std::size_t FrameMarkerBytes = sizeof FrameMarker - 1;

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
    // Halves round up, so an odd edge keeps its chroma: 3x3 takes 9 + 2 * 2 * 2 = 17 bytes.
    return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

std::string ConvertToY4mPlanes(const Picture& picture, std::uint8_t* planes)
{
    const int chromaWidth = (picture.width + 1) / 2;
    const int chromaHeight = (picture.height + 1) / 2;
    std::uint8_t* luma = planes;
    // The planes lie back to back without row padding, so the buffer needs Y4mFrameBytes bytes.
    std::uint8_t* cb = luma + static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    std::uint8_t* cr = cb + static_cast<std::size_t>(chromaWidth) * static_cast<std::size_t>(chromaHeight);
    // libyuv names formats by the 32-bit word, so bytes R, G, B, A are its
    // "ABGR". Rows run bottom-up: from the top row, a negative step.
    const int failed = libyuv::ABGRToI420(picture.Row(0), static_cast<int>(picture.RowStep()), luma, picture.width,
                                          cb, chromaWidth, cr, chromaWidth, picture.width, picture.height);
    return failed == 0 ? std::string() : "the colour conversion failed";
}

Y4mStream::Y4mStream(int fd)
{
    output.Borrow(fd);
}

std::string Y4mStream::Encode(int /*encoder*/, const Picture& picture, std::vector<std::uint8_t>& bytes)
{
    // Sized once: every picture of a run has the same size.
    bytes.resize(FrameMarkerBytes + Y4mFrameBytes(picture.width, picture.height));
    std::memcpy(bytes.data(), FrameMarker, FrameMarkerBytes);
    const std::string problem = ConvertToY4mPlanes(picture, bytes.data() + FrameMarkerBytes);
    return problem.empty() ? problem : "cannot write to standard output: " + problem;
}

std::string Y4mStream::Store(const Picture& picture, const std::vector<std::uint8_t>& bytes)
{
    std::string problem;
    // The header waits for the first picture, which brings the size. The flag is set even when the
    // write fails, so a header is never sent twice.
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

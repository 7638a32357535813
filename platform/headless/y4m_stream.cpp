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

namespace {

// Converts rows firstRow to endRow (firstRow even) of the picture into the
// planes given: luma rows of `width` bytes, chroma rows of (width + 1) / 2.
bool ConvertRows(const Picture& picture, int firstRow, int endRow, std::uint8_t* luma, std::uint8_t* cb,
                 std::uint8_t* cr)
{
    const int chromaWidth = (picture.width + 1) / 2;
    // libyuv names formats by the 32-bit word, so bytes R, G, B, A are its
    // "ABGR". Rows run bottom-up: from the top row, a negative step.
    return libyuv::ABGRToI420(picture.Row(firstRow), static_cast<int>(picture.RowStep()), luma, picture.width, cb,
                              chromaWidth, cr, chromaWidth, picture.width, endRow - firstRow) == 0;
}

struct BandPlanes {
    std::size_t luma = 0;
    std::size_t chroma = 0;   // each of Cb and Cr
};

BandPlanes BandPlaneBytes(int width, int firstRow, int endRow)
{
    const auto chromaRows = static_cast<std::size_t>((endRow + 1) / 2 - firstRow / 2);
    return {static_cast<std::size_t>(width) * static_cast<std::size_t>(endRow - firstRow),
            static_cast<std::size_t>((width + 1) / 2) * chromaRows};
}

}  // namespace

std::string ConvertToY4mPlanes(const Picture& picture, std::uint8_t* planes)
{
    const BandPlanes bytes = BandPlaneBytes(picture.width, 0, picture.height);
    const bool converted =
        ConvertRows(picture, 0, picture.height, planes, planes + bytes.luma, planes + bytes.luma + bytes.chroma);
    return converted ? std::string() : "the colour conversion failed";
}

Y4mStream::Y4mStream(int fd)
{
    output.Borrow(fd);
}

std::string Y4mStream::Encode(int /*encoder*/, const Picture& picture, EncodedBand& band)
{
    // The band's luma rows, then its Cb rows, then its Cr rows; sized once,
    // as every picture of a run has the same size.
    const BandPlanes bytes = BandPlaneBytes(picture.width, band.firstRow, band.endRow);
    band.bytes.resize(bytes.luma + 2 * bytes.chroma);
    std::uint8_t* luma = band.bytes.data();
    const bool converted =
        ConvertRows(picture, band.firstRow, band.endRow, luma, luma + bytes.luma, luma + bytes.luma + bytes.chroma);
    return converted ? std::string() : "cannot write to standard output: the colour conversion failed";
}

std::string Y4mStream::Store(const Picture& picture, const std::vector<EncodedBand>& bands)
{
    // The frame in one write where it can: a reader is woken once, and a
    // pipe's pages are filled.
    pieces.clear();
    if (!headerWritten) {
        header = Y4mHeader(picture.width, picture.height);
        pieces.push_back({header.data(), header.size()});
        headerWritten = true;
    }
    pieces.push_back({const_cast<char*>(FrameMarker), FrameMarkerBytes});
    // The whole luma plane, then the whole Cb plane, then Cr: band by band.
    for (int plane = 0; plane < 3; ++plane) {
        for (const EncodedBand& band : bands) {
            const BandPlanes bytes = BandPlaneBytes(picture.width, band.firstRow, band.endRow);
            const std::size_t offset = plane == 0 ? 0 : bytes.luma + static_cast<std::size_t>(plane - 1) * bytes.chroma;
            pieces.push_back({const_cast<std::uint8_t*>(band.bytes.data()) + offset, plane == 0 ? bytes.luma : bytes.chroma});
        }
    }
    const std::string problem = output.Write(pieces.data(), pieces.size());
    return problem.empty() ? problem : "cannot write to standard output: " + problem;
}

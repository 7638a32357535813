#include "platform/headless/y4m_stream.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace {

constexpr char FrameMarker[] = "FRAME\n";
constexpr std::size_t FrameMarkerBytes = sizeof FrameMarker - 1;

// Where the planes of a frame lie.
struct Planes {
    std::uint8_t* luma;
    std::uint8_t* cb;
    std::uint8_t* cr;
    int width;
    int chromaWidth;
};

// BT.601 in 8-bit integer form with rounding, as libswscale computes it; the
// offsets keep every sum positive before the shift.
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

// The chroma blocks of a picture with an odd side that stick out of its even
// part, luma and chroma, by hand: libswscale scales an odd side to its half
// rounded up, which spreads the blocks over the whole row rather than
// averaging pairs. One column and one row of blocks at most.
void ConvertBlocks(const Picture& picture, const Planes& planes, int firstColumn, int columns, int firstRow,
                   int rows)
{
    for (int cy = firstRow; cy < firstRow + rows; ++cy) {
        for (int cx = firstColumn; cx < firstColumn + columns; ++cx) {
            int r = 0;
            int g = 0;
            int b = 0;
            int n = 0;
            for (int y = cy * 2; y < std::min(cy * 2 + 2, picture.height); ++y) {
                for (int x = cx * 2; x < std::min(cx * 2 + 2, picture.width); ++x, ++n) {
                    const std::uint8_t* p = picture.Row(y) + static_cast<std::ptrdiff_t>(x) * 4;
                    planes.luma[static_cast<std::size_t>(y) * planes.width + x] = Luma(p[0], p[1], p[2]);
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            }
            r = (r + n / 2) / n;
            g = (g + n / 2) / n;
            b = (b + n / 2) / n;
            const std::size_t at = static_cast<std::size_t>(cy) * planes.chromaWidth + cx;
            planes.cb[at] = Cb(r, g, b);
            planes.cr[at] = Cr(r, g, b);
        }
    }
}

// RGBA to 4:2:0 of the same size: chroma computed for every pixel, then each
// 2x2 block averaged (the area filter at a ratio of 2, sited at the block's
// centre), with BT.601 from full-range RGB to limited-range YUV.
SwsContext* MakeContext(int width, int height)
{
    SwsContext* context = sws_alloc_context();
    if (context == nullptr) {
        return nullptr;
    }
    const bool set = av_opt_set_int(context, "srcw", width, 0) >= 0 && av_opt_set_int(context, "srch", height, 0) >= 0 &&
                     av_opt_set_int(context, "dstw", width, 0) >= 0 && av_opt_set_int(context, "dsth", height, 0) >= 0 &&
                     av_opt_set_int(context, "src_format", AV_PIX_FMT_RGBA, 0) >= 0 &&
                     av_opt_set_int(context, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                     av_opt_set_int(context, "sws_flags", SWS_AREA | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, 0) >= 0 &&
                     av_opt_set_int(context, "dst_h_chr_pos", 128, 0) >= 0 &&
                     av_opt_set_int(context, "dst_v_chr_pos", 128, 0) >= 0;
    if (!set || sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(context, bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    return context;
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

Y4mConverter::~Y4mConverter()
{
    sws_freeContext(context);
}

std::string Y4mConverter::Convert(const Picture& picture, std::uint8_t* planes)
{
    const int chromaWidth = (picture.width + 1) / 2;
    const int chromaHeight = (picture.height + 1) / 2;
    const Planes where{planes, planes + static_cast<std::size_t>(picture.width) * picture.height,
                       planes + static_cast<std::size_t>(picture.width) * picture.height +
                           static_cast<std::size_t>(chromaWidth) * chromaHeight,
                       picture.width, chromaWidth};
    // The even part goes through libswscale, straight into the planes.
    const int evenWidth = picture.width & ~1;
    const int evenHeight = picture.height & ~1;
    if (evenWidth > 0 && evenHeight > 0) {
        if (context == nullptr || width != evenWidth || height != evenHeight) {
            sws_freeContext(context);
            context = MakeContext(evenWidth, evenHeight);
            width = evenWidth;
            height = evenHeight;
            if (context == nullptr) {
                return "cannot set up the colour conversion";
            }
        }
        // Rows bottom-up: from the top row, a negative step.
        const std::uint8_t* const source[4] = {picture.Row(0), nullptr, nullptr, nullptr};
        const int sourceStride[4] = {static_cast<int>(picture.RowStep()), 0, 0, 0};
        std::uint8_t* const destination[4] = {where.luma, where.cb, where.cr, nullptr};
        const int destinationStride[4] = {picture.width, chromaWidth, chromaWidth, 0};
        if (sws_scale(context, source, sourceStride, 0, evenHeight, destination, destinationStride) != evenHeight) {
            return "the colour conversion failed";
        }
    }
    // An odd side's last column or row of blocks.
    if (picture.width != evenWidth) {
        ConvertBlocks(picture, where, chromaWidth - 1, 1, 0, chromaHeight);
    }
    if (picture.height != evenHeight) {
        ConvertBlocks(picture, where, 0, evenWidth / 2, chromaHeight - 1, 1);
    }
    return {};
}

Y4mStream::Y4mStream(int fd, int encoders) : converters(static_cast<std::size_t>(encoders))
{
    output.Borrow(fd);
}

std::string Y4mStream::Encode(int encoder, const Picture& picture, std::vector<std::uint8_t>& bytes)
{
    // Sized once: every picture of a run has the same size.
    bytes.resize(FrameMarkerBytes + Y4mFrameBytes(picture.width, picture.height));
    std::memcpy(bytes.data(), FrameMarker, FrameMarkerBytes);
    const std::string problem =
        converters[static_cast<std::size_t>(encoder)].Convert(picture, bytes.data() + FrameMarkerBytes);
    return problem.empty() ? problem : "cannot write to standard output: " + problem;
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

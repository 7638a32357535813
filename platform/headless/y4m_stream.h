#pragma once

// Pictures as a YUV4MPEG2 stream on a descriptor (standard output), for video
// tools: `dominoes --output - | ffmpeg -i - dominoes.mp4`. 4:2:0 with the
// chroma sited at the centre of each 2x2 block (C420jpeg), a chroma sample
// being the average of its block, converted with the BT.601 matrix to limited
// range (luma 16-235, chroma 16-240), which is what video tools assume of a
// stream that names no matrix; the range is stated in the header. 100 frames
// a second, one per tick.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/output_descriptor.h"
#include "platform/headless/picture_writer.h"

// "YUV4MPEG2 W160 H100 F100:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n"
std::string Y4mHeader(int width, int height);

std::size_t Y4mFrameBytes(int width, int height);   // the planes, without "FRAME\n"

// Converts a picture to the planes of a frame: Y width x height, then Cb and
// Cr each (width+1)/2 x (height+1)/2, a chroma sample averaging the pixels of
// its block (fewer at an odd edge). libyuv does the work, with the SIMD the
// processor has. Returns an empty string, or what went wrong.
std::string ConvertToY4mPlanes(const Picture& picture, std::uint8_t* planes);

// Each picture's bands are converted to planes by the encoders side by side,
// and written to the descriptor as "FRAME\n" and the planes, in order, after
// the header. A reader that does
// not read holds the run up only until a termination signal comes.
class Y4mStream : public PictureSink {
public:
    explicit Y4mStream(int fd);
    std::string Encode(int encoder, const Picture& picture, EncodedBand& band) override;
    std::string Store(const Picture& picture, const std::vector<EncodedBand>& bands) override;

private:
    OutputDescriptor output;
    bool headerWritten = false;
    std::string header;
    std::vector<iovec> pieces;   // of one frame; keeps its capacity
};

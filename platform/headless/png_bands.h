#pragma once

// PNG pictures compressed a band of rows at a time, so that several encoders
// share one picture: each band is an IDAT chunk of its own deflate blocks,
// ended on a byte boundary, and the picture's zlib stream is the bands one
// after the other. The same settings as the still's PNG (RGB, the Up filter,
// zlib's fastest level).

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/output_file.h"
#include "platform/headless/picture_writer.h"

// One per encoder thread: keeps its deflate state and row between bands.
class PngBandEncoder {
public:
    PngBandEncoder();
    PngBandEncoder(const PngBandEncoder&) = delete;
    PngBandEncoder& operator=(const PngBandEncoder&) = delete;
    ~PngBandEncoder();

    // band.bytes becomes the band's IDAT chunk; band.check and
    // band.inputBytes the Adler-32 and length of its uncompressed rows.
    // Returns an empty string, or what went wrong.
    std::string Encode(const Picture& picture, EncodedBand& band);

private:
    z_stream stream{};
    bool ready = false;
    std::vector<std::uint8_t> row;
};

// Writes the PNG made of the bands into the file: the signature and header,
// the bands in order, the stream's checksum, the end. Returns an empty
// string, or what went wrong.
std::string WritePngBands(OutputFile& file, int width, int height, const std::vector<EncodedBand>& bands);

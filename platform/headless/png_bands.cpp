/*
 * Turns bands of a picture into the pieces of one PNG, so that several threads can compress a
 * picture at once. Each band becomes a complete IDAT chunk of raw deflate data, along with the
 * Adler-32 and length of its filtered rows. Joining then needs no recompression: the checksums are
 * combined, and the chunks are written in order between the header and a trailer chunk. This holds
 * only if the bands arrive top first and cover every row once.
 */
#include "platform/headless/png_bands.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::size_t ChunkHead = 8;   // length, type
constexpr std::size_t ChunkTail = 4;   // CRC
constexpr std::uint8_t ZlibHeader[2] = {0x78, 0x01};   // deflate, 32 KiB window, fastest level
constexpr std::uint8_t FilterNone = 0;
constexpr std::uint8_t FilterUp = 2;

void PutBigEndian(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// A whole chunk around `data` bytes already at chunk + ChunkHead.
void CloseChunk(std::uint8_t* chunk, const char* type, std::size_t data)
{
    // The length counts the data alone, while the CRC covers the type and the data but not the
    // length.
    PutBigEndian(chunk, static_cast<std::uint32_t>(data));
    std::memcpy(chunk + 4, type, 4);
    const auto crc = crc32(0, chunk + 4, static_cast<uInt>(data + 4));
    PutBigEndian(chunk + ChunkHead + data, static_cast<std::uint32_t>(crc));
}

// The Up-filtered RGB row y of the picture (the top row unfiltered).
void FilterRow(const Picture& picture, int y, std::uint8_t* out)
{
    const std::uint8_t* pixel = picture.Row(y);
    const int width = picture.width;
    if (y == 0) {
        *out++ = FilterNone;
        for (int x = 0; x < width; ++x, pixel += 4, out += 3) {
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
        }
        return;
    }
    // Above a band's first row this reads the neighbouring band's source pixels, not its output,
    // so bands can be encoded in any order.
    const std::uint8_t* above = picture.Row(y - 1);
    *out++ = FilterUp;
    for (int x = 0; x < width; ++x, pixel += 4, above += 4, out += 3) {
        // Wraps modulo 256, as PNG filters do: 3 below 5 is stored as 254, and the reader's 5 +
        // 254 gives 3 again.
        out[0] = static_cast<std::uint8_t>(pixel[0] - above[0]);
        out[1] = static_cast<std::uint8_t>(pixel[1] - above[1]);
        out[2] = static_cast<std::uint8_t>(pixel[2] - above[2]);
    }
}

}  // namespace

PngBandEncoder::PngBandEncoder()
{
    // Raw deflate: the zlib header and checksum are the picture's, not a band's.
    ready = deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_FILTERED) == Z_OK;
}

PngBandEncoder::~PngBandEncoder()
{
    if (ready) {
        deflateEnd(&stream);
    }
}

// The stream and the row buffer are members, so one encoder must not run two bands at the same
// time.
std::string PngBandEncoder::Encode(const Picture& picture, EncodedBand& band)
{
    // The reset forgets the previous band's history but keeps zlib's memory; a band must not refer
    // back to data from another picture.
    if (!ready || deflateReset(&stream) != Z_OK) {
        return "out of memory";
    }
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(picture.width) * 3;
    row.resize(rowBytes);
    std::vector<std::uint8_t>& bytes = band.bytes;
    // Room for the band compressed a little (it grows when a picture compresses worse).
    bytes.resize(std::max(bytes.capacity(), ChunkHead + sizeof ZlibHeader + rowBytes + ChunkTail + 1024));
    // The chunk's head stays blank until the compressed length is known.
    std::size_t used = ChunkHead;
    if (band.firstRow == 0) {
        std::memcpy(bytes.data() + used, ZlibHeader, sizeof ZlibHeader);
        used += sizeof ZlibHeader;
    }
    band.check = static_cast<std::uint32_t>(adler32(0, nullptr, 0));
    band.inputBytes = 0;
    // Deflates `size` bytes, with `flush` at the end; false on a zlib failure.
    const auto deflateSome = [&](const std::uint8_t* input, std::size_t size, int flush) {
        stream.next_in = const_cast<Bytef*>(input);
        stream.avail_in = static_cast<uInt>(size);
        for (;;) {
            // Keeps the CRC's four bytes out of deflate's reach, and enough space that a sync
            // flush is not cut short and its marker repeated.
            if (bytes.size() - used - ChunkTail < 256) {
                bytes.resize(bytes.size() * 2);
            }
            const std::size_t room = bytes.size() - used - ChunkTail;
            stream.next_out = bytes.data() + used;
            stream.avail_out = static_cast<uInt>(std::min<std::size_t>(room, 1u << 30));
            const int result = deflate(&stream, flush);
            used += static_cast<std::size_t>(stream.next_out - (bytes.data() + used));
            if (result == Z_STREAM_ERROR) {
                return false;
            }
            // Without a flush, zlib may hold output back, so consumed input is enough. A sync
            // flush is complete only once output space is left over.
            const bool done = flush == Z_FINISH ? result == Z_STREAM_END
                                                : stream.avail_in == 0 && (flush == Z_NO_FLUSH || stream.avail_out > 0);
            if (done) {
                return true;
            }
        }
    };
    for (int y = band.firstRow; y < band.endRow; ++y) {
        FilterRow(picture, y, row.data());
        band.check = static_cast<std::uint32_t>(adler32(band.check, row.data(), static_cast<uInt>(rowBytes)));
        band.inputBytes += rowBytes;
        const bool lastRow = y + 1 == band.endRow;
        // A sync flush ends on a byte boundary without closing the stream, so the next band's
        // bytes can follow directly; only the bottom band ends it.
        const int flush = !lastRow ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH;
        if (!deflateSome(row.data(), rowBytes, flush)) {
            return "the compression failed";
        }
    }
    CloseChunk(bytes.data(), "IDAT", used - ChunkHead);
    bytes.resize(used + ChunkTail);
    return {};
}

std::string WritePngBands(OutputFile& file, int width, int height, const std::vector<EncodedBand>& bands)
{
    static constexpr std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::array<std::uint8_t, ChunkHead + 13 + ChunkTail> header{};
    PutBigEndian(header.data() + ChunkHead, static_cast<std::uint32_t>(width));
    PutBigEndian(header.data() + ChunkHead + 4, static_cast<std::uint32_t>(height));
    header[ChunkHead + 8] = 8;    // bits a sample
    header[ChunkHead + 9] = 2;    // RGB; compression, filter and interlace methods 0
    CloseChunk(header.data(), "IHDR", 13);

    uLong check = adler32(0, nullptr, 0);
    for (const EncodedBand& band : bands) {
        // The order matters: each step needs the length of the band being appended.
        check = adler32_combine(check, band.check, static_cast<z_off_t>(band.inputBytes));
    }
    std::array<std::uint8_t, ChunkHead + 4 + ChunkTail> trailer{};
    PutBigEndian(trailer.data() + ChunkHead, static_cast<std::uint32_t>(check));
    // The zlib checksum is known only after all bands, so it travels in its own IDAT; readers join
    // consecutive IDAT data into one stream.
    CloseChunk(trailer.data(), "IDAT", 4);
    std::array<std::uint8_t, ChunkHead + ChunkTail> end{};
    CloseChunk(end.data(), "IEND", 0);

    bool written = file.Write(Signature, sizeof Signature) && file.Write(header.data(), header.size());
    for (const EncodedBand& band : bands) {
        written = written && file.Write(band.bytes.data(), band.bytes.size());
    }
    written = written && file.Write(trailer.data(), trailer.size()) && file.Write(end.data(), end.size());
    // Committing the file is left to the caller.
    return written ? std::string() : file.Problem();
}

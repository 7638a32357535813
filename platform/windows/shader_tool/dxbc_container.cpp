/*
 * Walks a container from its header to its chunks and reports the first problem as text, or
 * rewrites the stored checksum. The order of the checks matters, as each makes the next read
 * possible: the length before the header fields, the chunk count before the offset table, each
 * offset before that chunk's header. Checking and signing hash the same range, from ChecksumEnd to
 * the end, so the magic and the checksum field itself are not covered.
 */
#include "platform/windows/shader_tool/dxbc_container.h"

#include <cstring>

#include "platform/windows/shader_tool/dxbc_checksum.h"

namespace {

// magic, checksum (4 words), version, total size, chunk count
constexpr std::size_t HeaderSize = 4 + 16 + 4 + 4 + 4;
constexpr std::size_t ChecksumEnd = 20;
constexpr std::size_t ChunkHeaderSize = 8;   // four-character code, size
constexpr const char* ExpectedChunks[] = {"RDEF", "ISGN", "OSGN", "STAT"};
// The code: SHEX for shader model 5 from the platform's compiler, SHDR (the
// shader model 4 name, the same tokens) from Wine's.
constexpr const char* CodeChunks[] = {"SHEX", "SHDR"};

// Does no bounds check: the caller must know that at + 3 is inside.
std::uint32_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::string Printable(const std::uint8_t* code)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(code[i]);
        // Bytes from 0x80 up become '?' whether char is signed (negative, below 0x20) or unsigned
        // (above 0x7f).
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

}  // namespace

std::string CheckDxbcContainer(const std::vector<std::uint8_t>& container)
{
    if (container.size() < HeaderSize) {
        return "too short for a container (" + std::to_string(container.size()) + " bytes)";
    }
    if (std::memcmp(container.data(), "DXBC", 4) != 0) {
        return "no DXBC magic";
    }
    // Catches both a truncated file and one with bytes added at the end.
    if (Word(container, 24) != container.size()) {
        return "its size field says " + std::to_string(Word(container, 24)) + " bytes, it has " +
               std::to_string(container.size());
    }
    const auto sum = DxbcChecksum(container.data() + ChecksumEnd, container.size() - ChecksumEnd);
    for (std::size_t i = 0; i < 4; ++i) {
        if (Word(container, 4 + 4 * i) != sum[i]) {
            return "the checksum does not match its contents";
        }
    }
    const std::uint32_t count = Word(container, 28);
    // Each chunk has a 4-byte offset after the header. Dividing the room, not multiplying the
    // count, keeps a huge count from overflowing: 100 bytes leave room for (100 - 32) / 4 = 17.
    if (count > (container.size() - HeaderSize) / 4) {
        return "its chunk count (" + std::to_string(count) + ") overruns it";
    }
    const std::size_t chunksStart = HeaderSize + 4 * std::size_t(count);
    std::vector<std::string> found;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t offset = Word(container, HeaderSize + 4 * i);
        // A chunk may not start inside the offset table, and its 8-byte header must fit. The
        // subtraction cannot wrap, as the container has at least 32 bytes.
        if (offset < chunksStart || offset > container.size() - ChunkHeaderSize) {
            return "chunk " + std::to_string(i) + " starts outside it (offset " + std::to_string(offset) + ")";
        }
        const std::size_t size = Word(container, offset + 4);
        // Written as a subtraction, which the offset check keeps from going below zero. In 200
        // bytes, a chunk at 180 may hold at most 200 - 180 - 8 = 12.
        if (size > container.size() - offset - ChunkHeaderSize) {
            return "chunk " + Printable(&container[offset]) + " runs past its end";
        }
        found.push_back(Printable(&container[offset]));
    }
    const auto present = [&found](const char* code) {
        for (const std::string& name : found) {
            if (name == code) {
                return true;
            }
        }
        return false;
    };
    // Only presence counts: order, repeats and further chunks are accepted.
    for (const char* expected : ExpectedChunks) {
        if (!present(expected)) {
            return std::string("no ") + expected + " chunk";
        }
    }
    if (!present(CodeChunks[0]) && !present(CodeChunks[1])) {
        return "no code chunk (SHEX or SHDR)";
    }
    return {};
}

bool ResignDxbcContainer(std::vector<std::uint8_t>& container)
{
    if (container.size() < HeaderSize) {
        return false;
    }
    const auto sum = DxbcChecksum(container.data() + ChecksumEnd, container.size() - ChecksumEnd);
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Low byte first, as Word reads it back; sum[1] fills bytes 8 to 11.
            container[4 + 4 * i + b] = static_cast<std::uint8_t>(sum[i] >> (8 * b));
        }
    }
    return true;
}

/*
 * Folds a byte range into four 32-bit words. DxbcChecksum runs each whole 64-byte block through
 * Compress, then builds one or two more blocks from the leftover bytes and the length, and returns
 * the running state as it stands. Words are read and written byte by byte in little-endian order,
 * so the result does not depend on the host's byte order or on alignment.
 */
#include "platform/windows/shader_tool/dxbc_checksum.h"

#include <cstring>

namespace {

using State = std::array<std::uint32_t, 4>;

// n must be from 1 to 31, since 0 would shift by 32, which is undefined; the table's shifts run
// from 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// MD5's per-round shifts and sine-derived constants (RFC 1321).
constexpr int Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::uint32_t Constants[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

std::uint32_t Word(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void PutWord(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// One 64-byte block through MD5's compression function.
void Compress(State& state, const std::uint8_t* block)
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = Word(block + 4 * i);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Four rounds of 16 steps. Each round uses every message word once, in its own order: step 17
    // takes word (5 * 17 + 1) % 16 = 6, step 33 word 104 % 16 = 8.
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        int g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The sums wrap modulo 2^32, as MD5 needs; unsigned arithmetic gives that.
        const std::uint32_t rotated = RotateLeft(a + f + Constants[i] + m[g], Shifts[i]);
        // The order matters: each register takes its neighbour's old value before that one is
        // overwritten, and b changes last.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

std::array<std::uint32_t, 4> DxbcChecksum(const std::uint8_t* bytes, std::size_t size)
{
    State state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // For 150 bytes whole is 128 and 22 bytes are left.
    const std::size_t whole = size - size % 64;
    for (std::size_t at = 0; at < whole; at += 64) {
        Compress(state, bytes + at);
    }
    const std::size_t left = size - whole;
    // Only the low 32 bits are kept, so the count wraps at 512 MiB.
    const auto bits = static_cast<std::uint32_t>(size * 8);
    // bits is a multiple of 8, so the shift leaves an even number and the low bit is free for the
    // 1: 100 bytes give 800, then 200 | 1 = 201.
    const std::uint32_t secondCount = (bits >> 2) | 1;

    std::uint8_t block[64] = {};
    // 4 bytes of count, the data and 0x80 must end before byte 60. With 55 left, 0x80 lands on
    // byte 59, the last free one.
    if (left < 56) {
        // The bit count first, then the rest of the data, 0x80, zeros, and
        // the second count in the last word.
        PutWord(block, bits);
        std::memcpy(block + 4, bytes + whole, left);
        block[4 + left] = 0x80;
        PutWord(block + 60, secondCount);
        Compress(state, block);
    } else {
        // No room: the data and 0x80 fill this block, the counts the next.
        std::memcpy(block, bytes + whole, left);
        // left is at most 63 here, so the marker still fits.
        block[left] = 0x80;
        Compress(state, block);
        std::uint8_t counts[64] = {};
        PutWord(counts, bits);
        PutWord(counts + 60, secondCount);
        Compress(state, counts);
    }
    return state;
}

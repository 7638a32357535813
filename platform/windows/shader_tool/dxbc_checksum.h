#pragma once

// The checksum of a compiled shader container: MD5's compression over the
// bytes after the checksum field, with the container's own way of padding
// the last block (the bit count at the front of it, a second count at its
// end) and no MD5 finalisation. The four state words are the checksum.

#include <array>
#include <cstddef>
#include <cstdint>

std::array<std::uint32_t, 4> DxbcChecksum(const std::uint8_t* bytes, std::size_t size);

#pragma once

// Checks a compiled shader container before the build embeds it: its magic,
// its checksum (computed again), its size field, every chunk inside it and
// the chunks a shader model 5 shader has.

#include <cstdint>
#include <string>
#include <vector>

// Empty if the container is sound; otherwise what is wrong, in a few words.
std::string CheckDxbcContainer(const std::vector<std::uint8_t>& container);

// The container's checksum field made right again (for tests that change a
// container and want only that change found). False if it is too short.
bool ResignDxbcContainer(std::vector<std::uint8_t>& container);

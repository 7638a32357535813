#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an RGBA8 picture (rows top-down) as an 8-bit RGB PNG: the screen
// shows no alpha. Returns an empty string, or what went wrong; a file that
// could not be finished is removed.
std::string WritePng(const std::string& path, const std::vector<std::uint8_t>& rgba, int width, int height);

#pragma once

#include <cstdint>

// The C runtime's linear congruential generator, as the path has always used
// it: never seeded, so the path is the same on every run. Advances `state` and
// returns a value in 0..32767.
std::uint32_t NextRandom(std::uint32_t& state);

// Single-precision sine and cosine by the fixed polynomial the path was laid
// out with. Not sinf/cosf: the path's points depend on these exact roundings.
void SinCos(float angle, float& sine, float& cosine);

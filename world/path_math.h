#pragma once

// Inline: a path step is a few dozen float operations, and these run in it.

#include <cmath>
#include <cstdint>

// The C runtime's linear congruential generator, as the path has always used
// it: never seeded, so the path is the same on every run. Advances `state` and
// returns a value in 0..32767.
inline std::uint32_t NextRandom(std::uint32_t& state)
{
    state = state * 214013u + 2531011u;  // modulo 2^32 by unsigned wrap-around
    return (state >> 16) & 0x7FFFu;
}

// Single-precision sine and cosine by the fixed polynomial the path was laid
// out with. Not sinf/cosf: the path's points depend on these exact roundings.
inline void SinCos(float angle, float& sine, float& cosine)
{
    // Nearest whole number of turns, rounding halves away from zero.
    float quotient = angle * 0.15915494f;
    quotient = angle >= 0.0f ? quotient + 0.5f : quotient - 0.5f;
    // Floats of 2^23 and more are whole already; below that the int cast
    // truncates towards zero without leaving its range.
    if (std::fabs(quotient) < 8388608.0f) {
        quotient = static_cast<float>(static_cast<std::int32_t>(quotient));
    }

    float y = angle - 6.2831855f * quotient;  // in [-pi, pi]

    float sign = 1.0f;
    if (y > 1.5707964f) {
        y = 3.1415927f - y;
        sign = -1.0f;
    } else if (y < -1.5707964f) {
        y = -3.1415927f - y;
        sign = -1.0f;
    }

    const float t = y * y;
    sine = y * (1.0f + t * (-0.16666667f + t * (0.0083333310f + t * (-0.00019840874f +
           t * (2.7525562e-6f + t * (-2.3889859e-8f))))));
    cosine = sign * (1.0f + t * (-0.5f + t * (0.041666638f + t * (-0.0013888378f +
             t * (2.4760495e-5f + t * (-2.6051615e-7f))))));
}

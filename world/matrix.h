#pragma once

// Plain single-precision vector and matrix types. Matrices act on row vectors
// (p x M, translation in the fourth row) and are stored row by row.
struct Float3 {
    float x;
    float y;
    float z;
};

struct Float4 {
    float x;
    float y;
    float z;
    float w;
};

struct Matrix4x4 {
    float m[4][4];
};

static_assert(sizeof(Matrix4x4) == 64);

#pragma once

// A point of the path on the ground plane (y is always 0) and the heading of
// the step that reached it, in radians. 16 bytes: it is also the per-instance
// record the vertex shader reads.
struct PathPoint {
    float x;
    float y;
    float z;
    float angle;
};

static_assert(sizeof(PathPoint) == 16, "PathPoint is the 16-byte instance record");

#pragma once

#include "world/matrix.h"
#include "world/path.h"

inline constexpr float CameraHeight = 20.0f;
inline constexpr float LeashMin = 20.0f;
inline constexpr float LeashMax = 100.0f;
inline constexpr int CameraTargetLag = PathRingLength / 2;  // watches the point 1000 steps behind the head

// The camera eye, process-wide. Only x and z ever change.
extern Float3 cameraEye;

// Moves `eye` onto its leash around the path point 1000 steps behind the head
// of `state`, and returns that point.
PathPoint UpdateChaseCamera(const PathState& state, Float3& eye);
PathPoint UpdateChaseCamera();

// Left-handed look-to view matrix.
Matrix4x4 LookToLH(Float4 eye, Float4 direction, Float4 up);

// The view matrix for an eye looking at `target`, up being +y.
Matrix4x4 ChaseCameraView(Float3 eye, PathPoint target);

// Fixed perspective: 15 degrees vertical field of view, aspect 1.6, near 1,
// far 500, whatever the window's shape. Single-precision values as written.
inline constexpr Matrix4x4 ProjectionMatrix = {{
    {4.74734592f, 0.0f, 0.0f, 0.0f},
    {0.0f, 7.59575367f, 0.0f, 0.0f},
    {0.0f, 0.0f, 1.00200403f, 1.0f},
    {0.0f, 0.0f, -1.00200403f, 0.0f},
}};

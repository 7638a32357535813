/*
 * Keeps the camera eye within a ring-shaped zone around a point half the path ring behind the
 * head, and builds the view matrix from eye and target. The update reads the path without changing
 * it, moves the eye and returns the target, which ChaseCameraView can then take. Since the eye
 * persists between calls, each position depends on the earlier ones.
 */
#include "world/camera.h"

#include <cmath>

Float3 cameraEye{0.0f, CameraHeight, 0.0f};

PathPoint UpdateChaseCamera()
{
    return UpdateChaseCamera(path, cameraEye);
}

PathPoint UpdateChaseCamera(const PathState& state, Float3& eye)
{
    // Adding half the ring length reaches the same slot as subtracting it, but keeps the index
    // from going negative early in a run.
    const PathPoint target = state.pathRing[(state.stepCount + CameraTargetLag) % PathRingLength];

    const float dx = eye.x - target.x;
    const float dz = eye.z - target.z;
    const float squared = dz * dz + dx * dx;
    const float d = static_cast<float>(std::sqrt(static_cast<double>(squared)));

    const float clamped = std::fminf(std::fmaxf(d, LeashMin), LeashMax);
    // Inside the limits the eye is not recomputed, so rounding cannot make it drift.
    if (clamped != d) {
        // Keep the bearing from the target, move along the line through both.
        const float bearing = static_cast<float>(std::atan2(static_cast<double>(dx), static_cast<double>(dz)));
        const float s = static_cast<float>(std::sin(static_cast<double>(bearing)));
        const float c = static_cast<float>(std::cos(static_cast<double>(bearing)));
        // The bearing is measured from +z, hence sine for x and cosine for z.
        eye.x = s * clamped + target.x;
        eye.z = c * clamped + target.z;
    }
    return target;
}

namespace {

Float4 Normalize3(Float4 v)
{
    const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lengthSquared == 0.0f) {
        return {0.0f, 0.0f, 0.0f, 0.0f};  // a zero vector stays zero
    }
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    return {v.x * inverse, v.y * inverse, v.z * inverse, 0.0f};
}

Float4 Cross3(Float4 a, Float4 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float Dot3(Float4 a, Float4 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

Matrix4x4 LookToLH(Float4 eye, Float4 direction, Float4 up)
{
    const Float4 f = Normalize3(direction);
    const Float4 r = Normalize3(Cross3(up, f));
    // No normalizing is needed: f and r are perpendicular unit vectors, or r is zero and u becomes
    // zero too.
    const Float4 u = Cross3(f, r);
    return {{
        {r.x, u.x, f.x, 0.0f},
        {r.y, u.y, f.y, 0.0f},
        {r.z, u.z, f.z, 0.0f},
        {-Dot3(r, eye), -Dot3(u, eye), -Dot3(f, eye), 1.0f},
    }};
}

Matrix4x4 ChaseCameraView(Float3 eye, PathPoint target)
{
    const Float4 eye4{eye.x, eye.y, eye.z, 0.0f};
    const Float4 direction{target.x - eye.x, target.y - eye.y, target.z - eye.z, target.angle - 0.0f};
    return LookToLH(eye4, direction, {0.0f, 1.0f, 0.0f, 0.0f});
}

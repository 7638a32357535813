/*
 * Turns each domino into 18 strip vertices, the strip into 16 triangles, and fills the pixels
 * whose centres they cover. Transform places one corner in clip space. RenderReference then
 * divides by w, culls, rasterises and depth-tests, and hands the interpolated box position to
 * Shade, which writes the colour. The depth buffer is shared by all dominoes of a call, so nearer
 * surfaces win whatever the drawing order.
 */
#include "tests/render/reference_renderer.h"

#include <algorithm>
#include <cmath>

namespace {

// Bit 0 of a code is x, bit 1 y, bit 2 z. Repeating 0 and 4 makes four triangles without area that
// join the separate runs; the other twelve cover the six faces.
constexpr unsigned StripCorners[18] = {3, 1, 2, 0, 0, 4, 2, 6, 3, 7, 1, 5, 0, 4, 4, 5, 6, 7};

// The clip position stays undivided, because w is needed again to interpolate the corner.
struct Vertex {
    double clip[4];
    double corner[3];
};

Vertex Transform(const ConstantBuffer& constants, const PathPoint& domino, unsigned instance, unsigned vertexId,
                 const ReferenceFaults& faults)
{
    const unsigned code = StripCorners[vertexId];
    const double corner[3] = {double(code & 1), double((code >> 1) & 1), double(code >> 2)};
    const double local[3] = {(corner[0] - 0.5) * 2, (corner[1] - 0.5) * 4, (corner[2] - 0.5) * 1};

    // (4i - frame) mod cycle, in [0, cycle).
    const double cycle = constants.cycle;
    // fmod keeps the sign of its first operand, hence the correction below. With a cycle of 2000,
    // instance 248 at frame 2000 gives -1008, then 992, and so (1000 - 992) * 7.5 = 60 degrees.
    double toRenewal = std::fmod(4.0 * instance - constants.frame, cycle);
    if (toRenewal < 0) {
        toRenewal += cycle;
    }
    const double degrees = std::clamp((cycle * 0.5 - toRenewal) * 7.5, 0.0, 70.0);
    const double tilt = degrees * 3.14159265358979323846 / 180.0;
    const double st = std::sin(tilt), ct = std::cos(tilt);
    const double sa = std::sin(double(domino.angle)), ca = std::cos(double(domino.angle));
    // The three axes stay perpendicular and of unit length. The box turns about its centre, since
    // the local coordinates are centred on zero.
    const double right[3] = {ca, 0, -sa};
    const double up[3] = {st * sa, ct, st * ca};
    const double forward[3] = {ct * sa, -st, ct * ca};
    const double world[4] = {
        domino.x + local[0] * right[0] + local[1] * up[0] + local[2] * forward[0],
        domino.y + local[0] * right[1] + local[1] * up[1] + local[2] * forward[1],
        domino.z + local[0] * right[2] + local[1] * up[2] + local[2] * forward[2],
        1.0,
    };
    double viewed[4] = {};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const float m = faults.transposeView ? constants.View.m[c][r] : constants.View.m[r][c];
            viewed[c] += world[r] * m;
        }
    }
    Vertex out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            out.clip[c] += viewed[r] * constants.Projection.m[r][c];
        }
    }
    std::copy(corner, corner + 3, out.corner);
    return out;
}

void Shade(const double t[3], std::uint8_t* pixel)
{
    int atBoundary = 0;
    for (int k = 0; k < 3; ++k) {
        // Narrowed to float so that the inclusive comparison is made in single precision. A point
        // on a face already has one coordinate at 0 or 1, so a second one within 0.02 of an end
        // marks an edge: (0.01, 0.5, 0) turns grey.
        atBoundary += std::fabs(float(t[k]) - 0.5f) >= 0.48f ? 1 : 0;
    }
    for (int k = 0; k < 3; ++k) {
        const double value = atBoundary >= 2 ? 0.5 : t[k];
        pixel[k] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
    }
    pixel[3] = 255;
}

}  // namespace

std::vector<std::uint8_t> RenderReference(const ConstantBuffer& constants, const PathPoint* dominoes, int count,
                                          int width, int height, ReferenceFaults faults)
{
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 3; i < picture.size(); i += 4) {
        picture[i] = 255;
    }
    // Starts at the far plane; with the strict test below, a depth of exactly 1 is never drawn.
    std::vector<double> depth(static_cast<std::size_t>(width) * height, 1.0);

    for (int instance = 0; instance < count; ++instance) {
        Vertex strip[18];
        for (unsigned v = 0; v < 18; ++v) {
            strip[v] = Transform(constants, dominoes[instance], static_cast<unsigned>(instance), v, faults);
        }
        for (int k = 0; k < 16; ++k) {
            // Triangle k of a strip; the first two swapped for odd k.
            const Vertex* tri[3] = {&strip[k], &strip[k + 1], &strip[k + 2]};
            // Every other strip triangle winds the opposite way; the swap gives all of them the
            // same winding before culling.
            if (k % 2 == 1) {
                std::swap(tri[0], tri[1]);
            }
            double sx[3], sy[3], z[3], invW[3];
            bool behind = false;
            for (int j = 0; j < 3; ++j) {
                const double w = tri[j]->clip[3];
                // One vertex at or behind the eye plane drops the whole triangle, with no
                // clipping. An infinite invW from w = 0 is therefore never used.
                behind = behind || w <= 0;
                invW[j] = 1.0 / w;
                sx[j] = (tri[j]->clip[0] * invW[j] + 1.0) * 0.5 * width;
                sy[j] = (1.0 - tri[j]->clip[1] * invW[j]) * 0.5 * height;  // rows run down
                z[j] = tri[j]->clip[2] * invW[j];
            }
            if (behind) {
                continue;  // nothing of the trail comes that near the camera
            }
            // Clockwise on screen (rows running down) has a positive area.
            const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sy[1] - sy[0]) * (sx[2] - sx[0]);
            // Rejecting zero area drops the joining triangles and protects the division by area
            // below.
            if (area == 0 || (area < 0) != faults.frontFacesCulled) {
                continue;
            }
            const int x0 = std::max(0, int(std::floor(std::min({sx[0], sx[1], sx[2]}))));
            const int x1 = std::min(width - 1, int(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
            const int y0 = std::max(0, int(std::floor(std::min({sy[0], sy[1], sy[2]}))));
            const int y1 = std::min(height - 1, int(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    double b[3];
                    for (int j = 0; j < 3; ++j) {
                        const int a = (j + 1) % 3, c = (j + 2) % 3;
                        // The weight of vertex j is the signed area opposite it over the whole, so
                        // it is 1 at that vertex and the three sum to 1. Dividing by the signed
                        // area makes inside weights non-negative for either winding.
                        b[j] = ((sx[c] - sx[a]) * (py - sy[a]) - (sy[c] - sy[a]) * (px - sx[a])) / area;
                    }
                    if (b[0] < 0 || b[1] < 0 || b[2] < 0) {
                        continue;
                    }
                    // z is already divided by w, so it is linear on screen and needs no
                    // perspective correction.
                    const double d = b[0] * z[0] + b[1] * z[1] + b[2] * z[2];
                    const std::size_t at = static_cast<std::size_t>(y) * width + x;
                    if (d < 0 || d > 1 || !(d < depth[at])) {
                        continue;
                    }
                    depth[at] = d;
                    // Perspective-correct interpolation of the corner.
                    double t[3] = {}, weight = 0;
                    for (int j = 0; j < 3; ++j) {
                        // Halfway on screen between corner values 0 and 1 with w of 1 and 3,
                        // weight is 0.667 and the sum 0.167, giving 0.25 rather than 0.5.
                        weight += b[j] * invW[j];
                        for (int q = 0; q < 3; ++q) {
                            t[q] += b[j] * invW[j] * tri[j]->corner[q];
                        }
                    }
                    for (double& value : t) {
                        value /= weight;
                    }
                    Shade(t, &picture[at * 4]);
                }
            }
        }
    }
    return picture;
}

// Domino vertex shader (vs_5_0). Builds each domino from its vertex number as
// a 2 x 4 x 1 box, tilts it by the fall schedule, turns it to the path's
// heading, sets it on its path point and projects it. No geometry is stored.

cbuffer ConstantBuffer : register(b0)
{
    float4x4 View;        // rows as the host holds them (row vectors); seen transposed here
    float4x4 Projection;
    float frame;          // path steps taken before this frame
    float cycle;          // length of the path ring
};

// Vertex number -> corner code (bit 0: right, bit 1: top, bit 2: leading face).
// As a triangle strip: rear, left, top, right, bottom and leading faces, each
// clockwise seen from outside, joined by triangles of zero area.
static const uint stripCorners[18] = { 3, 1, 2, 0, 0, 4, 2, 6, 3, 7, 1, 5, 0, 4, 4, 5, 6, 7 };

static const float3 dominoSize = float3(2.0, 4.0, 1.0);

static const float DominoSpacing = 4.0;      // path steps between two dominoes
static const float StandingFraction = 0.5;   // of the cycle, before the fall starts
static const float TiltPerStep = 7.5;        // degrees
static const float RestingTilt = 70.0;       // degrees
static const float DegreesToRadians = 0.0174532924;

struct VertexOutput
{
    float4 position : SV_Position;
    float4 corner : TEXCOORD0;
};

VertexOutput main(float4 placement : TEXCOORD0, uint vertexId : SV_VertexID, uint instanceId : SV_InstanceID)
{
    const uint code = stripCorners[vertexId];
    const float3 corner = float3(code & 1, (code >> 1) & 1, code >> 2);
    const float3 local = (corner - 0.5) * dominoSize;

    // Steps until slot instanceId is next rewritten: (4i - frame) mod cycle, in [0, cycle).
    float renewal = floor(frame / cycle) * cycle + DominoSpacing * (float)instanceId;
    if (renewal < frame)
        renewal += cycle;
    const float stepsToRenewal = renewal - frame;

    // Stands for half the cycle, then falls 7.5 degrees a step and rests at 70.
    float degrees = (cycle * StandingFraction - stepsToRenewal) * TiltPerStep;
    degrees = min(max(degrees, 0.0), RestingTilt);
    const float tilt = degrees * DegreesToRadians;

    // Tilt about the local x axis (the top falls forward), then turn to the heading.
    const float st = sin(tilt);
    const float ct = cos(tilt);
    const float sa = sin(placement.w);
    const float ca = cos(placement.w);
    const float3 rightAxis = float3(ca, 0.0, -sa);
    const float3 upAxis = float3(st * sa, ct, st * ca);
    const float3 forwardAxis = float3(ct * sa, -st, ct * ca);

    // p x View x Projection for the host's row vectors; with column-major
    // packing the shader sees both transposed, so the product is written the
    // other way round and applied from the left.
    const float4x4 viewProjection = mul(Projection, View);

    VertexOutput output;
    output.position = mul(viewProjection, float4(placement.xyz, 1.0))
                    + mul(viewProjection, float4(rightAxis * local.x, 0.0))
                    + mul(viewProjection, float4(upAxis * local.y, 0.0))
                    + mul(viewProjection, float4(forwardAxis * local.z, 0.0));
    output.corner = float4(corner, 1.0);
    return output;
}

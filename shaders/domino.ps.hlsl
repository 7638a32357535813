// Domino pixel shader (ps_5_0). Colours a point by where it lies in its box,
// and draws the box's edges as thin mid-grey lines. No lighting, no state.

static const float EdgeBand = 0.48;   // |t - 0.5| at least this: within 0.02 of a face's border
static const float4 EdgeColour = float4(0.5, 0.5, 0.5, 1.0);

float4 main(float4 position : SV_Position, float4 t : TEXCOORD0) : SV_Target
{
    // One coordinate is always at a boundary (the face's own); a second one
    // makes it an edge. The test is inclusive.
    const float3 atBoundary = abs(t.xyz - 0.5) >= EdgeBand ? 1.0 : 0.0;
    if (length(atBoundary) > 1.0)
        return EdgeColour;
    return t;
}

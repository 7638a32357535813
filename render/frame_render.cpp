#include "render/frame_render.h"

#include <cstdio>

#include "render/graphics_setup.h"
#include "render/layouts.h"
#include "world/camera.h"
#include "world/path.h"

namespace {

// The constant block's source, kept between frames: its unused tail holds
// whatever it held.
ConstantBuffer constants{};

bool GraphicsComplete()
{
    return graphics.device && graphics.context && graphics.swapChain && graphics.renderTargetView &&
           graphics.vertexShader && graphics.pixelShader && graphics.inputLayout && graphics.instanceBuffer &&
           graphics.constantBuffer && graphics.depthTexture && graphics.depthStencilView;
}

// Once per set-up: a frame that cannot draw says why.
void ReportMissingGraphics()
{
    if (graphicsSetupStatus.reported) {
        return;
    }
    graphicsSetupStatus.reported = true;
    if (!graphicsSetupStatus.ran) {
        std::fprintf(stderr, "dominoes: graphics not set up; drawing nothing\n");
    } else {
        std::fprintf(stderr, "dominoes: graphics set-up failed at step %d (%s): 0x%08X; drawing nothing\n",
                     graphicsSetupStatus.step, graphicsSetupStatus.action,
                     static_cast<unsigned>(graphicsSetupStatus.code));
    }
}

}  // namespace

void RenderFrame()
{
    // 1.
    const PathPoint target = UpdateChaseCamera();

    if (!GraphicsComplete()) {
        ReportMissingGraphics();
        AdvancePath();
        return;
    }
    ID3D11DeviceContext* context = graphics.context.Get();

    // 2-4. Bind and clear colour and depth.
    context->OMSetRenderTargets(1, graphics.renderTargetView.GetAddressOf(), graphics.depthStencilView.Get());
    static constexpr float Black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(graphics.renderTargetView.Get(), Black);
    context->ClearDepthStencilView(graphics.depthStencilView.Get(), D3D11_CLEAR_DEPTH, 1.0f, 0);

    // 5-7. This frame's constants and the domino table.
    constants.View = ChaseCameraView(cameraEye, target);
    constants.Projection = ProjectionMatrix;
    constants.frame = static_cast<float>(path.stepCount);
    constants.cycle = FallCycle;
    context->UpdateSubresource(graphics.constantBuffer.Get(), 0, nullptr, &constants, 0, 0);
    context->UpdateSubresource(graphics.instanceBuffer.Get(), 0, nullptr, path.dominoes, 0, 0);

    // 8-9. All dominoes in one draw.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->DrawInstanced(DominoStripVertices, DominoCount, 0, 0);

    // 10. Shown at the next vertical blank; the result is not looked at.
    graphics.swapChain->Present(1, 0);

    // 11.
    AdvancePath();
}

// The immediate context: bindings that persist until changed, clears, buffer
// updates and the draw. Bindings hold references, as the platform's do, so a
// bound object cannot vanish under a draw. GL state is only touched when a
// binding changes, so a frame costs the same calls as plain GL.

#include <utility>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl.h"
#include "platform/gfx/internal.h"

namespace gfx {

namespace {

// Replaces a held reference with another.
template <class T>
void Rebind(T*& slot, T* object)
{
    if (slot == object) {
        return;
    }
    if (object != nullptr) {
        object->AddRef();
    }
    T* old = std::exchange(slot, object);
    if (old != nullptr) {
        old->Release();
    }
}

GLenum GlPrimitive(D3D11_PRIMITIVE_TOPOLOGY topology)
{
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED:
        break;
    }
    return GL_NONE;
}

}  // namespace

DeviceContext::DeviceContext(Device* device) : DeviceChild(ObjectKind::DeviceContext, device)
{
    MakeDeviceCurrent();
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);  // stays bound: the layer's only vertex array
    glGenFramebuffers(1, &drawFramebuffer);
    glGenFramebuffers(1, &clearFramebuffer);
    boundFramebuffer = drawFramebuffer;
    ApplyDefaultPipelineState();
}

DeviceContext::~DeviceContext()
{
    ClearState();
    if (MakeDeviceCurrent()) {
        glDeleteFramebuffers(1, &clearFramebuffer);
        glDeleteFramebuffers(1, &drawFramebuffer);
        glDeleteVertexArrays(1, &vertexArray);
    }
}

// The platform's default pipeline state, in GL terms: solid fill, back faces
// culled, clockwise front faces (GL's window y runs up like clip space, so a
// triangle that turns clockwise on screen also does so in GL's terms), depth
// test less with writes, no blending, depth 0..w in clip space.
void DeviceContext::ApplyDefaultPipelineState()
{
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    glEnable(GL_DEPTH_TEST);
    depthTestOn = true;
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (device->clipControl) {
        SetZeroToOneClipDepth();
    }
    topDown = false;
}

void DeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    if (count == 0 || viewports == nullptr) {
        hasViewport = false;
        return;
    }
    viewport = viewports[0];
    hasViewport = true;
    viewportDirty = true;
}

void DeviceContext::IASetInputLayout(InputLayout* layout)
{
    if (layout != inputLayout) {
        Rebind(inputLayout, layout);
        vertexInputDirty = true;
    }
}

void DeviceContext::IASetVertexBuffers(UINT startSlot, UINT count, Buffer* const* buffers, const UINT* strides,
                                       const UINT* offsets)
{
    if (buffers == nullptr || strides == nullptr || offsets == nullptr) {
        return;
    }
    for (UINT i = 0; i < count && startSlot + i < MaxInputSlots; ++i) {
        const UINT slot = startSlot + i;
        Rebind(vertexBuffers[slot], buffers[i]);
        vertexStrides[slot] = strides[i];
        vertexOffsets[slot] = offsets[i];
    }
    vertexInputDirty = true;
}

void DeviceContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY newTopology)
{
    topology = newTopology;
}

void DeviceContext::VSSetShader(VertexShader* shader, ID3D11ClassInstance* const* /*classInstances*/,
                                UINT /*classInstanceCount*/)
{
    if (shader != vertexShader) {
        Rebind(vertexShader, shader);
        boundProgram = 0;  // look the pair up again at the next draw
    }
}

void DeviceContext::PSSetShader(PixelShader* shader, ID3D11ClassInstance* const* /*classInstances*/,
                                UINT /*classInstanceCount*/)
{
    if (shader != pixelShader) {
        Rebind(pixelShader, shader);
        boundProgram = 0;
    }
}

void DeviceContext::VSSetConstantBuffers(UINT startSlot, UINT count, Buffer* const* buffers)
{
    if (buffers == nullptr || !MakeDeviceCurrent()) {
        return;
    }
    for (UINT i = 0; i < count && startSlot + i < MaxConstantBufferSlots; ++i) {
        const UINT slot = startSlot + i;
        Buffer* buffer = buffers[i];
        if (buffer != nullptr && (buffer->desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) == 0) {
            buffer = nullptr;  // the platform binds nothing for a buffer not made for it
        }
        Rebind(constantBuffers[slot], buffer);
        glBindBufferBase(GL_UNIFORM_BUFFER, slot, buffer != nullptr ? buffer->buffer : 0);
    }
}

bool DeviceContext::InWindow(const Texture2D* texture) const
{
    return texture->swapChainBuffer && device->backBufferInWindow;
}

void DeviceContext::FollowBackBuffer()
{
    // It moves between the window and its renderbuffer, and a headless
    // Present may give it another renderbuffer.
    if (renderTarget != nullptr && ((boundFramebuffer == 0) != InWindow(renderTarget->texture) ||
                                    (boundFramebuffer != 0 && renderTarget->texture->AttachmentKey() != attachedColour))) {
        BindFramebufferFor(renderTarget, depthStencil);
    }
}

void DeviceContext::BindFramebufferFor(RenderTargetView* view, DepthStencilView* depth)
{
    // The back buffer drawn in the window takes the window's own depth-stencil
    // buffer for whatever depth view goes with it.
    const bool inWindow = view != nullptr && InWindow(view->texture);
    // The framebuffer only ever holds the views bound now (and referenced):
    // a view that is unbound is detached at once.
    const Texture2D* colourTexture = view != nullptr && !inWindow && view->texture->MakeStorage() ? view->texture : nullptr;
    const std::uint64_t colour = colourTexture != nullptr ? colourTexture->AttachmentKey() : 0;
    const GLuint depthStencilBuffer =
        depth != nullptr && !inWindow && depth->texture->MakeStorage() ? depth->texture->glObject : 0;
    if (colour != attachedColour || depthStencilBuffer != attachedDepth) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFramebuffer);
        if (colour != attachedColour) {
            if (colourTexture != nullptr) {
                colourTexture->AttachTo(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
            } else {
                glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
            }
            attachedColour = colour;
        }
        if (depthStencilBuffer != attachedDepth) {
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      depthStencilBuffer);
            attachedDepth = depthStencilBuffer;
        }
    }
    // A target kept top row first is drawn with the clip origin at the top
    // (only such a device makes one: it has clip control).
    const bool targetTopDown = colourTexture != nullptr && colourTexture->inWindowOrder;
    if (targetTopDown != topDown) {
        SetZeroToOneClipDepth(targetTopDown);
        topDown = targetTopDown;
        viewportDirty = true;
    }
    boundFramebuffer = inWindow ? 0 : drawFramebuffer;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, boundFramebuffer);
    // Without a depth view nothing is depth tested, as with a framebuffer
    // that has no depth buffer; the window's would otherwise take part.
    const bool depthTest = !(inWindow && depth == nullptr);
    if (depthTest != depthTestOn) {
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        depthTestOn = depthTest;
    }
}

void DeviceContext::OMSetRenderTargets(UINT count, RenderTargetView* const* views, DepthStencilView* depth)
{
    if (!MakeDeviceCurrent()) {
        return;
    }
    RenderTargetView* view = count > 0 && views != nullptr ? views[0] : nullptr;
    const bool sizeMayChange = view != renderTarget;
    // Attach first, release after: a view released here may take its buffer with it.
    BindFramebufferFor(view, depth);
    Rebind(renderTarget, view);
    Rebind(depthStencil, depth);
    if (sizeMayChange) {
        viewportDirty = true;  // the viewport's GL origin depends on the target's height
    }
}

void DeviceContext::ClearRenderTargetView(RenderTargetView* view, const float colour[4])
{
    if (view == nullptr || colour == nullptr || !MakeDeviceCurrent()) {
        return;
    }
    if (view == renderTarget) {
        FollowBackBuffer();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, boundFramebuffer);
        glClearBufferfv(GL_COLOR, 0, colour);
        return;
    }
    // A view that is not bound is cleared where it is drawn: the window, or
    // its renderbuffer through a framebuffer of its own.
    if (InWindow(view->texture)) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glClearBufferfv(GL_COLOR, 0, colour);
    } else if (view->texture->MakeStorage()) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, clearFramebuffer);
        view->texture->AttachTo(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        glClearBufferfv(GL_COLOR, 0, colour);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, boundFramebuffer);
}

void DeviceContext::ClearDepthStencilView(DepthStencilView* view, UINT clearFlags, float depth,
                                          std::uint8_t stencil)
{
    if (view == nullptr || (clearFlags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) == 0 || !MakeDeviceCurrent()) {
        return;
    }
    const bool bound = view == depthStencil;
    if (bound) {
        FollowBackBuffer();
    } else if (!view->texture->MakeStorage()) {
        return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, bound ? boundFramebuffer : clearFramebuffer);
    if (!bound) {
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  view->texture->glObject);
    }
    if ((clearFlags & D3D11_CLEAR_STENCIL) != 0) {
        view->texture->stencilValue = stencil;
    }
    if ((clearFlags & D3D11_CLEAR_DEPTH) != 0) {
        // Depth alone would make the driver keep the stencil bits of every
        // pixel (a read and a masked write, a fifth of a frame on llvmpipe);
        // no draw ever writes stencil, so it still holds the value it was
        // last cleared to, and clearing both with that value is a plain fill.
        glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, view->texture->stencilValue);
    } else {
        const GLint value = stencil;
        glClearBufferiv(GL_STENCIL, 0, &value);
    }
    if (!bound) {
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, boundFramebuffer);
    }
}

void DeviceContext::UpdateSubresource(Buffer* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                                      UINT /*rowPitch*/, UINT /*depthPitch*/)
{
    if (resource == nullptr || subresource != 0 || box != nullptr || data == nullptr || !MakeDeviceCurrent()) {
        return;
    }
    // The copy-write target leaves the vertex and uniform bindings alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, resource->buffer);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(resource->desc.ByteWidth), data);
}

bool DeviceContext::ApplyProgram()
{
    if (vertexShader == nullptr || pixelShader == nullptr) {
        return false;
    }
    if (boundProgram == 0) {
        const GLuint program = device->ProgramFor(vertexShader, pixelShader);
        if (program == 0) {
            return false;
        }
        glUseProgram(program);
        boundProgram = program;
    }
    return true;
}

void DeviceContext::ApplyVertexInput()
{
    UINT wanted = 0;
    if (inputLayout != nullptr) {
        for (UINT e = 0; e < inputLayout->count; ++e) {
            const InputLayout::Attribute& attribute = inputLayout->attributes[e];
            Buffer* buffer = vertexBuffers[attribute.inputSlot];
            if (buffer == nullptr || (buffer->desc.BindFlags & D3D11_BIND_VERTEX_BUFFER) == 0) {
                continue;  // a disabled attribute reads a constant, as an unbound slot reads zeros
            }
            const UINT stride = vertexStrides[attribute.inputSlot];
            // Per-instance data starts at the start instance; the instance number itself starts at 0.
            const UINT skipped = attribute.perInstance ? vertexInputStartInstance / attribute.stepRate : 0;
            const std::uintptr_t offset =
                vertexOffsets[attribute.inputSlot] + attribute.byteOffset + std::uintptr_t{skipped} * stride;
            glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
            glVertexAttribPointer(attribute.location, static_cast<GLint>(attribute.components), GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(stride), reinterpret_cast<const void*>(offset));
            glVertexAttribDivisor(attribute.location, attribute.stepRate);
            wanted |= 1u << attribute.location;
        }
    }
    for (GLuint location = 0; location < 32; ++location) {
        const UINT bit = 1u << location;
        if ((wanted & bit) != 0 && (enabledAttributes & bit) == 0) {
            glEnableVertexAttribArray(location);
        } else if ((wanted & bit) == 0 && (enabledAttributes & bit) != 0) {
            glDisableVertexAttribArray(location);
        }
    }
    enabledAttributes = wanted;
    vertexInputDirty = false;
}

void DeviceContext::DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                                  UINT startInstance)
{
    const GLenum primitive = GlPrimitive(topology);
    if (primitive == GL_NONE || renderTarget == nullptr || !MakeDeviceCurrent() || !ApplyProgram()) {
        return;
    }
    FollowBackBuffer();
    if (vertexInputDirty || startInstance != vertexInputStartInstance) {
        vertexInputStartInstance = startInstance;
        ApplyVertexInput();
    }
    if (viewportDirty && hasViewport) {
        // The platform's viewport is measured from the target's top; GL's from
        // its first row, which is the bottom unless the target is kept top down.
        D3D11_TEXTURE2D_DESC target{};
        renderTarget->texture->GetDesc(&target);
        const float first =
            topDown ? viewport.TopLeftY : static_cast<float>(target.Height) - (viewport.TopLeftY + viewport.Height);
        glViewport(static_cast<GLint>(viewport.TopLeftX), static_cast<GLint>(first),
                   static_cast<GLsizei>(viewport.Width), static_cast<GLsizei>(viewport.Height));
        SetDepthRange(viewport.MinDepth, viewport.MaxDepth);
        viewportDirty = false;
    }
    if (!hasViewport) {
        return;  // the platform draws nothing without a viewport
    }
    glDrawArraysInstanced(primitive, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCountPerInstance),
                          static_cast<GLsizei>(instanceCount));
}

void DeviceContext::ClearState()
{
    const bool current = MakeDeviceCurrent();
    if (current) {
        BindFramebufferFor(nullptr, nullptr);
    }
    Rebind(renderTarget, static_cast<RenderTargetView*>(nullptr));
    Rebind(depthStencil, static_cast<DepthStencilView*>(nullptr));
    Rebind(vertexShader, static_cast<VertexShader*>(nullptr));
    Rebind(pixelShader, static_cast<PixelShader*>(nullptr));
    Rebind(inputLayout, static_cast<InputLayout*>(nullptr));
    for (UINT slot = 0; slot < MaxInputSlots; ++slot) {
        Rebind(vertexBuffers[slot], static_cast<Buffer*>(nullptr));
        vertexStrides[slot] = 0;
        vertexOffsets[slot] = 0;
    }
    for (UINT slot = 0; slot < MaxConstantBufferSlots; ++slot) {
        Rebind(constantBuffers[slot], static_cast<Buffer*>(nullptr));
    }
    topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    viewport = {};
    hasViewport = false;
    viewportDirty = true;
    vertexInputDirty = true;
    vertexInputStartInstance = 0;
    if (!current) {
        return;
    }
    glUseProgram(0);
    boundProgram = 0;
    for (UINT slot = 0; slot < MaxConstantBufferSlots; ++slot) {
        glBindBufferBase(GL_UNIFORM_BUFFER, slot, 0);
    }
    ApplyVertexInput();  // no layout: disables every attribute
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ApplyDefaultPipelineState();
}

}  // namespace gfx

// The swap chain: one back buffer of the set-up size, shown by the platform
// context on the window (drawn in the window's own framebuffer, or in a
// renderbuffer copied onto it), or copied out for a headless one.


#include "platform/gfx/gfx.h"
#include "platform/gfx/gl.h"
#include "platform/gfx/internal.h"

const IID IID_ID3D11Texture2D = {0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};

namespace gfx {

SwapChain::SwapChain(Device* device, HWND window, Texture2D* backBuffer)
    : DeviceChild(ObjectKind::SwapChain, device), window(window), backBuffer(backBuffer)
{
    MakeDeviceCurrent();
    GLint drawn = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &drawn);
    glGenFramebuffers(1, &readFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
    backBuffer->AttachTo(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(drawn));
}

SwapChain::~SwapChain()
{
    if (MakeDeviceCurrent()) {
        glDeleteFramebuffers(1, &readFramebuffer);
    }
    backBuffer->Release();
}

HRESULT SwapChain::GetBuffer(UINT index, REFIID interfaceId, void** buffer)
{
    HRESULT failure = S_OK;
    if (!BeginCreateCall(&failure, buffer)) {
        return failure;
    }
    if (index != 0 || buffer == nullptr) {
        return E_INVALIDARG;  // a discarding chain lets only buffer 0 be seen
    }
    if (!(interfaceId == IID_ID3D11Texture2D)) {
        return E_NOINTERFACE;
    }
    backBuffer->AddRef();
    *buffer = backBuffer;
    return S_OK;
}

HRESULT SwapChain::Present(UINT syncInterval, UINT /*flags*/)
{
    if (!MakeDeviceCurrent()) {
        return E_FAIL;
    }
    const D3D11_TEXTURE2D_DESC& desc = backBuffer->desc;
    if (!device->backBufferInWindow) {
        backBuffer->MakeStorage();   // shown or read back from its renderbuffer
    }
    // A renderbuffer may be exchanged for another (a headless device reads
    // the frame on another thread while it draws the next).
    const bool exchangeable = !device->backBufferInWindow && !backBuffer->inWindowOrder &&
                              backBuffer->storageFormat == GL_RGBA8 && backBuffer->MakeStorage();
    const std::uint32_t drawnIn = backBuffer->glObject;
    PresentPlatformContext(device->platform, window, readFramebuffer, exchangeable ? &backBuffer->glObject : nullptr,
                           static_cast<int>(desc.Width), static_cast<int>(desc.Height), syncInterval,
                           device->backBufferInWindow, backBuffer->inWindowOrder);
    if (backBuffer->glObject != drawnIn) {
        GLint read = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer);
        backBuffer->AttachTo(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    }
    // The back buffer's contents are gone after a Present (the swap effect
    // discards them), so this is where it may move: a window resized since
    // set-up shows the next frames stretched from the renderbuffer.
    device->PlaceBackBuffer(desc);
    return S_OK;
}

}  // namespace gfx

// Reference counting and the release of the GL names behind the simple
// objects.

#include "platform/gfx/gfx.h"

#include <cstdio>

#include "platform/gfx/gl.h"
#include "platform/gfx/internal.h"

namespace gfx {

Object::Object(ObjectKind kind) : kind(kind)
{
    CountObject(kind, +1);
}

Object::~Object()
{
    // This base destructor runs last, so an object still counts as alive while the derived ones
    // give up its GL names and references.
    CountObject(kind, -1);
}

UINT Object::AddRef()
{
    return ++references;
}

UINT Object::Release()
{
    // The count is kept in a local because the member is gone after delete this; a return of 0
    // means the object no longer exists.
    const UINT left = --references;
    if (left == 0) {
        delete this;
    }
    return left;
}

DeviceChild::DeviceChild(ObjectKind kind, Device* device) : Object(kind), device(device)
{
    // Each child keeps its device alive, so a derived destructor can still make the device's
    // context current to delete its GL names.
    device->AddRef();
}

DeviceChild::~DeviceChild()
{
    device->Release();
}

bool DeviceChild::MakeDeviceCurrent() const
{
    return MakePlatformContextCurrent(device->platform);
}

Texture2D::Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc, std::uint32_t glObject,
                     std::uint32_t storageFormat)
    : DeviceChild(ObjectKind::Texture2D, device), desc(desc), glObject(glObject), storageFormat(storageFormat)
{
}

// The outcome of the first call is final: later calls return it without touching GL, so Present
// can call this for each frame and a refusal is reported once.
bool Texture2D::MakeStorage()
{
    if (hasStorage || storageRefused) {
        return hasStorage;
    }
    // An error left over from earlier calls would otherwise be read below as a refused allocation
    // and bar this texture for good.
    ClearGlErrors();
    if (inWindowOrder) {
#ifdef GL_BGRA   // desktop GL only
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, glObject);
        // An unsized format with the pixels' order given: the driver keeps
        // them in that order.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(desc.Width), static_cast<GLsizei>(desc.Height),
                     0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        // Only level 0 has an image; without this limit a mipmapping filter would make the texture
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
#endif
    } else {
        glBindRenderbuffer(GL_RENDERBUFFER, glObject);
        glRenderbufferStorage(GL_RENDERBUFFER, storageFormat, static_cast<GLsizei>(desc.Width),
                              static_cast<GLsizei>(desc.Height));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    hasStorage = glGetError() == GL_NO_ERROR;
    if (!hasStorage) {
        storageRefused = true;
        Complain("no memory for a %ux%u buffer; nothing is drawn into it", desc.Width,
                     desc.Height);
    }
    return hasStorage;
}

// Acts on the framebuffer bound to target, which the caller binds first. The attachment names the
// current glObject, so it must be made again when that changes, as Present does.
void Texture2D::AttachTo(std::uint32_t target, std::uint32_t attachment) const
{
    if (inWindowOrder) {
        glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, glObject, 0);
    } else {
        glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, glObject);
    }
}

std::uint64_t Texture2D::AttachmentKey() const
{
    // Textures and renderbuffers are numbered separately, so both may be called 5. Bit 32 tells
    // them apart: renderbuffer 5 gives 5, texture 5 gives 4294967301.
    return glObject | (inWindowOrder ? std::uint64_t{1} << 32 : 0);
}

Texture2D::~Texture2D()
{
    // When the context can no longer be used, the name is left alone, as no GL call could reach
    // it.
    if (MakeDeviceCurrent()) {
        if (inWindowOrder) {
            glDeleteTextures(1, &glObject);
        } else {
            glDeleteRenderbuffers(1, &glObject);
        }
    }
}

RenderTargetView::RenderTargetView(Device* device, Texture2D* texture)
    : DeviceChild(ObjectKind::RenderTargetView, device), texture(texture)
{
    texture->AddRef();
}

RenderTargetView::~RenderTargetView()
{
    texture->Release();
}

DepthStencilView::DepthStencilView(Device* device, Texture2D* texture)
    : DeviceChild(ObjectKind::DepthStencilView, device), texture(texture)
{
    texture->AddRef();
}

DepthStencilView::~DepthStencilView()
{
    texture->Release();
}

VertexShader::VertexShader(Device* device, std::uint32_t shader, std::uint64_t serial)
    : DeviceChild(ObjectKind::VertexShader, device), shader(shader), serial(serial)
{
}

VertexShader::~VertexShader()
{
    if (MakeDeviceCurrent()) {
        device->ForgetPrograms(serial);
        // A shader still attached to a program is only marked here; GL frees it once it is
        // detached.
        glDeleteShader(shader);
    }
}

PixelShader::PixelShader(Device* device, std::uint32_t shader, std::uint64_t serial)
    : DeviceChild(ObjectKind::PixelShader, device), shader(shader), serial(serial)
{
}

PixelShader::~PixelShader()
{
    if (MakeDeviceCurrent()) {
        device->ForgetPrograms(serial);
        glDeleteShader(shader);
    }
}

InputLayout::InputLayout(Device* device, const Attribute* attributes, UINT count)
    : DeviceChild(ObjectKind::InputLayout, device), attributes{}, count(count)
{
    for (UINT i = 0; i < count; ++i) {
        // The entries are copied, so the caller's array need not outlive the call.
        this->attributes[i] = attributes[i];
    }
}

Buffer::Buffer(Device* device, const D3D11_BUFFER_DESC& desc, std::uint32_t buffer)
    : DeviceChild(ObjectKind::Buffer, device), desc(desc), buffer(buffer)
{
}

Buffer::~Buffer()
{
    if (MakeDeviceCurrent()) {
        glDeleteBuffers(1, &buffer);
    }
}

}  // namespace gfx

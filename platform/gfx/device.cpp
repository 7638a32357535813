// The device: makes the objects, links shader pairs into GL programs. And the
// call that makes a device with its context and swap chain.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl.h"
#include "platform/gfx/internal.h"
#include "platform/gfx/shader_source.h"
#include "platform/gfx/inspect.h"

namespace gfx {

// GL holds an error flag until it is read, so one left by an earlier call would be blamed on the
// next call checked. The functions that make GL objects here run this before their GL calls and
// GlErrorResult after them.
void ClearGlErrors()
{
    // Bounded, so that a driver that keeps reporting cannot hold it up.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

namespace {

// Set by the exit handler that the first D3D11CreateDeviceAndSwapChain registers, and not cleared
// afterwards. Code outside this anonymous namespace reads it through ProcessEnding().
bool processEnding = false;

// Turns the first pending GL error into an HRESULT. The answer is about the caller's own GL calls
// only if ClearGlErrors ran just before them.
HRESULT GlErrorResult()
{
    const GLenum error = glGetError();
    // GL may hold more than one flag at a time; the rest are dropped so that they are not charged
    // to the next caller.
    ClearGlErrors();
    if (error == GL_NO_ERROR) {
        return S_OK;
    }
    return error == GL_OUT_OF_MEMORY ? E_OUTOFMEMORY : E_FAIL;
}

// The flags are compared whole, not bit by bit: a render target that also asks for another binding
// gets GL_NONE, which CreateTexture2D answers with E_INVALIDARG.
GLenum RenderbufferFormat(DXGI_FORMAT format, UINT bindFlags)
{
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM && bindFlags == D3D11_BIND_RENDER_TARGET) {
        return GL_RGBA8;
    }
    if (format == DXGI_FORMAT_D24_UNORM_S8_UINT && bindFlags == D3D11_BIND_DEPTH_STENCIL) {
        return GL_DEPTH24_STENCIL8;
    }
    return GL_NONE;
}

// Every GL driver has at least these.
constexpr std::uint32_t MaxVertexAttributes = 16;

// 0 stands for a format the layer does not take, which CreateInputLayout refuses.
UINT ComponentsOf(DXGI_FORMAT format)
{
    return format == DXGI_FORMAT_R32G32B32A32_FLOAT ? 4 : 0;
}

// Compiles `count` pieces of source as one text and returns the shader's name, which the caller
// then owns, or 0 after reporting the driver's log. The lengths are passed along, so the pieces
// need no terminating zero.
GLuint CompileShader(GLenum stage, const char* const* strings, const GLint* lengths, GLsizei count,
                     const char* what)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, count, strings, lengths);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // Zeroed, so that it prints as an empty string if the driver writes no log.
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        Complain("the %s does not compile: %s", what, log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// True when neither side is 0 or beyond the driver's `limit` (a GL_MAX_*_SIZE).
bool SizeWithin(GLenum limit, UINT width, UINT height)
{
    // Starts at 0, so that a query that sets nothing refuses every size.
    GLint largest = 0;
    glGetIntegerv(limit, &largest);
    return width != 0 && height != 0 && width <= static_cast<UINT>(largest) && height <= static_cast<UINT>(largest);
}

// A render target, depth-stencil or back buffer of the given size: made now,
// given its memory at first use (Texture2D::MakeStorage).
HRESULT MakeRenderbuffer(UINT width, UINT height, GLuint* renderbuffer)
{
    // Checked now because the memory comes only at first use, when the creating call can no longer
    // return an error for a size the driver refuses.
    if (!SizeWithin(GL_MAX_RENDERBUFFER_SIZE, width, height)) {
        return E_INVALIDARG;
    }
    ClearGlErrors();
    glGenRenderbuffers(1, renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, *renderbuffer);   // creates it, so that it can be attached
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const HRESULT result = GlErrorResult();
    if (FAILED(result)) {
        // The caller gets no name to clean up: on failure it is deleted here and set to 0.
        glDeleteRenderbuffers(1, renderbuffer);
        *renderbuffer = 0;
    }
    return result;
}

// A back buffer kept in the window's B, G, R, A order: a GL texture, made
// now, given its memory at first use like a renderbuffer.
HRESULT MakeWindowOrderTexture(UINT width, UINT height, GLuint* texture)
{
    if (!SizeWithin(GL_MAX_TEXTURE_SIZE, width, height)) {
        return E_INVALIDARG;
    }
    ClearGlErrors();
    GLint bound = 0;
    // Binding is the only way to create the texture here, and it displaces what the active texture
    // unit had bound, so that name is kept and put back two calls later.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);   // creates it, so that it can be attached
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    const HRESULT result = GlErrorResult();
    if (FAILED(result)) {
        glDeleteTextures(1, texture);
        *texture = 0;
    }
    return result;
}

// The bits of one buffer of the window's framebuffer; 0 when it has none.
GLint WindowBufferBits(GLenum buffer, GLenum size)
{
    GLint type = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, buffer, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    GLint bits = 0;
    // Asking for the size of a buffer that is not there would raise a GL error, so the type is
    // asked first and 0 is returned instead.
    if (type != GL_NONE) {
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, buffer, size, &bits);
    }
    return bits;
}

}  // namespace

// True only for exactly 24 depth and 8 stencil bits, the same layout as the GL_DEPTH24_STENCIL8
// that RenderbufferFormat gives depth textures. A window with 24 and 0 gives false. The window's
// context must be current.
bool WindowHasDepthStencil()
{
    GLint drawn = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    // GL_DEPTH and GL_STENCIL name buffers of the default framebuffer only, so framebuffer 0 has
    // to be bound for the queries; the caller's binding is put back afterwards.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    const bool has = WindowBufferBits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == 24 &&
                     WindowBufferBits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) == 8;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    return has;
}

// Builds the objects that only D3D11CreateDeviceAndSwapChain makes.
struct Factory {
    // The device takes over `platform`: ~Device destroys it, so the caller must not do so once
    // this has returned.
    static Device* MakeDevice(PlatformContext* platform, const Capabilities& capabilities)
    {
        return new Device(platform, capabilities.es, capabilities.clipControl, capabilities.windowDepthStencil);
    }
    static DeviceContext* MakeContext(Device* device) { return new DeviceContext(device); }
    // `name` is a GL texture when `inWindowOrder` is set and a renderbuffer otherwise, so the flag
    // has to match the function that made it. The format is GL_RGBA8 either way.
    static Texture2D* MakeBackBuffer(Device* device, const D3D11_TEXTURE2D_DESC& desc, GLuint name,
                                     bool inWindowOrder)
    {
        auto* backBuffer = new Texture2D(device, desc, name, GL_RGBA8);
        backBuffer->swapChainBuffer = true;
        backBuffer->inWindowOrder = inWindowOrder;
        // Decides, from the size just described, whether frames can be drawn straight into the
        // window.
        device->PlaceBackBuffer(desc);
        return backBuffer;
    }
    static bool BackBufferInWindow(const Device* device) { return device->backBufferInWindow; }
    static bool HasMemory(const Texture2D* texture) { return texture->hasStorage; }
    // Right only for textures that MakeRenderbuffer made: in a back buffer kept in window order,
    // glObject names a GL texture.
    static GLuint Renderbuffer(const Texture2D* texture) { return texture->glObject; }
    static bool InWindowOrder(const Texture2D* texture) { return texture->inWindowOrder; }
    static SwapChain* MakeSwapChain(Device* device, HWND window, Texture2D* backBuffer)
    {
        return new SwapChain(device, window, backBuffer);
    }
};

}  // namespace gfx

// Works in a fixed order, since each step needs the one before: check the arguments, settle the
// size, make the platform context, the device that owns it, the back buffer, the swap chain and
// the device context. The three results are stored only at the end, once nothing can fail any
// more. The adapter, flags, feature levels and SDK version are ignored.
HRESULT WINAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter* /*adapter*/, D3D_DRIVER_TYPE driverType, HMODULE software,
                                             UINT /*flags*/, const D3D_FEATURE_LEVEL* /*featureLevels*/,
                                             UINT /*featureLevelCount*/, UINT /*sdkVersion*/,
                                             const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                             ID3D11Device** device, D3D_FEATURE_LEVEL* /*featureLevel*/,
                                             ID3D11DeviceContext** context)
{
    using namespace gfx;
    HRESULT failure = S_OK;
    // Comes before the argument checks, and its own failure code is returned unchanged.
    if (!BeginCreateCall(&failure, swapChain, device, context)) {
        return failure;
    }
    // One set-up is accepted: a hardware driver, a windowed swap chain, R8G8B8A8 pixels, a single
    // sample and a buffer usable as a render target. The null tests on `desc` come before the
    // tests that read it.
    if (driverType != D3D_DRIVER_TYPE_HARDWARE || software != nullptr || desc == nullptr || swapChain == nullptr ||
        device == nullptr || context == nullptr || desc->OutputWindow == nullptr ||
        desc->BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM || desc->SampleDesc.Count != 1 ||
        desc->SampleDesc.Quality != 0 || (desc->BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) == 0 ||
        desc->BufferCount < 1 || desc->Windowed == FALSE) {
        return E_INVALIDARG;
    }

    // A zero width or height means the window's own, as the platform does it.
    UINT width = desc->BufferDesc.Width;
    UINT height = desc->BufferDesc.Height;
    // Each side is filled in by itself: 0 x 600 on a window with a 1280 x 720 client area becomes
    // 1280 x 600.
    if (width == 0 || height == 0) {
        // Zeroed, so that a call that fills nothing in leaves a size of 0, which is refused below.
        RECT client{};
        GetClientRect(desc->OutputWindow, &client);
        width = width == 0 ? static_cast<UINT>(client.right - client.left) : width;
        height = height == 0 ? static_cast<UINT>(client.bottom - client.top) : height;
    }
    if (width == 0 || height == 0) {
        return E_INVALIDARG;
    }

    // Exit handlers run in the reverse of their registration: this one,
    // registered with the first device, runs before the destructors of the
    // holders that were made before it (the process-wide graphics objects).
    static const bool exitNoted = std::atexit([] { processEnding = true; }) == 0;
    // The variable exists for its initialiser, which runs once in the process; the cast keeps it
    // from being reported as unused.
    static_cast<void>(exitNoted);

    Capabilities capabilities;
    // Also makes the new context current, which the GL calls that make the back buffer below
    // depend on.
    PlatformContext* platform = CreatePlatformContext(desc->OutputWindow, &capabilities);
    if (platform == nullptr) {
        return E_FAIL;
    }
    // From here on the device owns the platform context, so the failure path below releases the
    // device and does not destroy the context itself.
    Device* newDevice = Factory::MakeDevice(platform, capabilities);

    // Kept as the window keeps its pixels where the clip origin can be put
    // at the top (Texture2D::inWindowOrder).
    const bool inWindowOrder = capabilities.windowBgra && capabilities.clipControl;
    GLuint name = 0;
    // Both functions leave `name` at 0 when they fail, so there is no GL object to delete on that
    // path.
    const HRESULT made =
        inWindowOrder ? MakeWindowOrderTexture(width, height, &name) : MakeRenderbuffer(width, height, &name);
    if (FAILED(made)) {
        newDevice->Release();
        return made;
    }
    // Says R8G8B8A8 even when the pixels are kept in the window's order: that order is known to
    // the layer through inWindowOrder and does not show in the description.
    const D3D11_TEXTURE2D_DESC backBufferDesc{
        width, height, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    Texture2D* backBuffer = Factory::MakeBackBuffer(newDevice, backBufferDesc, name, inWindowOrder);
    SwapChain* newSwapChain = Factory::MakeSwapChain(newDevice, desc->OutputWindow, backBuffer);
    DeviceContext* newContext = Factory::MakeContext(newDevice);

    *swapChain = newSwapChain;
    *device = newDevice;
    *context = newContext;
    return S_OK;
}

namespace gfx {

bool test::BackBufferInWindow(const Device* device)
{
    return Factory::BackBufferInWindow(device);
}

// False for null, and false until the texture has been given its memory, which happens at first
// use rather than at creation.
bool test::HasMemory(const Texture2D* texture)
{
    return texture != nullptr && Factory::HasMemory(texture);
}

bool test::BackBufferInWindowOrder(const Texture2D* backBuffer)
{
    return backBuffer != nullptr && Factory::InWindowOrder(backBuffer);
}

// Reads one stencil value through a temporary framebuffer and then puts the caller's read binding
// back. The texture must not be null and must be a depth-stencil renderbuffer. As GL counts rows,
// y = 0 is the bottom one. Where GL_STENCIL_INDEX is not defined the result is 0.
std::uint8_t test::StencilAt(const Texture2D* texture, int x, int y)
{
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              Factory::Renderbuffer(texture));
    std::uint8_t stencil = 0;
#ifdef GL_STENCIL_INDEX   // desktop GL only: WebGL cannot read stencil back
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
#else
    static_cast<void>(x);
    static_cast<void>(y);
#endif
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glDeleteFramebuffers(1, &framebuffer);
    return stencil;
}

// Takes over `platform`, which ~Device destroys. `es` decides which shader sources are accepted,
// `clipControl` whether vertex shaders are wrapped for depth, and `windowDepthStencil` whether the
// back buffer may live in the window.
Device::Device(PlatformContext* platform, bool es, bool clipControl, bool windowDepthStencil)
    : Object(ObjectKind::Device),
      platform(platform),
      es(es),
      clipControl(clipControl),
      windowDepthStencil(windowDepthStencil)
{
}

// Drawing straight into the window needs both the right depth and stencil buffers and an exact
// match in size. A 1280 x 720 back buffer on a 1920 x 1080 window fails the second test and is
// stretched onto it when presented.
void Device::PlaceBackBuffer(const D3D11_TEXTURE2D_DESC& backBuffer)
{
    backBufferInWindow = windowDepthStencil && PlatformWindowIs(platform, static_cast<int>(backBuffer.Width),
                                                                static_cast<int>(backBuffer.Height));
}

// Once this is true, ~Device and the window contexts' DestroyContext functions skip their GL and
// EGL clean-up and leave the driver's objects to the end of the process.
bool ProcessEnding()
{
    return processEnding;
}

Device::~Device()
{
    // Programs can be deleted only while their context is current, so this comes before the
    // platform context is destroyed. If it cannot be made current, they are left to go with it.
    if (!ProcessEnding() && MakePlatformContextCurrent(platform)) {
        for (const Program& entry : programs) {
            // The entry may be 0, for a pair that did not link; GL ignores that name.
            glDeleteProgram(entry.program);
        }
    }
    DestroyPlatformContext(platform);
}

// A view description is refused even if it asks for the default, so a view covers its whole
// texture. The texture must belong to this device and have been made as a render target.
HRESULT Device::CreateRenderTargetView(Texture2D* resource, const D3D11_RENDER_TARGET_VIEW_DESC* viewDesc,
                                       RenderTargetView** view)
{
    HRESULT failure = S_OK;
    if (!BeginCreateCall(&failure, view)) {
        return failure;
    }
    if (resource == nullptr || view == nullptr || viewDesc != nullptr || resource->GetDevice() != this ||
        (resource->desc.BindFlags & D3D11_BIND_RENDER_TARGET) == 0) {
        return E_INVALIDARG;
    }
    *view = new RenderTargetView(this, resource);
    return S_OK;
}

// Makes a render target or a depth-stencil texture with one mip level and one sample, and no
// initial contents, since its memory is not there yet. Sizes are checked against the driver's
// limit in MakeRenderbuffer.
HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                Texture2D** texture)
{
    HRESULT failure = S_OK;
    if (!BeginCreateCall(&failure, texture)) {
        return failure;
    }
    if (desc == nullptr || texture == nullptr || initialData != nullptr || desc->MipLevels != 1 ||
        desc->ArraySize != 1 || desc->SampleDesc.Count != 1 || desc->SampleDesc.Quality != 0 ||
        desc->Usage != D3D11_USAGE_DEFAULT || desc->CPUAccessFlags != 0 || desc->MiscFlags != 0) {
        return E_INVALIDARG;
    }
    const GLenum format = RenderbufferFormat(desc->Format, desc->BindFlags);
    // The format is tested first, so an unsupported one is refused without changing the current
    // context.
    if (format == GL_NONE || !MakePlatformContextCurrent(platform)) {
        return E_INVALIDARG;
    }
    GLuint renderbuffer = 0;
    const HRESULT made = MakeRenderbuffer(desc->Width, desc->Height, &renderbuffer);
    if (FAILED(made)) {
        return made;
    }
    *texture = new Texture2D(this, *desc, renderbuffer, format);
    return S_OK;
}

HRESULT Device::CreateDepthStencilView(Texture2D* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       DepthStencilView** view)
{
    HRESULT failure = S_OK;
    if (!BeginCreateCall(&failure, view)) {
        return failure;
    }
    if (resource == nullptr || view == nullptr || resource->GetDevice() != this ||
        (resource->desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) == 0) {
        return E_INVALIDARG;
    }
    // A description is allowed here, but only one that says what leaving it out would mean: the
    // texture's own format or DXGI_FORMAT_UNKNOWN, a plain 2D view, no flags and mip level 0.
    if (desc != nullptr && ((desc->Format != resource->desc.Format && desc->Format != DXGI_FORMAT_UNKNOWN) ||
                            desc->ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2D || desc->Flags != 0 ||
                            desc->Texture2D.MipSlice != 0)) {
        return E_INVALIDARG;
    }
    *view = new DepthStencilView(this, resource);
    return S_OK;
}

// The part that vertex and pixel shaders share. On true, the context is current and `source` looks
// into the caller's bytecode without copying it, so it is valid only as long as that memory. On
// false, `failure` holds the code to return. The bytecode is GLSL text of `size` bytes and needs
// no terminating zero.
template <typename Shader>
bool Device::BeginCreateShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* classLinkage, Shader** shader,
                               std::string_view* source, HRESULT* failure)
{
    if (!BeginCreateCall(failure, shader)) {
        return false;
    }
    if (bytecode != nullptr && size != 0 && classLinkage == nullptr && shader != nullptr) {
        *source = std::string_view(static_cast<const char*>(bytecode), size);
        // The source's dialect must match the device: ES text is refused on desktop GL, and
        // desktop text on ES.
        if (IsEsSource(*source) == es && MakePlatformContextCurrent(platform)) {
            return true;
        }
    }
    *failure = E_INVALIDARG;
    return false;
}

HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* classLinkage,
                                   VertexShader** shader)
{
    HRESULT failure = S_OK;
    std::string_view source;
    if (!BeginCreateShader(bytecode, size, classLinkage, shader, &source, &failure)) {
        return failure;
    }
    GLuint made = 0;
    // Direct3D clips depth to 0..w, GL by default to -w..w. Left alone, a vertex at z = 0, w = 1
    // would land at depth 0.5 instead of 0, so on desktop GL without clip control the source is
    // wrapped first.
    if (es || clipControl) {
        // ES sources had their depth mapped at build time; with clip control GL takes 0..w as it is.
        const char* text = source.data();
        const GLint length = static_cast<GLint>(source.size());
        made = CompileShader(GL_VERTEX_SHADER, &text, &length, 1, "vertex shader");
    } else {
        ClipDepthFixup fixup{};
        if (!WrapForClipDepth(source, &fixup)) {
            return E_INVALIDARG;
        }
        made = CompileShader(GL_VERTEX_SHADER, fixup.strings, fixup.lengths, fixup.count, "vertex shader");
    }
    if (made == 0) {
        return E_INVALIDARG;
    }
    *shader = new VertexShader(this, made, nextShaderSerial++);
    return S_OK;
}

// Unlike a vertex shader, the source is compiled as it stands on every device, since the depth
// range is settled before the pixel stage.
HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* classLinkage,
                                  PixelShader** shader)
{
    HRESULT failure = S_OK;
    std::string_view source;
    if (!BeginCreateShader(bytecode, size, classLinkage, shader, &source, &failure)) {
        return failure;
    }
    const char* text = source.data();
    const GLint length = static_cast<GLint>(source.size());
    const GLuint made = CompileShader(GL_FRAGMENT_SHADER, &text, &length, 1, "pixel shader");
    if (made == 0) {
        return E_INVALIDARG;
    }
    *shader = new PixelShader(this, made, nextShaderSerial++);
    return S_OK;
}

// Matches the elements to the vertex shader's inputs by name, which is why it needs the shader's
// source. The match has to be one to one: an element without an input, two elements for one input,
// or an input left without an element each fail the call.
HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                  const void* vertexShaderBytecode, SIZE_T size, InputLayout** layout)
{
    HRESULT failure = S_OK;
    if (!BeginCreateCall(&failure, layout)) {
        return failure;
    }
    if (elements == nullptr || count == 0 || count > MaxInputElements || vertexShaderBytecode == nullptr ||
        size == 0 || layout == nullptr) {
        return E_INVALIDARG;
    }
    VertexInput inputs[MaxVertexInputs];
    const std::string_view source(static_cast<const char*>(vertexShaderBytecode), size);
    // A negative count means the inputs could not be worked out from the source.
    const int inputCount = FindVertexInputs(source, inputs, MaxVertexInputs);
    if (inputCount < 0) {
        return E_INVALIDARG;
    }

    // Every element feeds an input of the same name and width, and every
    // input is fed: the check the platform makes against the shader's input signature.
    InputLayout::Attribute attributes[MaxInputElements] = {};
    bool fed[MaxVertexInputs] = {};
    for (UINT e = 0; e < count; ++e) {
        const D3D11_INPUT_ELEMENT_DESC& element = elements[e];
        // 0xFFFFFFFF is Direct3D's "append after the previous element"; offsets have to be given
        // in full here. Instance data with a step rate of 0 is refused too, because 0 marks
        // per-vertex data in the attribute built below.
        if (element.SemanticName == nullptr || element.InputSlot >= MaxInputSlots ||
            ComponentsOf(element.Format) == 0 || element.AlignedByteOffset == 0xFFFFFFFFu ||
            (element.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA && element.InstanceDataStepRate == 0)) {
            return E_INVALIDARG;
        }
        char name[64];
        // The index is always part of the name: semantic TEXCOORD with index 1 looks for
        // TEXCOORD1, and POSITION with index 0 for POSITION0. Upper and lower case must agree with
        // the shader.
        const int length = std::snprintf(name, sizeof name, "%s%u", element.SemanticName, element.SemanticIndex);
        // snprintf returns the length it wanted to write, so 64 or more means the name was cut
        // short; 63 characters still fit.
        if (length <= 0 || length >= static_cast<int>(sizeof name)) {
            return E_INVALIDARG;
        }
        int match = -1;
        for (int i = 0; i < inputCount; ++i) {
            if (inputs[i].name == std::string_view(name, static_cast<std::size_t>(length))) {
                match = i;
            }
        }
        // `fed` catches a second element for the same input. The input may be narrower than the
        // element, as when a shader reads two components of a four-component format, but not
        // wider.
        if (match < 0 || fed[match] || inputs[match].components > ComponentsOf(element.Format) ||
            inputs[match].location >= MaxVertexAttributes) {
            return E_INVALIDARG;
        }
        fed[match] = true;
        const bool perInstance = element.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
        // Stored in the order of the elements, with the location taken from the shader, so the two
        // orders need not agree. The step rate is 0 for per-vertex data, which is also what a GL
        // attribute divisor of 0 means.
        attributes[e] = {inputs[match].location,
                         element.InputSlot,
                         element.AlignedByteOffset,
                         ComponentsOf(element.Format),
                         perInstance,
                         perInstance ? element.InstanceDataStepRate : 0};
    }
    // Catches what the loop over the elements cannot see: an input that none of them named.
    for (int i = 0; i < inputCount; ++i) {
        if (!fed[i]) {
            return E_INVALIDARG;
        }
    }
    *layout = new InputLayout(this, attributes, count);
    return S_OK;
}

// Makes a vertex buffer or a constant buffer, not one that is both. Without initial data its
// contents are undefined until they are written.
HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                             Buffer** buffer)
{
    HRESULT failure = S_OK;
    if (!BeginCreateCall(&failure, buffer)) {
        return failure;
    }
    // Constant buffers come in steps of 16 bytes: 64 is accepted, 20 is not. The context is made
    // current last, once the description has passed every other test.
    if (desc == nullptr || buffer == nullptr || desc->ByteWidth == 0 || desc->Usage != D3D11_USAGE_DEFAULT ||
        desc->CPUAccessFlags != 0 || desc->MiscFlags != 0 ||
        (desc->BindFlags != D3D11_BIND_VERTEX_BUFFER && desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER) ||
        (desc->BindFlags == D3D11_BIND_CONSTANT_BUFFER && desc->ByteWidth % 16 != 0) ||
        (initialData != nullptr && initialData->pSysMem == nullptr) || !MakePlatformContextCurrent(platform)) {
        return E_INVALIDARG;
    }
    ClearGlErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    // This binding point is not used by drawing, so neither the vertex array's state nor the bound
    // uniform buffers are disturbed.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(desc->ByteWidth),
                 initialData != nullptr ? initialData->pSysMem : nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // This is where running out of memory shows: glBufferData allocates at once, and
    // GL_OUT_OF_MEMORY is returned as E_OUTOFMEMORY.
    const HRESULT result = GlErrorResult();
    if (FAILED(result)) {
        glDeleteBuffers(1, &name);
        return result;
    }
    *buffer = new Buffer(this, *desc, name);
    return S_OK;
}

// Links a pair the first time it is asked for and finds it in `programs` after that. Returns 0 for
// a pair that does not link, so callers have to expect that. The device keeps ownership of the
// program.
GLuint Device::ProgramFor(const VertexShader* vs, const PixelShader* ps)
{
    for (const Program& entry : programs) {
        // Compared by serial rather than by GL name, because the driver may give a deleted
        // shader's name to a new one, which would then find the old program.
        if (entry.vertexShader == vs->serial && entry.pixelShader == ps->serial) {
            return entry.program;
        }
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs->shader);
    glAttachShader(program, ps->shader);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        Complain("the vertex and pixel shader do not link: %s", log);
        glDeleteProgram(program);
        program = 0;  // remembered, so that the pair is not linked again every draw
    } else {
        // GLSL 3.30 has no binding qualifier: constant buffer slot k feeds the
        // program's k-th uniform block (the saver's shaders have one, b0).
        GLint blocks = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
        // Runs after every successful link because linking sets the bindings of the blocks to
        // their defaults. Block 0 reads slot 0, block 1 slot 1, and so on, up to the number of
        // slots.
        for (GLint block = 0; block < blocks && block < static_cast<GLint>(MaxConstantBufferSlots); ++block) {
            glUniformBlockBinding(program, static_cast<GLuint>(block), static_cast<GLuint>(block));
        }
    }
    programs.push_back({vs->serial, ps->serial, program});
    return program;
}

// Drops every program that one shader is part of, whichever stage it is. A single serial is enough
// because both stages draw from the same counter, so no vertex shader shares one with a pixel
// shader. The context must be current for the deletions.
void Device::ForgetPrograms(std::uint64_t shaderSerial)
{
    // The index moves on only when nothing was erased. If entries 1 and 2 both match, erasing 1
    // moves the other into its place, and it is looked at next.
    for (std::size_t i = 0; i < programs.size();) {
        if (programs[i].vertexShader == shaderSerial || programs[i].pixelShader == shaderSerial) {
            glDeleteProgram(programs[i].program);
            programs.erase(programs.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace gfx

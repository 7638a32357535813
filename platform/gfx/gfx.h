#pragma once

// The 3D layer the saver draws through: a small stand-in for the platform's
// device / context / swap-chain interfaces, over OpenGL (4.5 core, or 3.3 core
// without clip control; the rest of the layer keeps to calls that OpenGL ES 3.0
// also has).
//
// What it implements: reference-counted objects, creation from plain
// description structs, failures as HRESULT codes, and the pipeline behaviour
// the saver relies on: depth 0..1 in clip space, clockwise front faces with
// back faces culled, depth test less with writes, no blending, triangle
// strips, per-instance data, one draw per call.
// What it does not: index buffers, textures for sampling, blend/raster/depth
// state objects, more than one viewport or render target, mapping.
//
// The system reads it as <d3d11.h>, which names these classes as the
// platform does (ID3D11Device for Device, IDXGISwapChain for SwapChain...)
// and declares the descriptions they take.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <d3d11.h>

namespace gfx {

// Input slots and constant buffer slots the layer keeps.
inline constexpr UINT MaxInputSlots = 4;
inline constexpr UINT MaxConstantBufferSlots = 4;
inline constexpr UINT MaxInputElements = 4;

// Kinds of object, for the live-object counts the tests read.
enum class ObjectKind : std::uint32_t {
    Device,
    DeviceContext,
    SwapChain,
    Texture2D,
    RenderTargetView,
    DepthStencilView,
    VertexShader,
    PixelShader,
    InputLayout,
    Buffer,
    Count,
};

struct PlatformContext;  // the GL context behind a device (context_*.cpp)
class Device;
struct Factory;  // makes the device, its context and swap chain (device.cpp)

// Reference counting shared by every object: made with one reference,
// destroyed when the last is released.
class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    UINT AddRef();
    UINT Release();

protected:
    explicit Object(ObjectKind kind);
    virtual ~Object();

private:
    UINT references = 1;
    ObjectKind kind;
};

// An object made by a device; it keeps its device alive.
class DeviceChild : public Object {
public:
    Device* GetDevice() const { return device; }

protected:
    DeviceChild(ObjectKind kind, Device* device);
    ~DeviceChild() override;

    // Makes the device's GL context current; false when the context is gone
    // (the window system was shut down first): then GL names are left to the
    // process exit.
    bool MakeDeviceCurrent() const;

    Device* device;
};

class Texture2D final : public DeviceChild {
public:
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) const { *desc = this->desc; }

private:
    friend class Device;
    friend class DeviceContext;
    friend class SwapChain;
    friend struct Factory;
    Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc, std::uint32_t glObject, std::uint32_t storageFormat);
    ~Texture2D() override;
    // Gives the GL object its memory, the first time it is drawn into or
    // read; false (said once) if the driver has none to give.
    bool MakeStorage();
    // Attaches its memory to `attachment` of the framebuffer bound at `target`.
    void AttachTo(std::uint32_t target, std::uint32_t attachment) const;
    // What AttachTo attaches, told apart by kind: a renderbuffer and a GL
    // texture may have the same name.
    std::uint64_t AttachmentKey() const;

    D3D11_TEXTURE2D_DESC desc;
    // The GL object that holds the pixels: a renderbuffer, or a texture when
    // inWindowOrder (AttachTo attaches either).
    std::uint32_t glObject;
    // The memory comes at first use, not at creation: the back buffer drawn
    // straight into the window, and the depth buffer that goes with it, are
    // then never given any (a new buffer is zeroed by the driver, which costs
    // as much as a frame).
    std::uint32_t storageFormat;
    bool hasStorage = false;
    bool storageRefused = false;
    // The swap chain's back buffer. While the device's backBufferInWindow
    // holds, it is drawn straight into the window's own framebuffer and its
    // GL object stands unused.
    bool swapChainBuffer = false;
    // A back buffer copied onto a window is kept as the window keeps its
    // pixels: B, G, R, A (a GL texture given that order; a renderbuffer would
    // be R, G, B, A), top row first (drawn with the clip origin at the top).
    // The copy is then a plain one, where a software rasterizer would
    // otherwise turn and convert every pixel in a shader.
    bool inWindowOrder = false;
    // A depth-stencil buffer's stencil: the value it was last cleared to (0
    // before), which every pixel holds, since the pipeline never tests or
    // writes stencil.
    std::uint8_t stencilValue = 0;
};

class RenderTargetView final : public DeviceChild {
private:
    friend class Device;
    friend class DeviceContext;
    RenderTargetView(Device* device, Texture2D* texture);
    ~RenderTargetView() override;

    Texture2D* texture;  // referenced
};

class DepthStencilView final : public DeviceChild {
private:
    friend class Device;
    friend class DeviceContext;
    DepthStencilView(Device* device, Texture2D* texture);
    ~DepthStencilView() override;

    Texture2D* texture;  // referenced
};

class VertexShader final : public DeviceChild {
private:
    friend class Device;
    friend class DeviceContext;
    VertexShader(Device* device, std::uint32_t shader, std::uint64_t serial);
    ~VertexShader() override;

    std::uint32_t shader;  // GL shader object
    std::uint64_t serial;  // names the shader in the device's program cache
};

class PixelShader final : public DeviceChild {
private:
    friend class Device;
    friend class DeviceContext;
    PixelShader(Device* device, std::uint32_t shader, std::uint64_t serial);
    ~PixelShader() override;

    std::uint32_t shader;
    std::uint64_t serial;
};

class InputLayout final : public DeviceChild {
private:
    friend class Device;
    friend class DeviceContext;
    struct Attribute {
        std::uint32_t location;   // GL vertex attribute of the element
        UINT inputSlot;
        UINT byteOffset;
        UINT components;
        bool perInstance;
        UINT stepRate;
    };
    InputLayout(Device* device, const Attribute* attributes, UINT count);
    ~InputLayout() override = default;

    Attribute attributes[MaxInputElements];
    UINT count;
};

class Buffer final : public DeviceChild {
public:
    void GetDesc(D3D11_BUFFER_DESC* desc) const { *desc = this->desc; }

private:
    friend class Device;
    friend class DeviceContext;
    Buffer(Device* device, const D3D11_BUFFER_DESC& desc, std::uint32_t buffer);
    ~Buffer() override;

    D3D11_BUFFER_DESC desc;
    std::uint32_t buffer;  // GL buffer name
};

class Device final : public Object {
public:
    HRESULT CreateRenderTargetView(Texture2D* resource, const D3D11_RENDER_TARGET_VIEW_DESC* viewDesc,
                                   RenderTargetView** view);
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                            Texture2D** texture);
    HRESULT CreateDepthStencilView(Texture2D* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   DepthStencilView** view);
    // `bytecode` is the compiled shader as this platform's build makes it: GLSL text.
    HRESULT CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* classLinkage,
                               VertexShader** shader);
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* classLinkage,
                              PixelShader** shader);
    // Validates the elements against the vertex shader's inputs: an element
    // "SEMANTIC" index n feeds the vertex shader input named SEMANTICn.
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* vertexShaderBytecode,
                              SIZE_T size, InputLayout** layout);
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData, Buffer** buffer);

private:
    friend class Object;
    friend class DeviceChild;
    friend class DeviceContext;
    friend class VertexShader;
    friend class PixelShader;
    friend class SwapChain;
    friend struct Factory;
    Device(PlatformContext* platform, bool es, bool clipControl, bool windowDepthStencil);
    ~Device() override;

    // How both shader create calls start: BeginCreateCall, the arguments
    // checked, the source's GLSL flavour matched against the context's, the
    // context made current. False with `*failure` set when the call ends here.
    template <typename Shader>
    bool BeginCreateShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* classLinkage, Shader** shader,
                           std::string_view* source, HRESULT* failure);

    struct Program {
        std::uint64_t vertexShader;
        std::uint64_t pixelShader;
        std::uint32_t program;
    };
    // The GL program of a shader pair, linked on first use.
    std::uint32_t ProgramFor(const VertexShader* vs, const PixelShader* ps);
    void ForgetPrograms(std::uint64_t shaderSerial);
    // Where the back buffer (of this size) is drawn until the next Present:
    // in the window when its framebuffer is the same size and has the depth
    // and stencil buffer a frame needs; in the renderbuffer otherwise.
    void PlaceBackBuffer(const D3D11_TEXTURE2D_DESC& backBuffer);

    PlatformContext* platform;
    bool es;           // an OpenGL ES / WebGL2 context: takes "#version 300 es" shaders
    bool clipControl;  // depth 0..1 set by glClipControl; otherwise vertex shaders are wrapped
    bool windowDepthStencil;  // the window's framebuffer has 24-bit depth and 8-bit stencil
    // The back buffer is the window's framebuffer this frame, so Present only
    // swaps: no copy, and no code for one to compile on the first frame.
    bool backBufferInWindow = false;
    std::vector<Program> programs;
    std::uint64_t nextShaderSerial = 1;
};

class DeviceContext final : public DeviceChild {
public:
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
    void IASetInputLayout(InputLayout* layout);
    void IASetVertexBuffers(UINT startSlot, UINT count, Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets);
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
    void VSSetShader(VertexShader* shader, ID3D11ClassInstance* const* classInstances, UINT classInstanceCount);
    void VSSetConstantBuffers(UINT startSlot, UINT count, Buffer* const* buffers);
    void PSSetShader(PixelShader* shader, ID3D11ClassInstance* const* classInstances, UINT classInstanceCount);
    void OMSetRenderTargets(UINT count, RenderTargetView* const* views, DepthStencilView* depthStencil);
    void ClearRenderTargetView(RenderTargetView* view, const FLOAT colour[4]);
    void ClearDepthStencilView(DepthStencilView* view, UINT clearFlags, FLOAT depth, UINT8 stencil);
    // Whole-resource updates of buffers (subresource 0, no box, no pitches).
    void UpdateSubresource(Buffer* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch);
    void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex, UINT startInstance);
    // Drops every binding and returns the state to its defaults.
    void ClearState();

private:
    friend struct Factory;
    explicit DeviceContext(Device* device);
    ~DeviceContext() override;

    void ApplyDefaultPipelineState();
    // True when `texture` is the back buffer and is drawn in the window now.
    bool InWindow(const Texture2D* texture) const;
    void BindFramebufferFor(RenderTargetView* view, DepthStencilView* depthStencil);
    // Binds the bound views again if the back buffer moved at a Present.
    void FollowBackBuffer();
    void ApplyVertexInput();
    bool ApplyProgram();

    // Bindings, each holding a reference.
    RenderTargetView* renderTarget = nullptr;
    DepthStencilView* depthStencil = nullptr;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    InputLayout* inputLayout = nullptr;
    Buffer* vertexBuffers[MaxInputSlots] = {};
    UINT vertexStrides[MaxInputSlots] = {};
    UINT vertexOffsets[MaxInputSlots] = {};
    Buffer* constantBuffers[MaxConstantBufferSlots] = {};
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    D3D11_VIEWPORT viewport = {};
    bool hasViewport = false;

    // GL objects of the context and what they currently hold, so that a frame
    // issues no call that changes nothing.
    std::uint32_t vertexArray = 0;
    std::uint32_t drawFramebuffer = 0;
    std::uint32_t clearFramebuffer = 0;
    std::uint64_t attachedColour = 0;   // Texture2D::AttachmentKey
    bool topDown = false;               // the bound target is kept top row first (clip origin at the top)
    std::uint32_t attachedDepth = 0;
    std::uint32_t boundFramebuffer = 0;  // where draws go: drawFramebuffer, or 0 for the window
    bool depthTestOn = true;
    std::uint32_t boundProgram = 0;
    UINT vertexInputStartInstance = 0;
    bool vertexInputDirty = true;
    bool viewportDirty = true;
    UINT enabledAttributes = 0;  // bit mask of enabled GL vertex attributes
};

class SwapChain final : public DeviceChild {
public:
    // Buffer 0 is the back buffer, as IID_ID3D11Texture2D; a new reference
    // to it.
    HRESULT GetBuffer(UINT index, REFIID interfaceId, void** buffer);
    // Shows the back buffer: on a window, stretched to the window's current
    // size; headless, read back when the host asked for the picture (see
    // PictureRequests), else copied into the target's presentedPixels.
    HRESULT Present(UINT syncInterval, UINT flags);

private:
    friend struct Factory;
    SwapChain(Device* device, HWND window, Texture2D* backBuffer);
    ~SwapChain() override;

    HWND window;
    Texture2D* backBuffer;  // owned reference
    std::uint32_t readFramebuffer = 0;
};

}  // namespace gfx

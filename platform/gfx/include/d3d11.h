#pragma once

// Our stand-in for the platform's <d3d11.h>: the descriptions, flags and
// interfaces the system draws through, under the platform's names, member
// spellings and values, so that the same code builds against the real
// header on Windows. The interfaces are the graphics layer's objects
// (platform/gfx/gfx.h) under the platform's names; their methods take the
// narrowest types the calls need (a buffer where the platform takes any
// resource).

#include <windows.h>
#include <dxgi.h>

enum D3D_DRIVER_TYPE : UINT {
    D3D_DRIVER_TYPE_UNKNOWN = 0,
    D3D_DRIVER_TYPE_HARDWARE = 1,
};

// The level the layer stands for; it is neither asked for nor reported.
enum D3D_FEATURE_LEVEL : UINT { D3D_FEATURE_LEVEL_11_0 = 0xb000 };

inline constexpr UINT D3D11_SDK_VERSION = 7;

enum D3D11_PRIMITIVE_TOPOLOGY : UINT {
    D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

enum D3D11_USAGE : UINT { D3D11_USAGE_DEFAULT = 0 };

enum D3D11_BIND_FLAG : UINT {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
};

enum D3D11_CLEAR_FLAG : UINT {
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

enum D3D11_INPUT_CLASSIFICATION : UINT {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
};

enum D3D11_DSV_DIMENSION : UINT {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
};

struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D11_TEX2D_DSV {
    UINT MipSlice;
};

struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
    };
};

struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};

struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};

struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

// Taken only as null: whole resources, default views, no class linkage.
struct D3D11_BOX;
struct D3D11_RENDER_TARGET_VIEW_DESC;
class ID3D11ClassLinkage;
class ID3D11ClassInstance;

namespace gfx {
class Device;
class DeviceContext;
class SwapChain;
class Texture2D;
class RenderTargetView;
class DepthStencilView;
class VertexShader;
class PixelShader;
class InputLayout;
class Buffer;
}  // namespace gfx

using ID3D11Device = gfx::Device;
using ID3D11DeviceContext = gfx::DeviceContext;
using IDXGISwapChain = gfx::SwapChain;
using ID3D11Texture2D = gfx::Texture2D;
using ID3D11RenderTargetView = gfx::RenderTargetView;
using ID3D11DepthStencilView = gfx::DepthStencilView;
using ID3D11VertexShader = gfx::VertexShader;
using ID3D11PixelShader = gfx::PixelShader;
using ID3D11InputLayout = gfx::InputLayout;
using ID3D11Buffer = gfx::Buffer;

// What IDXGISwapChain::GetBuffer hands out: the only interface it has.
extern const IID IID_ID3D11Texture2D;

// Makes a device, its immediate context and a swap chain on
// desc->OutputWindow (an on-screen window: a GL context on its SDL window; a
// headless one: an EGL surfaceless context). The back buffer is desc's size
// whatever the window's. The adapter, feature levels and the reported feature
// level are accepted for the caller's sake and not used: there is one GL
// driver.
HRESULT WINAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                             UINT flags, const D3D_FEATURE_LEVEL* featureLevels,
                                             UINT featureLevelCount, UINT sdkVersion,
                                             const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                             ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                                             ID3D11DeviceContext** context);

// The interfaces' definitions.
#include "platform/gfx/gfx.h"

#pragma once

// What the layer's files share: the platform context interface (implemented
// once per platform: context_desktop.cpp here, a WebGL2 one for the browser),
// how a create call starts, and the points the tests' link wraps. The desktop's
// context has one kind per window target (desktop_context.h).

#include <cstdint>

#include "platform/gfx/gfx.h"

namespace gfx {

// One line on standard error, printf-formatted, as the program's other
// complaints say theirs: the program's name first; no newline in `format`.
[[gnu::format(printf, 1, 2)]] void Complain(const char* format, ...);

// What a context can do, found out when it is made.
struct Capabilities {
    bool es = false;           // OpenGL ES / WebGL2: shaders are "#version 300 es"
    bool clipControl = false;  // glClipControl is there (GL 4.5 or ARB_clip_control)
    // A window whose own framebuffer has a 24-bit depth and 8-bit stencil
    // buffer, as the back buffer's depth view is: frames can be drawn in it.
    bool windowDepthStencil = false;
    // The window's framebuffer keeps its pixels as B, G, R, A in memory.
    bool windowBgra = false;
};

// Makes a GL context for `window` and makes it current, of the kind its
// target is (HostWindow::target). nullptr on failure (the reason on
// standard error).
PlatformContext* CreatePlatformContext(HWND window, Capabilities* capabilities);
// Destroys the context and everything the driver made for it; once the
// process has begun to exit (ProcessEnding), frees only the layer's own
// memory and leaves the driver's objects for the process's end to reclaim.
void DestroyPlatformContext(PlatformContext* context);

// True from the moment the process begins to exit, before the graphics
// objects held for its life are released. Destroying a GL context frees
// every shader variant the driver compiled for it, milliseconds that would
// only delay the end.
bool ProcessEnding();

// Makes `context` current if it is not. False when it can no longer be used
// because the window system was shut down before it.
bool MakePlatformContextCurrent(PlatformContext* context);

// True when the current context's window framebuffer has a 24-bit depth and
// 8-bit stencil buffer, like the depth view a frame binds with the back buffer.
bool WindowHasDepthStencil();

// True when the current context's window framebuffer keeps its pixels as B,
// G, R, A in memory (desktop GL only).
bool WindowKeepsBgra();

// True when `context` draws on a window that is width x height now (the
// HostWindow's size).
bool PlatformWindowIs(PlatformContext* context, int width, int height);

// Shows the picture in framebuffer `source` (width x height, bottom row
// first as GL keeps it): on a window stretched to the window's size (as the
// host keeps it in the HostWindow), then swapped; headless read back for the
// host when it asked for it (PictureTarget::requests), or, when it asks for
// none, copied into the target's presentedPixels, top row first. `drawnInWindow`:
// the picture was drawn in the window's own framebuffer, so it is only
// swapped; `topDown`: the picture in `source` is kept top row first
// (Texture2D::inWindowOrder). Leaves the framebuffer and buffer bindings as
// it found them.
// `backBuffer`, when not null: the back buffer's renderbuffer (RGBA8), which
// a headless Present may exchange for another of its size and format (its
// contents are gone after a Present), the frame then read from the old one.
void PresentPlatformContext(PlatformContext* context, HWND window, std::uint32_t source, std::uint32_t* backBuffer,
                            int width, int height, UINT syncInterval, bool drawnInWindow, bool topDown);

// Copies a rectangle of the picture bound for reading, measured from its top
// in its pixels, onto the whole window framebuffer bound for drawing,
// `width` x `height`, stretched if the sizes differ. A picture kept top row
// first (`topDown`) comes with the rows turned, which GL counts from the
// bottom of a window: the window keeps its rows top first too, so the copy
// is a plain one. `pictureHeight` is the whole picture's.
void BlitOntoWindow(int pictureHeight, bool topDown, int left, int top, int right, int bottom, int width,
                    int height);

// The points a test's link wraps (tests/gfx/gfx_faults.h), each in a file
// of its own (seams.cpp), so that the calls to it stay calls: whether a
// create call goes ahead (always; false, with `*failure` set, where a test
// injects a driver's failure), and an object of `kind` made (+1) or gone (-1)
// (nothing to do; a test counts them).
bool CreateCallGoesAhead(HRESULT* failure);
void CountObject(ObjectKind kind, int change);

// How every create call starts: its out-pointers cleared, so that a failed
// call leaves them null, then the call let go ahead (see CreateCallGoesAhead).
template <typename... Made>
bool BeginCreateCall(HRESULT* failure, Made**... made)
{
    ((made != nullptr ? void(*made = nullptr) : void()), ...);
    return CreateCallGoesAhead(failure);
}

// Clears GL's error flags, so that the next check sees only what follows.
void ClearGlErrors();

}  // namespace gfx

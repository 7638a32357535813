// The platform context on the desktop: which GL context a device draws with
// and how its back buffer reaches the screen. Swap this file to move the layer
// to another window system (the browser has its own).
//
// On-screen windows: a GL context on the host's SDL window (GLX on X11; EGL
// there presents far slower under Xvfb; EGL on Wayland). Headless: an EGL
// surfaceless context on Mesa, which has no default framebuffer at all. The
// back buffer is a framebuffer object of the set-up size, unless the device
// draws it straight into the window (same size, with a depth-stencil buffer).
//
// A window the host makes of Wayland surfaces of its own (full screen over
// every output, or a layer of the desktop) is drawn through EGL on the
// host's connection: egl_surfaces.cpp.

#include <epoxy/egl.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/gfx/egl_surfaces.h"
#include "platform/gfx/gl.h"
#include "platform/gfx/headless_reader.h"
#include "platform/gfx/internal.h"
#include "platform/winapi/host_window.h"

namespace gfx {

struct PlatformContext {
    HostWindow* host = nullptr;       // on-screen: its SDL window, its size as the host keeps it
    void* sdlContext = nullptr;        // on the host's SDL window, through its GL calls:
    const WindowGl* gl = nullptr;      // those that came with the window
    EGLContext eglContext = EGL_NO_CONTEXT;  // headless
    EglSurfaces* surfaces = nullptr;  // on the host's own Wayland surfaces
    int swapInterval = -1;            // last one asked for
    std::vector<std::uint8_t> row;    // headless: one row, for turning the picture upright
    HeadlessReader* reader = nullptr; // headless: reads pictures asked for later, from the first
    bool noReader = false;            // it could not be started: pictures are read at once
    HostWindow* readFor = nullptr;    // whose requests were told how to drop what is in reading

    std::vector<std::uint8_t> still;  // headless: a picture the host gives no memory for
};

namespace {

EGLDisplay headlessDisplay = EGL_NO_DISPLAY;

struct Version {
    int major;
    int minor;
};
// Tried in turn: 4.5 core has clip control; 3.3 core is the least the layer needs.
constexpr Version WantedVersions[] = {{4, 5}, {3, 3}};

bool Allowed(Version version)
{
    const int limit = GlVersionLimit();
    return limit == 0 || version.major * 10 + version.minor <= limit;
}

}  // namespace

void FindCapabilities(Capabilities* capabilities)
{
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    const Version version{major, minor};
    capabilities->es = false;
    capabilities->clipControl = Allowed({4, 5}) && (version.major * 10 + version.minor >= 45 ||
                                                     epoxy_has_gl_extension("GL_ARB_clip_control"));
}

EGLContext CreateCoreContext(EGLDisplay display, EGLConfig config, EGLContext share)
{
    for (const Version version : WantedVersions) {
        if (!Allowed(version)) {
            continue;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     version.major,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     version.minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        EGLContext made = eglCreateContext(display, config, share, attributes);
        if (made != EGL_NO_CONTEXT) {
            return made;
        }
    }
    return EGL_NO_CONTEXT;
}

namespace {

PlatformContext* CreateOnScreen(HWND window, Capabilities* capabilities)
{
    if (window->gl == nullptr) {
        std::fprintf(stderr, "gfx: the window came without its GL calls\n");
        return nullptr;
    }
    void* made = nullptr;
    for (const Version version : WantedVersions) {
        if (!Allowed(version)) {
            continue;
        }
        made = window->gl->createContext(window->sdl, version.major, version.minor);
        if (made != nullptr) {
            break;
        }
    }
    if (made == nullptr) {
        std::fprintf(stderr, "gfx: no OpenGL 3.3 core context on the window: %s\n", window->gl->lastError());
        return nullptr;
    }
    auto* context = new PlatformContext;
    context->host = window;
    context->sdlContext = made;  // made current with it
    context->gl = window->gl;
    FindCapabilities(capabilities);
    capabilities->windowDepthStencil = WindowHasDepthStencil();  // the window's visual decides
    capabilities->windowBgra = WindowKeepsBgra();
    return context;
}

bool OpenHeadlessDisplay()
{
    if (headlessDisplay != EGL_NO_DISPLAY) {
        return true;
    }
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        std::fprintf(stderr, "gfx: headless drawing needs EGL_MESA_platform_surfaceless\n");
        return false;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        std::fprintf(stderr, "gfx: no surfaceless EGL display (0x%x)\n", static_cast<unsigned>(eglGetError()));
        return false;
    }
    headlessDisplay = display;
    return true;
}

PlatformContext* CreateHeadless(Capabilities* capabilities)
{
    if (!OpenHeadlessDisplay() || eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return nullptr;
    }
    if (!epoxy_has_egl_extension(headlessDisplay, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(headlessDisplay, "EGL_KHR_no_config_context")) {
        std::fprintf(stderr, "gfx: headless drawing needs surfaceless EGL contexts without a config\n");
        return nullptr;
    }
    EGLContext made = CreateCoreContext(headlessDisplay, EGL_NO_CONFIG_KHR);
    if (made == EGL_NO_CONTEXT || eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, made) != EGL_TRUE) {
        std::fprintf(stderr, "gfx: no headless OpenGL 3.3 core context (0x%x)\n",
                     static_cast<unsigned>(eglGetError()));
        if (made != EGL_NO_CONTEXT) {
            eglDestroyContext(headlessDisplay, made);
        }
        return nullptr;
    }
    auto* context = new PlatformContext;
    context->eglContext = made;
    FindCapabilities(capabilities);
    return context;
}

// The window's GL calls must not run once the host has shut its window
// system down; the driver's memory then goes with the process.
bool Usable(const PlatformContext* context)
{
    return context->sdlContext == nullptr || context->gl->usable();
}

void SetSwapInterval(PlatformContext* context, int interval)
{
    if (interval != context->swapInterval) {
        // A refusal (Xvfb has no vertical blank) leaves pacing to the host's timer.
        context->gl->setSwapInterval(interval);
        context->swapInterval = interval;
    }
}

void SwapWindow(PlatformContext* context, UINT syncInterval)
{
    SetSwapInterval(context, syncInterval > 0 ? 1 : 0);
    context->gl->swap(context->host->sdl);
}

void PresentOnScreen(PlatformContext* context, GLuint source, int width, int height, UINT syncInterval,
                     bool drawnInWindow, bool topDown)
{
    if (drawnInWindow) {
        SwapWindow(context, syncInterval);
        return;
    }
    GLint drawn = 0;
    GLint read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawn);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);

    // The window may have been resized since set-up: the picture is stretched
    // to fill it, at the size the host knows (SDL's goes stale for a window
    // that is not its own).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    BlitOntoWindow(height, topDown, 0, 0, width, height, context->host->width, context->host->height);
    SwapWindow(context, syncInterval);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawn));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

// Reads the picture in framebuffer `source` as RGBA, bottom row first, into
// `destination`, client memory.
void ReadPixels(GLuint source, int width, int height, void* destination)
{
    GLint read = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, destination);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

// Every picture into window->presentedPixels, top row first, at once.
void CopyEveryPicture(PlatformContext* context, HWND window, GLuint source, int width, int height)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);
    if (window->presentedPixels.size() != bytes) {
        window->presentedPixels.assign(bytes, 0);  // once, at the first frame
    }
    if (context->row.size() != rowBytes) {
        context->row.assign(rowBytes, 0);
    }
    ReadPixels(source, width, height, window->presentedPixels.data());

    // GL's rows run bottom-up; the platform's back buffer top-down.
    std::uint8_t* pixels = window->presentedPixels.data();
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* upper = pixels + rowBytes * static_cast<std::size_t>(top);
        std::uint8_t* lower = pixels + rowBytes * static_cast<std::size_t>(bottom);
        std::memcpy(context->row.data(), upper, rowBytes);
        std::memcpy(upper, lower, rowBytes);
        std::memcpy(lower, context->row.data(), rowBytes);
    }
}

// Reads the picture asked for straight into the host's memory (or the
// context's own) and hands it over. The read waits for the frame to finish:
// llvmpipe copies into a pack buffer at once as well, so one copy made now
// costs least.
void ReadBackNow(PlatformContext* context, const PictureRequests& requests, GLuint source, int width, int height,
                 std::uint64_t present)
{
    std::uint8_t* destination = nullptr;
    if (requests.destination != nullptr) {
        destination = requests.destination(requests.host);
        if (destination == nullptr) {
            return;  // the host takes no picture now
        }
    } else {
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        if (context->still.size() != bytes) {
            context->still.assign(bytes, 0);
        }
        destination = context->still.data();
    }
    ReadPixels(source, width, height, destination);   // the layer never binds a pack buffer
    if (requests.receive != nullptr) {
        PresentedPicture picture;
        picture.rgba = destination;
        picture.width = width;
        picture.height = height;
        picture.present = present;
        requests.receive(requests.host, picture);
    }
}

// Ends the reader: what it had not handed over is dropped, and the host's
// requests no longer lead to it.
void StopReading(PlatformContext* context)
{
    StopHeadlessReader(context->reader, !ProcessEnding() && MakePlatformContextCurrent(context));
    context->reader = nullptr;
    // At the process's end the host and its requests may be gone already.
    PictureRequests* requests = context->readFor != nullptr && !ProcessEnding() ? context->readFor->pictures : nullptr;
    if (requests != nullptr && requests->layer == context) {
        requests->dropInReading = nullptr;
        requests->layer = nullptr;
    }
}

// Hands over the pictures read so far, in order, waiting until at most
// `left` are in reading.
void HandOverRead(PlatformContext* context, const PictureRequests& requests, int left)
{
    if (context->reader == nullptr) {
        return;
    }
    ReadPicture read;
    while (NextReadPicture(context->reader, PicturesInReading(context->reader) > left, &read)) {
        if (requests.receive != nullptr) {
            PresentedPicture picture;
            picture.rgba = read.rgba;
            picture.width = read.width;
            picture.height = read.height;
            picture.present = read.present;
            requests.receive(requests.host, picture);
        }
    }
}

// Queues the picture for the reader, once there is room in its ring, and
// gives the back buffer another renderbuffer; false when there is no reader.
bool ReadBackLater(PlatformContext* context, HWND window, PictureRequests& requests, std::uint32_t* backBuffer,
                   int width, int height, std::uint64_t present)
{
    if (context->reader == nullptr && !context->noReader) {
        context->reader = StartHeadlessReader(headlessDisplay, context->eglContext);
        context->noReader = context->reader == nullptr;
    }
    if (context->reader != nullptr && requests.dropInReading == nullptr) {
        requests.dropInReading = [](void* layer) { DropRead(static_cast<PlatformContext*>(layer)->reader); };
        requests.layer = context;
        context->readFor = window;
    }
    // A renderbuffer for each picture that may be in reading.
    const int places = std::min(requests.later, HeadlessReaderMost);
    if (context->reader != nullptr && !ReaderFits(context->reader, width, height, places)) {
        HandOverRead(context, requests, 0);
        if (!MakeReaderRing(context->reader, width, height, places)) {
            // No memory for it: every picture is read at once from now on.
            StopReading(context);
            context->noReader = true;
        }
    }
    if (context->reader == nullptr) {
        return false;
    }
    HandOverRead(context, requests, places - 1);
    std::uint8_t* destination = requests.destination(requests.host);
    if (destination != nullptr) {
        QueueRead(context->reader, backBuffer, width, height, destination, present);
    }
    return true;
}

void PresentHeadless(PlatformContext* context, HWND window, GLuint source, std::uint32_t* backBuffer, int width,
                     int height)
{
    ++window->presentCount;
    PictureRequests* requests = window->pictures;
    if (requests == nullptr) {
        CopyEveryPicture(context, window, source, width, height);
        return;
    }
    if (requests->next) {
        requests->next = false;
        if (requests->later > 0 && requests->destination != nullptr && backBuffer != nullptr &&
            ReadBackLater(context, window, *requests, backBuffer, width, height, window->presentCount)) {
            return;
        }
        HandOverRead(context, *requests, 0);
        ReadBackNow(context, *requests, source, width, height, window->presentCount);
        return;
    }
    // Nothing asked for: the frame's GL work is all there is.
    HandOverRead(context, *requests, 0);
}

}  // namespace

bool WindowKeepsBgra()
{
    // Mesa gives windows the X visuals and Wayland buffer formats with red
    // in the third byte (XRGB8888, ARGB8888 on a little-endian machine).
    // GL cannot say so of a window without alpha (it names RGBA as the read
    // format of both orders); a window kept the other way round would only
    // make the copy convert again, as an RGBA back buffer does.
    return std::endian::native == std::endian::little;
}

PlatformContext* CreatePlatformContext(HWND window, Capabilities* capabilities)
{
    if (window->surfaces.nativeDisplay != nullptr) {
        EglSurfaces* surfaces = CreateEglSurfaces(window, capabilities);
        if (surfaces == nullptr) {
            return nullptr;
        }
        auto* context = new PlatformContext;
        context->host = window;
        context->surfaces = surfaces;
        return context;
    }
    return window->sdl != nullptr ? CreateOnScreen(window, capabilities) : CreateHeadless(capabilities);
}

void DestroyPlatformContext(PlatformContext* context)
{
    if (context == nullptr) {
        return;
    }
    if (context->reader != nullptr) {
        StopReading(context);
    }
    if (context->surfaces != nullptr) {
        DestroyEglSurfaces(context->surfaces);
    } else if (ProcessEnding()) {
        // The driver's context goes with the process.
    } else if (context->sdlContext != nullptr) {
        if (Usable(context)) {
            context->gl->deleteContext(context->host->sdl, context->sdlContext);
        }
    } else {
        if (eglGetCurrentContext() == context->eglContext) {
            eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(headlessDisplay, context->eglContext);
    }
    delete context;
}

bool MakePlatformContextCurrent(PlatformContext* context)
{
    if (!Usable(context)) {
        return false;
    }
    // Asks the window system rather than remembering: other code (tests,
    // benchmarks) may make contexts of its own current in between.
    if (context->surfaces != nullptr) {
        return MakeEglSurfacesCurrent(context->surfaces);
    }
    if (context->sdlContext != nullptr) {
        return context->gl->makeCurrent(context->host->sdl, context->sdlContext);
    }
    return eglGetCurrentContext() == context->eglContext ||
           eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context->eglContext) == EGL_TRUE;
}

bool PlatformWindowIs(PlatformContext* context, int width, int height)
{
    if (context->surfaces != nullptr) {
        return EglSurfacesAre(context->surfaces, width, height);
    }
    if (context->sdlContext == nullptr) {
        return false;
    }
    return context->host->width == width && context->host->height == height;
}

void BlitOntoWindow(int pictureHeight, bool topDown, int left, int top, int right, int bottom, int width, int height)
{
    const GLenum filter = right - left == width && bottom - top == height ? GL_NEAREST : GL_LINEAR;
    if (topDown) {
        glBlitFramebuffer(left, top, right, bottom, 0, height, width, 0, GL_COLOR_BUFFER_BIT, filter);
    } else {
        glBlitFramebuffer(left, pictureHeight - bottom, right, pictureHeight - top, 0, 0, width, height,
                          GL_COLOR_BUFFER_BIT, filter);
    }
}

void PresentPlatformContext(PlatformContext* context, HWND window, std::uint32_t source, std::uint32_t* backBuffer,
                            int width, int height, UINT syncInterval, bool drawnInWindow, bool topDown)
{
    if (context->surfaces != nullptr) {
        PresentOnEglSurfaces(context->surfaces, source, width, height, syncInterval, drawnInWindow, topDown);
    } else if (context->sdlContext != nullptr) {
        PresentOnScreen(context, source, width, height, syncInterval, drawnInWindow, topDown);
    } else {
        PresentHeadless(context, window, source, backBuffer, width, height);
    }
}

}  // namespace gfx

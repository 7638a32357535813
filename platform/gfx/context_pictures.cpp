// The platform context without a display (PictureTarget): an EGL
// surfaceless context on Mesa, which has no default framebuffer at all. Each
// Present reads the picture back for the host, or only the pictures it asks
// for: at once, or those it lets come later on the reader's thread
// (headless_reader.h) while the next frames are drawn.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/gfx/desktop_context.h"
#include "platform/gfx/gl.h"
#include "platform/gfx/headless_reader.h"

namespace gfx {

struct PictureContext {
    EGLContext context = EGL_NO_CONTEXT;
    std::vector<std::uint8_t> row;    // one row, for turning the picture upright
    std::vector<std::uint8_t> still;  // a picture the host gives no memory for
    HeadlessReader* reader = nullptr; // reads the pictures asked for later, from the first
    bool noReader = false;            // it could not be started: pictures are read at once
    PictureTarget* readFor = nullptr; // whose requests were told how to drop what is in reading
};

namespace {

// One for the process, as the driver keeps it.
EGLDisplay headlessDisplay = EGL_NO_DISPLAY;

bool OpenHeadlessDisplay()
{
    if (headlessDisplay != EGL_NO_DISPLAY) {
        return true;
    }
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        Complain("headless drawing needs EGL_MESA_platform_surfaceless");
        return false;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        Complain("no surfaceless EGL display (0x%x)", static_cast<unsigned>(eglGetError()));
        return false;
    }
    headlessDisplay = display;
    return true;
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

// Every picture into the target's presentedPixels, top row first, at once.
void CopyEveryPicture(PictureContext* context, PictureTarget& target, GLuint source, int width, int height)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);
    if (target.presentedPixels.size() != bytes) {
        target.presentedPixels.assign(bytes, 0);  // once, at the first frame
    }
    if (context->row.size() != rowBytes) {
        context->row.assign(rowBytes, 0);
    }
    ReadPixels(source, width, height, target.presentedPixels.data());

    // GL's rows run bottom-up; the platform's back buffer top-down.
    std::uint8_t* pixels = target.presentedPixels.data();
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
void ReadBackNow(PictureContext* context, const PictureRequests& requests, GLuint source, int width, int height,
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
void StopReading(PictureContext* context)
{
    StopHeadlessReader(context->reader, !ProcessEnding() && MakeCurrent(context));
    context->reader = nullptr;
    // At the process's end the host and its requests may be gone already.
    PictureRequests* requests = context->readFor != nullptr && !ProcessEnding() ? context->readFor->requests : nullptr;
    if (requests != nullptr && requests->layer == context) {
        requests->dropInReading = nullptr;
        requests->layer = nullptr;
    }
}

// Hands over the pictures read so far, in order, waiting until at most
// `left` are in reading.
void HandOverRead(PictureContext* context, const PictureRequests& requests, int left)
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
bool ReadBackLater(PictureContext* context, PictureTarget& target, PictureRequests& requests, const FrameToShow& frame)
{
    if (context->reader == nullptr && !context->noReader) {
        context->reader = StartHeadlessReader(headlessDisplay, context->context);
        context->noReader = context->reader == nullptr;
    }
    if (context->reader != nullptr && requests.dropInReading == nullptr) {
        requests.dropInReading = [](void* layer) { DropRead(static_cast<PictureContext*>(layer)->reader); };
        requests.layer = context;
        context->readFor = &target;
    }
    // A renderbuffer for each picture that may be in reading.
    const int places = std::min(requests.later, HeadlessReaderMost);
    if (context->reader != nullptr && !ReaderFits(context->reader, frame.width, frame.height, places)) {
        HandOverRead(context, requests, 0);
        if (!MakeReaderRing(context->reader, frame.width, frame.height, places)) {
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
        QueueRead(context->reader, frame.backBuffer, frame.width, frame.height, destination, target.presentCount);
    }
    return true;
}

}  // namespace

PictureContext* CreateContext(HostWindow* /*window*/, PictureTarget& /*target: read at each Present*/,
                              Capabilities* capabilities)
{
    if (!OpenHeadlessDisplay() || eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return nullptr;
    }
    if (!epoxy_has_egl_extension(headlessDisplay, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(headlessDisplay, "EGL_KHR_no_config_context")) {
        Complain("headless drawing needs surfaceless EGL contexts without a config");
        return nullptr;
    }
    EGLContext made = CreateCoreContext(headlessDisplay, EGL_NO_CONFIG_KHR);
    if (made == EGL_NO_CONTEXT || eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, made) != EGL_TRUE) {
        Complain("no headless OpenGL 3.3 core context (0x%x)",
                     static_cast<unsigned>(eglGetError()));
        if (made != EGL_NO_CONTEXT) {
            eglDestroyContext(headlessDisplay, made);
        }
        return nullptr;
    }
    auto* context = new PictureContext;
    context->context = made;
    FindCapabilities(capabilities);
    return context;
}

void DestroyContext(PictureContext* context)
{
    if (context->reader != nullptr) {
        StopReading(context);
    }
    // Once the process ends, the driver's context goes with it.
    if (!ProcessEnding()) {
        if (eglGetCurrentContext() == context->context) {
            eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(headlessDisplay, context->context);
    }
    delete context;
}

bool MakeCurrent(PictureContext* context)
{
    return eglGetCurrentContext() == context->context ||
           eglMakeCurrent(headlessDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context->context) == EGL_TRUE;
}

bool WindowIs(PictureContext* /*context: there is no window framebuffer*/, int /*width*/, int /*height*/)
{
    return false;
}

void Present(PictureContext* context, HostWindow* window, const FrameToShow& frame)
{
    PictureTarget& target = PicturesOf(*window);
    ++target.presentCount;
    PictureRequests* requests = target.requests;
    if (requests == nullptr) {
        CopyEveryPicture(context, target, frame.source, frame.width, frame.height);
        return;
    }
    if (requests->next) {
        requests->next = false;
        if (requests->later > 0 && requests->destination != nullptr && frame.backBuffer != nullptr &&
            ReadBackLater(context, target, *requests, frame)) {
            return;
        }
        HandOverRead(context, *requests, 0);
        ReadBackNow(context, *requests, frame.source, frame.width, frame.height, target.presentCount);
        return;
    }
    // Nothing asked for: the frame's GL work is all there is.
    HandOverRead(context, *requests, 0);
}

}  // namespace gfx

#include "platform/saver/x11_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

#include "platform/saver/saver_library.h"

namespace {

int lastXError = 0;

// Xlib's default handler ends the process; a window that vanishes under us is
// an ordinary event for a saver, so errors are only noted.
int NoteXError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

std::string Hex(unsigned long window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// Our own windows start black, so that a saver whose graphics failed keeps
// the screen blank rather than showing what was under it.
void PaintBlack(X11Session& session, SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    Display* display = session.display;
    XSetWindowBackground(display, info.info.x11.window, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, info.info.x11.window);
    XFlush(display);
}

SDL_Window* CreateFullScreen(X11Session& session)
{
    // One window over every monitor, above everything and outside the window
    // manager's reach, as a screen saver's window is.
    SDL_Rect desktop{};
    const int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0) {
            SDL_UnionRect(&desktop, &bounds, &desktop);
        }
    }
    if (desktop.w <= 0 || desktop.h <= 0) {
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    SDL_Window* window = SDL_CreateWindow("dominoes", desktop.x, desktop.y, desktop.w, desktop.h,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                              SDL_WINDOW_SKIP_TASKBAR);
    if (window == nullptr) {
        return nullptr;
    }
    PaintBlack(session, window);
    SDL_RaiseWindow(window);
    // No window manager gives focus to such a window: take it, so that keys
    // reach the saver.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSync(session.display, False);
        XSetInputFocus(session.display, info.info.x11.window, RevertToParent, CurrentTime);
        XSync(session.display, False);
    }
    saver.originX = desktop.x;
    saver.originY = desktop.y;
    return window;
}

SDL_Window* CreateOwnWindow(X11Session& session, const SaverOptions& options)
{
    SDL_Window* window = SDL_CreateWindow("Dominoes", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                          options.height, SDL_WINDOW_OPENGL);
    if (window != nullptr) {
        PaintBlack(session, window);
    }
    return window;
}

// The preview: a child of the host's window, filling its client area and
// following its size. Input is not selected on the child, so it reaches the
// host's window as before.
unsigned long CreatePreviewChild(X11Session& session, unsigned long parent)
{
    Display* display = session.display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, parent, &attributes)) {
        return 0;
    }
    XSetWindowAttributes set{};
    set.background_pixel = BlackPixel(display, DefaultScreen(display));
    lastXError = 0;
    const Window child = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(attributes.width),
                                       static_cast<unsigned>(attributes.height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel, &set);
    XMapWindow(display, child);
    XSync(display, False);
    return lastXError == 0 ? child : 0;
}

}  // namespace

bool OpenDisplay(X11Session& session)
{
    XSetErrorHandler(NoteXError);
    session.display = XOpenDisplay(nullptr);
    return session.display != nullptr;
}

bool WindowExists(X11Session& session, unsigned long window)
{
    XWindowAttributes attributes{};
    lastXError = 0;
    const Status status = XGetWindowAttributes(session.display, window, &attributes);
    XSync(session.display, False);
    return status != 0 && lastXError == 0;
}

bool RootModeWindow(X11Session& session, unsigned long& window, std::string& error)
{
    const char* variable = std::getenv("XSCREENSAVER_WINDOW");
    if (variable == nullptr || *variable == '\0') {
        window = DefaultRootWindow(session.display);
        return true;
    }
    const auto id = ParseWindowId(variable);
    if (!id) {
        error = std::string("XSCREENSAVER_WINDOW: '") + variable + "' is not a window id (decimal or 0x-hex)";
        return false;
    }
    window = *id;
    return true;
}

std::string CreateModeWindow(X11Session& session, const SaverOptions& options, unsigned long foreign)
{
    // With a depth-stencil buffer of its own the window is drawn in directly,
    // rather than each frame being copied onto it.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = nullptr;
    switch (options.mode) {
    case SaverMode::FullScreen:
        window = CreateFullScreen(session);
        break;
    case SaverMode::Preview:
        session.previewChild = CreatePreviewChild(session, foreign);
        if (session.previewChild == 0) {
            return "cannot make a preview window inside " + Hex(foreign);
        }
        session.watched = foreign;
        break;
    case SaverMode::Root:
        session.watched = foreign;
        break;
    default:
        window = CreateOwnWindow(session, options);
        break;
    }
    if (session.watched != 0) {
        // Watch the foreign window on our own connection: its size (for the
        // preview child) and its end.
        XSelectInput(session.display, session.watched, StructureNotifyMask);
        XSync(session.display, False);
        const unsigned long target = session.previewChild != 0 ? session.previewChild : foreign;
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
        window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(target)));
    }
    if (window == nullptr) {
        return std::string("cannot make the saver window: ") + SDL_GetError();
    }
    // Errors of SDL's own connection are noted too, not fatal.
    XSetErrorHandler(NoteXError);
    saver.window.sdl = window;
    SDL_GL_GetDrawableSize(window, &saver.window.width, &saver.window.height);
    return {};
}

void ProcessX11Events(X11Session& session)
{
    Display* display = session.display;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == session.watched) {
            session.watchedGone = true;
        } else if (event.type == ConfigureNotify && event.xconfigure.window == session.watched &&
                   session.previewChild != 0 && saver.window.sdl != nullptr) {
            // Through SDL, so that it knows the new size: the picture is
            // stretched to the window's size as SDL reports it.
            SDL_SetWindowSize(saver.window.sdl, event.xconfigure.width, event.xconfigure.height);
        }
    }
}

int ConnectionFd(const X11Session& session)
{
    return ConnectionNumber(session.display);
}

HostEvents X11Events(X11Session& session)
{
    HostEvents events;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (saver.window.sdl != nullptr && SDL_GetWindowWMInfo(saver.window.sdl, &info) &&
        info.subsystem == SDL_SYSWM_X11) {
        events.fds[0] = ConnectionNumber(info.info.x11.display);
    }
    events.fds[1] = ConnectionFd(session);
    events.process = [&session] {
        ProcessX11Events(session);
        return session.watchedGone;
    };
    return events;
}

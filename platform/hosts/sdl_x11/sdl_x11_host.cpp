#include "platform/hosts/sdl_x11/sdl_x11_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/common/wayland_socket.h"
#include "platform/common/window_id.h"
#include "platform/hosts/sdl/sdl_video.h"
#include "platform/hosts/sdl/sdl_window_gl.h"
#include "platform/hosts/sdl/sdl_windows.h"
#include "platform/hosts/sdl_x11/display_loss.h"
#include "platform/saver/saver_library.h"

namespace {

struct X11Session {
    SDL_Window* window = nullptr;       // the one the saver draws on, its own or a foreign one
    HostWindow* hostWindow = nullptr;   // what the library and the graphics layer see of it
    int originX = 0;                    // its top left on the desktop
    int originY = 0;
    Display* display = nullptr;         // our own connection: checks, the preview child, watching
    unsigned long watched = 0;          // the foreign window whose end ends the saver (0: none)
    unsigned long previewChild = 0;     // /p: our child of the preview host window
    bool watchedGone = false;
    bool focusTaken = false;            // /s: keyboard focus taken from focusBefore
    unsigned long focusBefore = 0;
    int focusRevertBefore = 0;
    SdlBlack black;                     // our own windows' black paint (on X11 their background)
};

int lastXError = 0;

// Xlib's default handler ends the process; a window that vanishes under us is
// an ordinary event for a saver, so errors are only noted.
int NoteXError(Display*, XErrorEvent* event)
{
    lastXError = event->error_code;
    return 0;
}

SDL_Window* CreateFullScreen(X11Session& session)
{
    // Where the keys went before, to give them back when the saver ends; read
    // before SDL shows the window, which may already take the focus.
    Window focus = 0;
    XGetInputFocus(session.display, &focus, &session.focusRevertBefore);
    session.focusBefore = focus;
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
    PaintBlack(window, session.black);
    SDL_RaiseWindow(window);
    // No window manager gives focus to such a window: take it, so that keys
    // reach the saver.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSync(session.display, False);
        XSetInputFocus(session.display, info.info.x11.window, RevertToParent, CurrentTime);
        XSync(session.display, False);
        session.focusTaken = true;
    }
    session.originX = desktop.x;
    session.originY = desktop.y;
    return window;
}

// Watches the foreign window on our own connection (its size and its end),
// then reads its size: in this order, so that no resize falls between the two
// unseen.
bool WatchForeignWindow(X11Session& session, unsigned long window, int& width, int& height)
{
    Display* display = session.display;
    lastXError = 0;
    XSelectInput(display, window, StructureNotifyMask);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || lastXError != 0) {
        return false;
    }
    session.watched = window;
    width = attributes.width;
    height = attributes.height;
    return true;
}

// The preview: a child of the host's window, filling its client area and
// following its size. Only the child's own structure is selected on it, so
// input reaches the host's window as before. The child is resized by us and
// mapped by the server, or by the host when the host redirects its children
// (then it decides both, and may never map it); either way nothing here waits
// for it.
unsigned long CreatePreviewChild(X11Session& session, unsigned long parent, int width, int height)
{
    Display* display = session.display;
    XSetWindowAttributes set{};
    set.background_pixel = BlackPixel(display, DefaultScreen(display));
    set.event_mask = StructureNotifyMask;
    lastXError = 0;
    const Window child = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel | CWEventMask, &set);
    XMapWindow(display, child);
    XSync(display, False);
    return lastXError == 0 ? child : 0;
}

bool OpenDisplay(X11Session& session)
{
    XSetErrorHandler(NoteXError);
    EndSaverWhenDisplayGoes();
    session.display = XOpenDisplay(nullptr);
    if (session.display == nullptr) {
        return false;
    }
    WatchDisplayConnection(ConnectionNumber(session.display));
    return true;
}

void EndX11Session(X11Session&)
{
    StopWatchingDisplay();
}

bool WindowExists(X11Session& session, unsigned long window)
{
    XWindowAttributes attributes{};
    lastXError = 0;
    const Status status = XGetWindowAttributes(session.display, window, &attributes);
    XSync(session.display, False);
    return status != 0 && lastXError == 0;
}

Failure RootModeWindow(X11Session& session, unsigned long& window)
{
    const char* variable = std::getenv("XSCREENSAVER_WINDOW");
    if (variable == nullptr || *variable == '\0') {
        window = DefaultRootWindow(session.display);
        return {};
    }
    const auto id = ParseWindowId(variable);
    if (!id) {
        return BadInput(std::string("XSCREENSAVER_WINDOW: '") + variable + "' is not a window id (decimal or 0x-hex)");
    }
    window = *id;
    return {};
}

Failure CreateModeWindow(X11Session& session, const SaverOptions& options, unsigned long foreign)
{
    AskForDepthStencil();
    SDL_Window* window = nullptr;
    int width = 0;
    int height = 0;
    switch (options.mode) {
    case SaverMode::FullScreen:
        window = CreateFullScreen(session);
        break;
    case SaverMode::Preview:
    case SaverMode::Root: {
        if (!WatchForeignWindow(session, foreign, width, height)) {
            return Cannot("window " + HexWindowId(foreign) + " went away");
        }
        unsigned long target = foreign;
        if (options.mode == SaverMode::Preview) {
            session.previewChild = CreatePreviewChild(session, foreign, width, height);
            if (session.previewChild == 0) {
                return Cannot("cannot make a preview window inside " + HexWindowId(foreign));
            }
            target = session.previewChild;
        }
        SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
        window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(target)));
        break;
    }
    default:
        window = CreateOwnWindow(options, session.black);
        break;
    }
    if (window == nullptr) {
        return Cannot(std::string("cannot make the saver window: ") + SDL_GetError());
    }
    // Errors of SDL's own connection are noted too, not fatal.
    XSetErrorHandler(NoteXError);
    session.window = window;
    session.hostWindow->target = SdlTarget{window, &SdlWindowGl};
    if (session.watched != 0) {
        // SDL does not watch a window that is not its own: its idea of the
        // size goes stale, ours is kept current.
        session.hostWindow->width = width;
        session.hostWindow->height = height;
    } else {
        SDL_GL_GetDrawableSize(window, &session.hostWindow->width, &session.hostWindow->height);
    }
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
        } else if (event.type == ConfigureNotify && event.xconfigure.window == session.watched) {
            if (session.previewChild != 0) {
                // The child follows the host. Not through SDL, which would
                // wait for the change (in vain when the host redirects it).
                XResizeWindow(display, session.previewChild, static_cast<unsigned>(event.xconfigure.width),
                              static_cast<unsigned>(event.xconfigure.height));
                XFlush(display);
            } else {
                session.hostWindow->width = event.xconfigure.width;
                session.hostWindow->height = event.xconfigure.height;
            }
        } else if (event.type == ConfigureNotify && event.xconfigure.window == session.previewChild &&
                   session.previewChild != 0) {
            // The size the child really has, whoever decided it.
            session.hostWindow->width = event.xconfigure.width;
            session.hostWindow->height = event.xconfigure.height;
        }
    }
}

void RestoreFocus(X11Session& session)
{
    if (!session.focusTaken) {
        return;
    }
    // A window that has gone meanwhile gives an error, noted and ignored: the
    // focus then reverts as the server decides.
    XSetInputFocus(session.display, session.focusBefore, session.focusRevertBefore, CurrentTime);
    XSync(session.display, False);
    session.focusTaken = false;
}

}  // namespace

namespace {

X11Session session;   // the process's one connection of its own

bool Named(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Why there is no display, naming each the program tried: a mode that also
// runs on Wayland came here for want of a compositor.
std::string NoDisplay(const SaverOptions& options)
{
    const bool waylandToo =
        !Named("SDL_VIDEODRIVER") &&
        (options.mode == SaverMode::FullScreen || options.mode == SaverMode::OwnWindow ||
         (options.mode == SaverMode::Root && !options.windowId && !Named("XSCREENSAVER_WINDOW")));
    std::string why = XDisplayUnreachable();
    const std::string wayland = waylandToo ? WaylandUnreachable() : std::string();
    if (!Named("DISPLAY") && !Named("WAYLAND_DISPLAY") && !wayland.empty()) {
        why = "neither WAYLAND_DISPLAY nor DISPLAY is set";
    } else if (!wayland.empty()) {
        why = wayland + ", and " + why;
    }
    return std::string(waylandToo ? "no display to show the saver on: " : "no X display to show the saver on: ") + why +
           "; to draw without one, write pictures with --output FILE.png";
}

Failure Open(const SaverOptions& options, int, OpenedWindow& opened)
{
    const bool foreignWindow = options.mode == SaverMode::Preview || options.mode == SaverMode::Root;
    if (!OpenDisplay(session)) {
        return Cannot(NoDisplay(options));
    }
    unsigned long foreign = 0;
    if (foreignWindow) {
        if (options.windowId) {
            foreign = *options.windowId;
        } else if (Failure failed = RootModeWindow(session, foreign); failed) {
            return failed;
        }
        if (!WindowExists(session, foreign)) {
            return BadInput("window " + HexWindowId(foreign) + " does not exist on this display");
        }
    }
    // Window ids, the preview child and the input checks are X11's.
    if (Failure failed = StartSdlVideo("x11"); failed) {
        return failed;
    }
    session.hostWindow = new HostWindow;   // never destroyed: see OpenedWindow
    if (Failure failed = CreateModeWindow(session, options, foreign); failed) {
        return failed;
    }
    opened.window = session.hostWindow;
    opened.originX = session.originX;
    opened.originY = session.originY;
    return {};
}

void Descriptors(int fds[2])
{
    fds[0] = SdlConnectionFd(session.window);
    fds[1] = ConnectionNumber(session.display);
}

bool Process()
{
    DeliverSdlEvents(session.window, session.hostWindow, session.watched == 0);
    ProcessX11Events(session);
    return session.watchedGone;
}

Failure Close()
{
    RestoreFocus(session);
    EndX11Session(session);
    return {};
}

}  // namespace

const SaverHost SdlX11Host = {.open = Open,
                              .descriptors = Descriptors,
                              .process = Process,
                              .pointerPosition = SdlPointerPosition,
                              .hideCursor = SdlHideCursor,
                              .close = Close};

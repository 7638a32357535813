// Preloaded into the saver by a test: every time the saver reads the size of
// the window named by DOMINOES_TEST_GROW_AFTER_READ, that window grows by a
// pixel each way at once, as if its owner resized it in that instant. The
// real race (another client's resize landing between two requests) is too
// narrow to hit from outside on purpose.

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>

extern "C" Status XGetWindowAttributes(Display* display, Window window, XWindowAttributes* attributes)
{
    using Real = Status (*)(Display*, Window, XWindowAttributes*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XGetWindowAttributes"));
    const Status status = real(display, window, attributes);
    const char* grown = std::getenv("DOMINOES_TEST_GROW_AFTER_READ");
    if (status != 0 && grown != nullptr && std::strtoul(grown, nullptr, 0) == window) {
        XResizeWindow(display, window, static_cast<unsigned>(attributes->width + 1),
                      static_cast<unsigned>(attributes->height + 1));
        XSync(display, False);
    }
    return status;
}

// Preloaded into the saver by a test: once the saver has shown as many frames
// as DOMINOES_TEST_FAULT_AFTER_FRAMES says, it writes to memory it may not
// touch. A real fault, as a bug gives, while the X server is in good health;
// no bug of the saver's can be asked to show up on cue.

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdlib>

struct SDL_Window;

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    using Real = void (*)(SDL_Window*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    real(window);
    static int frames = 0;
    const char* after = std::getenv("DOMINOES_TEST_FAULT_AFTER_FRAMES");
    if (after != nullptr && ++frames == std::atoi(after)) {
        void* forbidden = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(forbidden) = 1;
    }
}

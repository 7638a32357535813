// Preloaded into the saver by the fault tests, for moments no test can hit
// from outside on purpose. Once the saver has shown the frames that
// DOMINOES_TEST_AFTER_FRAMES says:
// - DOMINOES_TEST_FAULT=1: it writes to memory it may not touch, a real
//   fault as a bug gives, with the X server in good health;
// - DOMINOES_TEST_KILL_SERVER=PID: the X server (the test's) is killed
//   right before the saver's next write to a connection, after XCB has
//   looked at it and found it fine; or, with DOMINOES_TEST_KILL_SERVER_AT
//   naming SDL_InitSubSystem, SDL_CreateWindow or SDL_GL_CreateContext,
//   right before the saver's first call of that step of its set-up.

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

struct SDL_Window;

namespace {

int framesShown = 0;

bool Due()
{
    const char* after = std::getenv("DOMINOES_TEST_AFTER_FRAMES");
    return after != nullptr && framesShown >= std::atoi(after);
}

// Kills the server and waits until it has closed its connections: until it
// is a zombie, or gone.
void KillServer(pid_t server)
{
    kill(server, SIGKILL);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
        std::string fields;
        std::getline(stat, fields);
        const std::size_t name = fields.rfind(')');
        if (!stat || name == std::string::npos || name + 2 >= fields.size() || fields[name + 2] == 'Z') {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Kills the server if this is the moment asked for, once.
void KillServerAt(const char* step)
{
    static bool killed = false;
    const char* server = std::getenv("DOMINOES_TEST_KILL_SERVER");
    const char* at = std::getenv("DOMINOES_TEST_KILL_SERVER_AT");
    const bool now = at != nullptr ? std::string(at) == step : std::string(step) == "writev" && Due();
    if (server != nullptr && !killed && now) {
        killed = true;
        KillServer(static_cast<pid_t>(std::atoi(server)));
    }
}

template <typename Function>
Function Real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int SDL_InitSubSystem(unsigned flags)
{
    static const auto real = Real<int (*)(unsigned)>("SDL_InitSubSystem");
    KillServerAt("SDL_InitSubSystem");
    return real(flags);
}

extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int width, int height, unsigned flags)
{
    static const auto real = Real<SDL_Window* (*)(const char*, int, int, int, int, unsigned)>("SDL_CreateWindow");
    KillServerAt("SDL_CreateWindow");
    return real(title, x, y, width, height, flags);
}

extern "C" void* SDL_GL_CreateContext(SDL_Window* window)
{
    static const auto real = Real<void* (*)(SDL_Window*)>("SDL_GL_CreateContext");
    KillServerAt("SDL_GL_CreateContext");
    return real(window);
}

extern "C" void SDL_GL_SwapWindow(SDL_Window* window)
{
    static const auto real = Real<void (*)(SDL_Window*)>("SDL_GL_SwapWindow");
    real(window);
    ++framesShown;
    const char* fault = std::getenv("DOMINOES_TEST_FAULT");
    if (fault != nullptr && *fault == '1' && Due()) {
        void* forbidden = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(forbidden) = 1;
    }
}

// XCB writes its requests with writev, once poll() has said the connection
// takes them.
extern "C" ssize_t writev(int fd, const iovec* parts, int count)
{
    static const auto real = Real<ssize_t (*)(int, const iovec*, int)>("writev");
    KillServerAt("writev");
    return real(fd, parts, count);
}

// A sanitized program whose thread-local block of a library it loaded with
// dlopen (as Mesa loads LLVM) starts 16 bytes into a page, and which then
// ends normally: the leak check at its exit must neither crash nor complain.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::uintptr_t PageSize = 4096;
constexpr std::uintptr_t BlockSize = 32;   // the library's thread-local data

// Blocks of the library's size, kept until the end (reachable, no leak).
void* taken[4 * PageSize];

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto threadLocalBlock = reinterpret_cast<char* (*)()>(dlsym(library, "ThreadLocalBlock"));
    if (threadLocalBlock == nullptr) {
        std::fprintf(stderr, "%s has no ThreadLocalBlock\n", argv[1]);
        return 2;
    }
    // Blocks of one size come one after another, each after the allocator's
    // 16-byte header: take them until the next header would start a page.
    std::uintptr_t last = 0;
    for (void*& block : taken) {
        block = std::malloc(BlockSize);
        last = reinterpret_cast<std::uintptr_t>(block);
        if ((last + BlockSize) % PageSize == 0) {
            break;
        }
    }
    const auto placed = reinterpret_cast<std::uintptr_t>(threadLocalBlock());
    if (placed % PageSize != 16) {
        std::fprintf(stderr, "the thread-local block is at %#zx (the last block taken at %#zx), not 16 bytes into "
                             "a page: nothing was shown\n",
                     static_cast<std::size_t>(placed), static_cast<std::size_t>(last));
        return 1;
    }
    return 0;
}

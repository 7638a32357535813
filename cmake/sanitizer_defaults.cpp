// The sanitizer runtime's defaults for every program of the sanitized build
// (ASAN_OPTIONS and LSAN_OPTIONS still have the last word).
//
// intercept_tls_get_addr=0: GCC 12's runtime watches __tls_get_addr to learn
// where the thread-local blocks of libraries loaded with dlopen lie (LLVM's,
// loaded by Mesa's llvmpipe, for one). It takes a block that starts 16 bytes
// into a page for one of glibc 2.19 to 2.24, which kept the block's start and
// size in the 16 bytes before it, and reads them from there. Since glibc 2.25
// those bytes are the allocator's own: such a block is recorded with a range
// made of them, and the leak check at exit crashes scanning it ("Tracer caught
// signal 11", status 134). Where a block lands depends on every allocation
// before it, so a program fails on one machine every time and never on
// another. Every other block on this glibc is recorded with no range at all,
// so the watch adds nothing to what the leak check scans.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

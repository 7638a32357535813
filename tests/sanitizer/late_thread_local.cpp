// A library with thread-local data, loaded with dlopen: glibc gives each
// thread its block of it (32 bytes) from malloc when the thread first uses it.

extern "C" {

thread_local char bytes[32];

// The calling thread's block, made now if it is the first use.
char* ThreadLocalBlock()
{
    return bytes;
}
}

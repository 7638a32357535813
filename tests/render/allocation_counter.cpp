#include "tests/render/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* TryAllocate(std::size_t size) noexcept
{
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* Allocate(std::size_t size)
{
    if (void* memory = TryAllocate(size)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

namespace allocation_counter {

void Start()
{
    allocations = 0;
    counting = true;
}

long Stop()
{
    counting = false;
    return allocations;
}

}  // namespace allocation_counter

void* operator new(std::size_t size)
{
    return Allocate(size);
}

void* operator new[](std::size_t size)
{
    return Allocate(size);
}

// Every form that frees with free() is replaced together with the forms that
// allocate for it, so that allocation and release always match (the
// sanitizers check). The aligned forms stay the library's, as a pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return TryAllocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return TryAllocate(size);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

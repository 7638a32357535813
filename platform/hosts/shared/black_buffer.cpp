/*
 * Sizes an anonymous memory file without mapping or writing it, so the compositor reads the zeros
 * the kernel supplies. AttachBlackBuffer puts such a buffer on a surface and leaves the commit to
 * its caller.
 */
#include "platform/hosts/shared/black_buffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <climits>
#include <cstdint>
#include <limits>

wl_buffer* BlackBuffer(wl_shm* shm, int width, int height)
{
    // Worked out in 64 bits, so that too large a size is refused below instead of overflowing:
    // 32768 x 16384 needs 2147483648 bytes, one more than an int32 holds.
    const std::int64_t stride = static_cast<std::int64_t>(width) * 4;
    const std::int64_t size = stride * height;
    if (shm == nullptr || width <= 0 || height <= 0 || size > std::numeric_limits<std::int32_t>::max()) {
        return nullptr;
    }
    const int fd = memfd_create("dominoes-black", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    wl_buffer* buffer = nullptr;
    if (ftruncate(fd, size) == 0) {
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, width, height, static_cast<std::int32_t>(stride),
                                           WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor, so
        // both can go here.
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

namespace {

// The buffer is shown once and never reused: its release tells nothing.
void BlackReleased(void*, wl_buffer*) {}

constexpr wl_buffer_listener BlackListener = {.release = BlackReleased};

}  // namespace

wl_buffer* AttachBlackBuffer(wl_surface* surface, wl_shm* shm, int width, int height)
{
    wl_buffer* black = BlackBuffer(shm, width, height);
    if (black == nullptr) {
        return nullptr;
    }
    wl_buffer_add_listener(black, &BlackListener, nullptr);
    wl_surface_attach(surface, black, 0, 0);
    wl_surface_damage(surface, 0, 0, INT_MAX, INT_MAX);
    return black;
}

#include "platform/headless/run_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <fstream>

namespace {

std::string GiB(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

// What the process maps now, for the message.
std::uint64_t MappedNow()
{
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t Limit(int resource)
{
    rlimit limit{};
    return getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : UINT64_MAX;
}

}  // namespace

std::uint64_t HeadlessRunBytes(int width, int height, bool everyFrame, const WriterShape& shape)
{
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // Colour and packed depth-stencil: 4 bytes a pixel each.
    const std::uint64_t frame = pixels * 8;
    if (!everyFrame) {
        return frame + pixels * 4;   // the still, read back
    }
    // Each waiting picture holds its encoded bands too: the stream's planes
    // take 1.5 bytes a pixel, a PNG's compressed bands less. Each frame read
    // while the next are drawn keeps a colour buffer of its own.
    return frame + WriterPictureBytes(shape, width, height) + static_cast<std::uint64_t>(shape.pictures) * pixels * 3 / 2 +
           static_cast<std::uint64_t>(shape.readLater) * pixels * 4;
}

std::string MemoryProblem(std::uint64_t bytes)
{
    struct sysinfo machine{};
    if (sysinfo(&machine) == 0) {
        const std::uint64_t total = (static_cast<std::uint64_t>(machine.totalram) + machine.totalswap) * machine.mem_unit;
        if (bytes > total) {
            return "they need " + GiB(bytes) + " of memory, more than the machine's " + GiB(total) +
                   " of memory and swap";
        }
    }
    // Whether the process may map that much more (its address space and
    // data limits): reserved and given back at once, nothing touched.
    void* trial = bytes > SIZE_MAX ? MAP_FAILED
                                   : mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (trial == MAP_FAILED) {
        const std::uint64_t limit = std::min(Limit(RLIMIT_AS), Limit(RLIMIT_DATA));
        const std::uint64_t mapped = MappedNow();
        // One format, not short pieces: a short literal is built from
        // immediates, which lintian's spelling check reads as words ("mor").
        const bool known = limit > mapped && limit != UINT64_MAX;
        char line[160];
        std::snprintf(line, sizeof line, "they need %s of memory; the process may map %s%s (ulimit -v, ulimit -d)",
                      GiB(bytes).c_str(), known ? GiB(limit - mapped).c_str() : "less", known ? " more" : "");
        return line;
    }
    munmap(trial, static_cast<std::size_t>(bytes));
    return {};
}

#include "platform/headless/picture_writer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

PictureWriter::PictureWriter(PictureSink& sink, int encoders, int pictures, int width, int height)
    : sink(sink), pictures(static_cast<std::size_t>(pictures)), slots(static_cast<std::size_t>(pictures))
{
    // All pictures in one mapping, in huge pages where the kernel gives them:
    // filling them the first time then costs a few page faults, not
    // thousands. Aligned to a huge page, so the mapping starts a little early.
    constexpr std::size_t HugePage = std::size_t{2} << 20;
    const std::size_t pictureBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    memoryBytes = pictureBytes * this->pictures.size() + HugePage;
    memory = mmap(nullptr, memoryBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        memory = nullptr;
        problem = std::string("no memory for the pictures: ") + std::strerror(errno);
        return;
    }
    const auto start = (reinterpret_cast<std::uintptr_t>(memory) + HugePage - 1) & ~(HugePage - 1);
    madvise(reinterpret_cast<void*>(start), memoryBytes - (start - reinterpret_cast<std::uintptr_t>(memory)),
            MADV_HUGEPAGE);   // a hint: without it the pictures work the same
    auto* next = reinterpret_cast<std::uint8_t*>(start);
    for (Picture& picture : this->pictures) {
        picture.rgba = next;
        next += pictureBytes;
        picture.width = width;
        picture.height = height;
        free.push_back(&picture);
    }
    for (int encoder = 0; encoder < encoders; ++encoder) {
        threads.emplace_back([this, encoder] { Encode(encoder); });
    }
}

PictureWriter::~PictureWriter()
{
    Finish(true);
    if (memory != nullptr) {
        munmap(memory, memoryBytes);
    }
}

Picture* PictureWriter::Take()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !free.empty() || !problem.empty(); });
    if (!problem.empty()) {
        return nullptr;
    }
    Picture* picture = free.back();
    free.pop_back();
    return picture;
}

void PictureWriter::Queue(Picture* picture)
{
    {
        std::lock_guard lock(mutex);
        slots[queued % slots.size()].picture = picture;
        ++queued;
    }
    changed.notify_all();
}

bool PictureWriter::Failed()
{
    std::lock_guard lock(mutex);
    return !problem.empty();
}

std::string PictureWriter::Finish(bool dropQueued)
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        if (dropQueued) {
            // Pictures no encoder has started are never written; those being
            // encoded are completed and stored, so no frame is skipped.
            for (; queued > encoding; --queued) {
                free.push_back(slots[(queued - 1) % slots.size()].picture);
            }
        }
    }
    changed.notify_all();
    for (std::thread& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    return problem;
}

void PictureWriter::Encode(int encoder)
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return encoding < queued || stopping || !problem.empty(); });
        if (!problem.empty() || encoding == queued) {
            return;
        }
        Slot& slot = slots[encoding % slots.size()];
        ++encoding;
        lock.unlock();
        slot.problem = sink.Encode(encoder, *slot.picture, slot.bytes);
        lock.lock();
        slot.encoded = true;
        StoreWhatIsReady(lock);
    }
}

// Stores the oldest queued pictures for as long as they are encoded. The
// thread that encoded the oldest one stores it, and any after it that are
// ready; the others go back to encoding.
void PictureWriter::StoreWhatIsReady(std::unique_lock<std::mutex>& lock)
{
    while (!storing && problem.empty() && stored < queued && slots[stored % slots.size()].encoded) {
        Slot& slot = slots[stored % slots.size()];
        storing = true;
        lock.unlock();
        std::string failed = slot.problem.empty() ? sink.Store(*slot.picture, slot.bytes) : slot.problem;
        lock.lock();
        storing = false;
        slot.encoded = false;
        ++stored;
        free.push_back(slot.picture);
        if (!failed.empty()) {
            // Nothing after it is stored: the run ends at the first picture
            // that could not be written.
            problem = std::move(failed);
        }
        changed.notify_all();
    }
}

int EncodersForThisMachine()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(processors, 1u, 4u));
}

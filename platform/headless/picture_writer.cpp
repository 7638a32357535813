#include "platform/headless/picture_writer.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Memory for waiting pictures at small sizes; above it, two pictures.
constexpr std::uint64_t PictureBudget = std::uint64_t{32} << 20;
constexpr int MostPictures = 4;
constexpr int LowestBand = 16;   // rows
constexpr int MostReadLater = 3;

std::uint64_t PictureBytes(int width, int height)
{
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
}

// Band `band` of `bands` over `height` rows, split at even rows (the
// stream's chroma takes rows in pairs).
void BandRows(int band, int bands, int height, EncodedBand& into)
{
    const auto at = [&](int b) {
        const int row = static_cast<int>(static_cast<std::int64_t>(height) * b / bands) & ~1;
        return b == bands ? height : row;
    };
    into.firstRow = at(band);
    into.endRow = at(band + 1);
    into.last = band == bands - 1;
}

}  // namespace

PictureWriter::PictureWriter(PictureSink& sink, int encoders, int pictures, int bands, int width, int height)
    : sink(sink), pictures(static_cast<std::size_t>(pictures)), slots(static_cast<std::size_t>(pictures))
{
    bands = std::clamp(bands, 1, std::max(1, height / 2));
    bandsPerPicture = static_cast<std::uint64_t>(bands);
    for (Slot& slot : slots) {
        slot.bands.resize(static_cast<std::size_t>(bands));
        for (int band = 0; band < bands; ++band) {
            BandRows(band, bands, height, slot.bands[static_cast<std::size_t>(band)]);
        }
    }
    // All pictures in one mapping, in huge pages where the kernel gives them:
    // filling them the first time then costs a few page faults, not
    // thousands. Aligned to a huge page, so the mapping starts a little early.
    constexpr std::size_t HugePage = std::size_t{2} << 20;
    const std::size_t pictureBytes = PictureBytes(width, height);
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
    try {
        for (int encoder = 0; encoder < encoders; ++encoder) {
            threads.emplace_back([this, encoder] { Encode(encoder); });
        }
    } catch (const std::system_error& error) {
        std::lock_guard lock(mutex);
        problem = std::string("cannot start the encoders: ") + error.what();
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
    // Each picture taken keeps a slot for when it is queued.
    room.wait(lock, [this] { return (!free.empty() && queued - stored + filling < slots.size()) || !problem.empty(); });
    if (!problem.empty()) {
        return nullptr;
    }
    Picture* picture = free.back();
    free.pop_back();
    ++filling;
    return picture;
}

void PictureWriter::Queue(Picture* picture)
{
    {
        std::lock_guard lock(mutex);
        Slot& slot = slots[queued % slots.size()];
        slot.taken = picture;
        slot.picture = *picture;
        slot.bandsLeft = static_cast<int>(bandsPerPicture);
        slot.problem.clear();
        ++queued;
        --filling;
    }
    // As many encoders as there are bands: the others sleep on.
    for (std::uint64_t band = 0; band < bandsPerPicture; ++band) {
        work.notify_one();
    }
}

Picture* PictureWriter::PictureAt(const std::uint8_t* rgba)
{
    for (Picture& picture : pictures) {
        if (picture.rgba == rgba) {
            return &picture;
        }
    }
    return nullptr;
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
            for (; queued > stored && (queued - 1) * bandsPerPicture >= nextBand; --queued) {
                free.push_back(slots[(queued - 1) % slots.size()].taken);
            }
        }
    }
    work.notify_all();
    room.notify_all();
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
        work.wait(lock, [this] { return nextBand < queued * bandsPerPicture || stopping || !problem.empty(); });
        if (!problem.empty() || nextBand == queued * bandsPerPicture) {
            return;
        }
        Slot& slot = slots[(nextBand / bandsPerPicture) % slots.size()];
        EncodedBand& band = slot.bands[nextBand % bandsPerPicture];
        ++nextBand;
        lock.unlock();
        std::string failed;
        try {
            failed = sink.Encode(encoder, *slot.taken, band);
        } catch (const std::bad_alloc&) {
            failed = "out of memory";
        }
        lock.lock();
        if (!failed.empty() && slot.problem.empty()) {
            slot.problem = std::move(failed);
        }
        if (--slot.bandsLeft == 0) {
            // The bands hold all that is needed: the picture can be filled again.
            free.push_back(slot.taken);
            slot.encoded = true;
            room.notify_one();
            StoreWhatIsReady(lock);
        }
    }
}

// Stores the oldest queued pictures for as long as they are encoded. The
// thread that encoded the oldest one's last band stores it, and any after it
// that are ready; the others go back to encoding.
void PictureWriter::StoreWhatIsReady(std::unique_lock<std::mutex>& lock)
{
    while (!storing && problem.empty() && stored < queued && slots[stored % slots.size()].encoded) {
        Slot& slot = slots[stored % slots.size()];
        storing = true;
        lock.unlock();
        std::string failed = slot.problem;
        if (failed.empty()) {
            try {
                failed = sink.Store(slot.picture, slot.bands);
            } catch (const std::bad_alloc&) {
                failed = "out of memory";
            }
        }
        lock.lock();
        storing = false;
        slot.encoded = false;
        ++stored;
        if (!failed.empty()) {
            // Nothing after it is stored: the run ends at the first picture
            // that could not be written.
            problem = std::move(failed);
            work.notify_all();
        }
        room.notify_one();
    }
}

int ProcessorsForThisProcess()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return CPU_COUNT(&allowed);
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

WriterShape WriterShapeFor(int width, int height, int encoders, std::int64_t bandPixels)
{
    WriterShape shape;
    shape.encoders = encoders > 0 ? encoders : ProcessorsForThisProcess();
    const std::uint64_t bytes = std::max<std::uint64_t>(1, PictureBytes(width, height));
    shape.pictures = static_cast<int>(std::clamp<std::uint64_t>(PictureBudget / bytes, 2, MostPictures));
    const std::int64_t byPixels = static_cast<std::int64_t>(width) * height / std::max<std::int64_t>(1, bandPixels);
    shape.bands = static_cast<int>(std::clamp<std::int64_t>(std::min<std::int64_t>(height / LowestBand, byPixels), 1,
                                                            shape.encoders));
    if (ProcessorsForThisProcess() > 2 && shape.pictures > 2) {
        shape.readLater = std::min(shape.pictures - 1, MostReadLater);
    }
    return shape;
}

std::uint64_t WriterPictureBytes(const WriterShape& shape, int width, int height)
{
    return PictureBytes(width, height) * static_cast<std::uint64_t>(shape.pictures);
}

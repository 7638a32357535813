#pragma once

// Writes pictures off the drawing thread, so that encoding them overlaps
// drawing the next ones. Several encoder threads compress pictures side by
// side; what they make is stored one picture at a time, in the order the
// pictures were queued, so the files and the stream come out as if written
// one after the other. The pictures are a fixed set, sized once: when all are
// taken, the drawing thread waits for the writer.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// RGBA8, rows bottom-up as read back from GL: Row(0) is the top row, and
// RowStep() leads from a row to the one below it.
struct Picture {
    std::uint8_t* rgba = nullptr;   // width * height * 4 bytes, the writer's
    int width = 0;
    int height = 0;
    std::int64_t frame = 0;

    const std::uint8_t* Row(int y) const { return rgba + RowBytes() * (height - 1 - y); }
    std::ptrdiff_t RowStep() const { return -RowBytes(); }
    std::ptrdiff_t RowBytes() const { return static_cast<std::ptrdiff_t>(width) * 4; }
};

// Where the pictures go, in two steps. Each returns an empty string, or the
// whole problem ("cannot write shots/00007.png: No space left on device"),
// having removed anything it left half written.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    // The bytes to store for a picture. Called by several encoders at once,
    // each with its own number, 0 to encoders - 1.
    virtual std::string Encode(int encoder, const Picture& picture, std::vector<std::uint8_t>& bytes) = 0;
    // Stores a picture's bytes: one at a time, in the order queued.
    virtual std::string Store(const Picture& picture, const std::vector<std::uint8_t>& bytes) = 0;
};

class PictureWriter {
public:
    // `encoders` threads, and `pictures` pictures of width x height to fill.
    PictureWriter(PictureSink& sink, int encoders, int pictures, int width, int height);
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;
    ~PictureWriter();

    // A picture to fill, waiting while every one is queued; null once a
    // write has failed (or there was no memory for the pictures).
    Picture* Take();
    // Queues a picture from Take for writing, after those queued before it.
    void Queue(Picture* picture);
    bool Failed();
    // Writes what is queued (or, with `dropQueued`, only finishes the
    // pictures being encoded) and ends the threads. Returns the first problem.
    std::string Finish(bool dropQueued);

private:
    // A queued picture and what its encoder made of it.
    struct Slot {
        Picture* picture = nullptr;
        std::vector<std::uint8_t> bytes;
        std::string problem;
        bool encoded = false;
    };

    void Encode(int encoder);
    void StoreWhatIsReady(std::unique_lock<std::mutex>& lock);

    PictureSink& sink;
    void* memory = nullptr;       // one mapping for all the pictures
    std::size_t memoryBytes = 0;
    std::vector<Picture> pictures;
    std::vector<Picture*> free;   // a stack
    // Queued pictures by their sequence number (modulo the size): those
    // before `stored` are done, those from `encoding` wait for an encoder.
    std::vector<Slot> slots;
    std::uint64_t queued = 0;
    std::uint64_t encoding = 0;
    std::uint64_t stored = 0;
    bool storing = false;         // one thread stores at a time
    bool stopping = false;
    std::string problem;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> threads;
};

// Encoder threads for this machine: one per processor, at most four (each
// holds a picture, so more would cost memory and gain little).
int EncodersForThisMachine();

#pragma once

// Writes pictures on a thread of its own, so that compressing or converting
// one overlaps drawing the next. The queue holds a fixed number of pictures,
// sized once: when all are taken, the drawing thread waits for the writer.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// RGBA8, rows top-down.
struct Picture {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
    std::int64_t frame = 0;
};

// Where the pictures go. Write returns an empty string, or the whole problem
// ("cannot write shots/00007.png: No space left on device"), having removed
// anything it left half written.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    virtual std::string Write(const Picture& picture) = 0;
};

class PictureWriter {
public:
    PictureWriter(PictureSink& sink, int pictures, int width, int height);
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;
    ~PictureWriter();

    // A picture to fill, waiting while every one is queued; null once a
    // write has failed.
    Picture* Take();
    // Queues a picture from Take for writing, after those queued before it.
    void Queue(Picture* picture);
    bool Failed();
    // Writes what is queued (or, with `dropQueued`, only finishes the picture
    // being written) and ends the thread. Returns the first problem.
    std::string Finish(bool dropQueued);

private:
    void Run();

    PictureSink& sink;
    std::vector<Picture> pictures;
    std::vector<Picture*> free;     // a stack
    std::vector<Picture*> queued;   // a ring, oldest at `head`
    std::size_t head = 0;
    std::size_t count = 0;
    bool stopping = false;
    std::string problem;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
};

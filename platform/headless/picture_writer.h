#pragma once

// Writes pictures off the drawing thread, so that encoding them overlaps
// drawing the next ones. Each picture is cut into bands of rows, and the
// encoder threads (one per processor) take the bands in turn: all of them
// work on the oldest pictures, so a few pictures in memory keep every
// processor busy. What they make is stored one picture at a time, in the
// order the pictures were queued, so the files and the stream come out as if
// written one after the other. The pictures are a fixed set, sized once:
// when all are taken, the drawing thread waits for the writer.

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

// One band of a picture, encoded: its bytes, and what the sink needs to join
// the bands (a PNG's checksum of the band's data and its length).
struct EncodedBand {
    int firstRow = 0;   // top-down, even
    int endRow = 0;
    bool last = false;  // the picture's bottom band
    std::vector<std::uint8_t> bytes;   // keeps its capacity from picture to picture
    std::uint32_t check = 0;
    std::uint64_t inputBytes = 0;
};

// Where the pictures go, in two steps. Each returns an empty string, or the
// whole problem ("cannot write shots/00007.png: No space left on device"),
// having removed anything it left half written.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    // The bytes of one band (band.firstRow to band.endRow). Called by several
    // encoders at once, each with its own number, 0 to encoders - 1.
    virtual std::string Encode(int encoder, const Picture& picture, EncodedBand& band) = 0;
    // Stores a picture from its bands, top first: one picture at a time, in
    // the order queued. Its pixels may already hold the next picture.
    virtual std::string Store(const Picture& picture, const std::vector<EncodedBand>& bands) = 0;
};

class PictureWriter {
public:
    // `encoders` threads, and `pictures` pictures of width x height to fill,
    // each encoded in `bands` bands (at most one per two rows).
    PictureWriter(PictureSink& sink, int encoders, int pictures, int bands, int width, int height);
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;
    ~PictureWriter();

    // A picture to fill, waiting while every one is taken or queued; null
    // once a write has failed (or there was no memory for the pictures).
    // Several may be taken before they are queued, in the order taken.
    Picture* Take();
    // Queues a picture from Take for writing, after those queued before it.
    void Queue(Picture* picture);
    // The picture whose pixels start at `rgba`, or null.
    Picture* PictureAt(const std::uint8_t* rgba);
    bool Failed();
    // Writes what is queued (or, with `dropQueued`, only finishes the
    // pictures being encoded) and ends the threads. Returns the first problem.
    std::string Finish(bool dropQueued);

private:
    // A queued picture and what the encoders made of it.
    struct Slot {
        Picture* taken = nullptr;   // until its bands are encoded
        Picture picture;            // its size and frame, for storing
        std::vector<EncodedBand> bands;
        int bandsLeft = 0;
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
    // before `stored` are done. Bands are numbered picture by picture: those
    // from `nextBand` wait for an encoder.
    std::vector<Slot> slots;
    std::uint64_t bandsPerPicture = 1;
    std::uint64_t queued = 0;
    std::uint64_t nextBand = 0;
    std::uint64_t stored = 0;
    std::uint64_t filling = 0;    // taken and not yet queued
    bool storing = false;         // one thread stores at a time
    bool stopping = false;
    std::string problem;
    std::mutex mutex;
    std::condition_variable work;   // the encoders wait for bands
    std::condition_variable room;   // the drawing thread waits for a picture
    std::vector<std::thread> threads;
};

// How many encoders, pictures and bands a run at a size uses.
struct WriterShape {
    int encoders = 1;
    int pictures = 2;
    int bands = 1;
    int readLater = 0;   // pictures that may be read on another thread while the next frames are drawn
};

// Encoders follow the processors the process may run on (as taskset or a
// container sets them); `encoders` > 0 asks for that many instead. Pictures
// follow their size: a few for small ones, two (one being filled, one being
// encoded) for large ones, so that the memory they take stays within a few
// pictures at any size. Bands are at least 16 rows and `bandPixels` pixels:
// work cheaper than waking an encoder is not shared out. With more than two
// processors and pictures, all pictures but one may be read while the next
// frames are drawn (at most three; the graphics layer keeps a frame's memory
// for each): with two, the processors are busy enough, and large pictures
// are read at once.
WriterShape WriterShapeFor(int width, int height, int encoders = 0, std::int64_t bandPixels = 1);

// The processors this process may run on.
int ProcessorsForThisProcess();

// The memory the writer holds for pictures of that shape, but for what the
// encoders make of them.
std::uint64_t WriterPictureBytes(const WriterShape& shape, int width, int height);

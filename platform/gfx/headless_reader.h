#pragma once

// Reads a headless device's pictures on a thread of its own, so that the
// drawing thread goes on to the next frame while the last one is finished
// and read. At its Present the frame's back buffer is handed to the reader
// and the device draws on in another renderbuffer of a small ring (after a
// Present the back buffer's contents are gone, so nothing is copied); the
// reader, on a context sharing the ring, waits for the frame's fence and
// reads it into the host's memory. Pictures are handed back to the drawing
// thread in the order they were queued.

#include <epoxy/egl.h>

#include <cstdint>

namespace gfx {

struct HeadlessReader;

// Renderbuffers in the ring at most: pictures that may be in reading at once.
constexpr int HeadlessReaderMost = 3;

// A context sharing `drawing`'s objects and the thread that reads with it;
// null, the reason on standard error, if either cannot be made.
HeadlessReader* StartHeadlessReader(EGLDisplay display, EGLContext drawing);
// Ends the thread once the picture it is reading is read; pictures not
// handed over are dropped. With `deleteObjects`, the drawing context (current)
// deletes the ring (the back buffer keeps the renderbuffer it has), else it
// goes with the process.
void StopHeadlessReader(HeadlessReader* reader, bool deleteObjects);

// Pictures queued and not yet handed over.
int PicturesInReading(const HeadlessReader* reader);

// True when the ring has `places` renderbuffers (1 to HeadlessReaderMost)
// of width x height.
bool ReaderFits(const HeadlessReader* reader, int width, int height, int places);
// Makes the ring so, with nothing queued (every picture handed over); false,
// with no ring, when there is no memory for it.
bool MakeReaderRing(HeadlessReader* reader, int width, int height, int places);

// Queues the read of the frame drawn in renderbuffer `*backBuffer` (RGBA8)
// into `destination` (width * height * 4 bytes, RGBA, bottom row first), on
// the drawing context (current), and gives the back buffer a renderbuffer of
// the ring to draw the next frame in. Needs a free place in the ring
// (PicturesInReading below its places).
void QueueRead(HeadlessReader* reader, std::uint32_t* backBuffer, int width, int height,
               std::uint8_t* destination, std::uint64_t present);

struct ReadPicture {
    std::uint8_t* rgba = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t present = 0;
};

// Waits until every picture queued is read, and drops them.
void DropRead(HeadlessReader* reader);

// The oldest picture queued, once it is read: waits for it with `wait`, else
// false while it is not read yet; false when nothing is queued.
bool NextReadPicture(HeadlessReader* reader, bool wait, ReadPicture* picture);

}  // namespace gfx

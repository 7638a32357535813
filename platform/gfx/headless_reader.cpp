/*
 * Moves finished frames from the drawing thread to a reading thread through a ring of
 * renderbuffers and a matching ring of jobs. QueueRead fences a frame, swaps its renderbuffer for
 * one of the ring's and posts a job; the thread in Read takes jobs in order, waits for each fence
 * and copies the pixels out; NextReadPicture then gives the results back. Three rising counters,
 * queued, read and handedOver, carry all the progress, with one mutex and two condition variables
 * between the threads. A ring must be made after the start and before the first job.
 */
#include "platform/gfx/headless_reader.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/gfx/desktop_context.h"
#include "platform/gfx/gl.h"

namespace gfx {

namespace {

// One frame on its way to memory. The fence belongs to the job until WaitFor deletes it, or
// StopHeadlessReader does for a job never begun.
struct Job {
    GLsync fence = nullptr;
    std::uint8_t* destination = nullptr;
    int width = 0;
    int height = 0;
    std::uint64_t present = 0;
    GLuint renderbuffer = 0;   // the frame's
};

}  // namespace

struct HeadlessReader {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;   // the reader's, sharing the drawing context's objects
    std::thread thread;

    // Guards the jobs, queued, read and the three flags; the renderbuffers and handedOver stay
    // with the drawing thread.
    std::mutex mutex;
    std::condition_variable queuedOne;   // the reader waits for a job
    std::condition_variable readOne;     // the drawing thread waits for a picture
    std::array<Job, HeadlessReaderMost> jobs;   // by sequence number, modulo the ring's places
    // The counters never go back, and handedOver <= read <= queued holds between calls. With 3
    // places, job 4 uses place 4 % 3 = 1, the one job 1 had.
    std::uint64_t queued = 0;
    std::uint64_t read = 0;
    std::uint64_t handedOver = 0;   // on the drawing thread only
    bool stopping = false;
    bool started = false;   // the reader's context is current on its thread
    bool failed = false;

    // Renderbuffers to draw the next frames in, made at the first picture's
    // size: place k holds job k's frame once it is queued, and is given to
    // the back buffer again when the job after the next ring's is queued.
    std::array<GLuint, HeadlessReaderMost> renderbuffers{};
    // Zero means no ring; the places are worked out modulo this, so nothing may be queued until it
    // is set.
    int places = 0;
    int width = 0;
    int height = 0;
};

namespace {

// Waits in steps of one second for as long as it takes. A failed wait also ends the loop, since
// only a timeout repeats it.
void WaitFor(GLsync fence)
{
    constexpr GLuint64 Second = 1000000000;
    GLenum waited = GL_TIMEOUT_EXPIRED;
    while (waited == GL_TIMEOUT_EXPIRED) {
        waited = glClientWaitSync(fence, 0, Second);
    }
    glDeleteSync(fence);
}

void Read(HeadlessReader* reader)
{
    const bool current =
        eglMakeCurrent(reader->display, EGL_NO_SURFACE, EGL_NO_SURFACE, reader->context) == EGL_TRUE;
    {
        // StartHeadlessReader sleeps until one of these two flags is set, so both outcomes must be
        // reported.
        std::lock_guard lock(reader->mutex);
        reader->started = current;
        reader->failed = !current;
    }
    reader->readOne.notify_all();
    if (!current) {
        return;
    }
    GLuint framebuffer = 0;   // framebuffers are the context's own
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    std::unique_lock lock(reader->mutex);
    for (;;) {
        // Stopping is tested before the next job is taken, so jobs still queued keep their fences
        // for StopHeadlessReader to delete.
        reader->queuedOne.wait(lock, [reader] { return reader->queued > reader->read || reader->stopping; });
        if (reader->stopping) {
            break;
        }
        const std::size_t place = reader->read % static_cast<std::uint64_t>(reader->places);
        // Copied so that the lock can be let go during the slow part; the drawing thread can queue
        // another frame meanwhile.
        const Job job = reader->jobs[place];
        lock.unlock();

        WaitFor(job.fence);
        // Attached anew for each job, as the frame was drawn in another context and its contents
        // are only sure to be seen here after a new attachment.
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, job.renderbuffer);
        glReadPixels(0, 0, job.width, job.height, GL_RGBA, GL_UNSIGNED_BYTE, job.destination);

        lock.lock();
        // Counted only after glReadPixels has returned, when the pixels are in the destination.
        ++reader->read;
        reader->readOne.notify_all();
    }
    lock.unlock();
    glDeleteFramebuffers(1, &framebuffer);
    eglMakeCurrent(reader->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void DeleteRing(HeadlessReader* reader)
{
    if (reader->places != 0) {
        glDeleteRenderbuffers(reader->places, reader->renderbuffers.data());
        reader->places = 0;
    }
}

// The ring at the picture's size, the back buffer's format; only with
// nothing queued. False, with no ring, when there is no memory for it.
bool MakeRing(HeadlessReader* reader, int width, int height, int places)
{
    DeleteRing(reader);
    // Clears older errors so that the check below sees only this ring's. The count is bounded
    // because a broken context may report errors without end.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glGenRenderbuffers(places, reader->renderbuffers.data());
    for (int place = 0; place < places; ++place) {
        glBindRenderbuffer(GL_RENDERBUFFER, reader->renderbuffers[static_cast<std::size_t>(place)]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // DeleteRing has already set places to 0, so a failure leaves the reader without a ring.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteRenderbuffers(places, reader->renderbuffers.data());
        return false;
    }
    reader->places = places;
    reader->width = width;
    reader->height = height;
    return true;
}

}  // namespace

HeadlessReader* StartHeadlessReader(EGLDisplay display, EGLContext drawing)
{
    EGLContext made = CreateCoreContext(display, EGL_NO_CONFIG_KHR, drawing);
    if (made == EGL_NO_CONTEXT) {
        Complain("no context to read pictures with (0x%x)", static_cast<unsigned>(eglGetError()));
        return nullptr;
    }
    auto* reader = new HeadlessReader;
    reader->display = display;
    reader->context = made;
    try {
        reader->thread = std::thread(Read, reader);
    } catch (const std::system_error& error) {
        Complain("cannot start the thread that reads pictures: %s", error.what());
        eglDestroyContext(display, made);
        delete reader;
        return nullptr;
    }
    bool failed = false;
    {
        std::unique_lock lock(reader->mutex);
        reader->readOne.wait(lock, [reader] { return reader->started || reader->failed; });
        failed = reader->failed;
    }
    if (failed) {
        Complain("the context to read pictures with cannot be made current");
        // The thread has returned or is about to; it must be joined before the context and the
        // reader it uses go.
        reader->thread.join();
        eglDestroyContext(display, made);
        delete reader;
        return nullptr;
    }
    return reader;
}

void StopHeadlessReader(HeadlessReader* reader, bool deleteObjects)
{
    if (reader == nullptr) {
        return;
    }
    {
        std::lock_guard lock(reader->mutex);
        reader->stopping = true;
    }
    reader->queuedOne.notify_all();
    reader->thread.join();
    if (deleteObjects) {
        // Jobs from read up to queued were never begun, so their fences are still alive.
        for (std::uint64_t job = reader->read; job < reader->queued; ++job) {
            glDeleteSync(reader->jobs[job % static_cast<std::uint64_t>(reader->places)].fence);
        }
        DeleteRing(reader);
        eglDestroyContext(reader->display, reader->context);
    }
    delete reader;
}

int PicturesInReading(const HeadlessReader* reader)
{
    // No lock is needed to read queued here, since the thread that writes it is the one asking.
    return static_cast<int>(reader->queued - reader->handedOver);   // both change on the drawing thread only
}

bool ReaderFits(const HeadlessReader* reader, int width, int height, int places)
{
    // Clamped as in MakeReaderRing, so asking for 5 places matches a ring of 3 and does not call
    // for a new one each time.
    return width == reader->width && height == reader->height &&
           std::clamp(places, 1, HeadlessReaderMost) == reader->places;
}

bool MakeReaderRing(HeadlessReader* reader, int width, int height, int places)
{
    return MakeRing(reader, width, height, std::clamp(places, 1, HeadlessReaderMost));
}

void QueueRead(HeadlessReader* reader, std::uint32_t* backBuffer, int width, int height,
               std::uint8_t* destination, std::uint64_t present)
{
    const std::size_t place = reader->queued % static_cast<std::uint64_t>(reader->places);
    Job job;
    job.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The reader waits without asking for a flush, so without this one the fence might never reach
    // the driver and the wait never end.
    glFlush();   // the frame goes to the rasterizer threads now
    // The back buffer and the place trade renderbuffers. With back buffer 7 and ring 1, 2, 3, the
    // first job takes 7 and drawing goes on in 1; the fourth job comes to place 0 again and gives
    // 7 back.
    job.renderbuffer = *backBuffer;
    *backBuffer = reader->renderbuffers[place];   // read already: the ring had room
    reader->renderbuffers[place] = job.renderbuffer;
    job.destination = destination;
    job.width = width;
    job.height = height;
    job.present = present;
    {
        std::lock_guard lock(reader->mutex);
        reader->jobs[place] = job;
        ++reader->queued;
    }
    reader->queuedOne.notify_one();
}

void DropRead(HeadlessReader* reader)
{
    std::unique_lock lock(reader->mutex);
    // Once this holds, no destination given to QueueRead is still being written.
    reader->readOne.wait(lock, [reader] { return reader->read == reader->queued; });
    reader->handedOver = reader->queued;
}

bool NextReadPicture(HeadlessReader* reader, bool wait, ReadPicture* picture)
{
    std::unique_lock lock(reader->mutex);
    if (reader->handedOver == reader->queued) {
        return false;
    }
    if (reader->read == reader->handedOver) {
        if (!wait) {
            return false;
        }
        // A job is still queued at this point, so the reader will raise read and end the wait.
        reader->readOne.wait(lock, [reader] { return reader->read > reader->handedOver; });
    }
    // The place cannot be overwritten yet: it is free for a new job only after handedOver has
    // passed it.
    const Job& job = reader->jobs[reader->handedOver % static_cast<std::uint64_t>(reader->places)];
    picture->rgba = job.destination;
    picture->width = job.width;
    picture->height = job.height;
    picture->present = job.present;
    ++reader->handedOver;
    return true;
}

}  // namespace gfx

/*
 * Circulates a fixed set of picture buffers between the drawing thread and one writer thread: Take
 * hands out a free one, Queue puts it in the ring, Run passes it to the sink and frees it. One
 * mutex guards the lists, the stopping flag and the problem. After a failed write Take returns
 * null.
 */
#include "platform/saver/picture_writer.h"

PictureWriter::PictureWriter(PictureSink& sink, int pictures, int width, int height)
    : sink(sink), pictures(static_cast<std::size_t>(pictures)), queued(static_cast<std::size_t>(pictures), nullptr)
{
    for (Picture& picture : this->pictures) {
        picture.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        picture.width = width;
        picture.height = height;
        // These pointers stay valid because the vector is never resized.
        free.push_back(&picture);
    }
    thread = std::thread([this] { Run(); });
}

PictureWriter::~PictureWriter()
{
    Finish(true);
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
        // With 3 slots, head 2 and count 1, this is slot 0. The ring has a slot for each picture,
        // so it cannot overflow while each one queued came from Take.
        queued[(head + count) % queued.size()] = picture;
        ++count;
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
            for (; count > 0; --count, head = (head + 1) % queued.size()) {
                free.push_back(queued[head]);
            }
        }
    }
    changed.notify_all();
    // Lets the destructor call Finish again after the thread has been joined.
    if (thread.joinable()) {
        thread.join();
    }
    return problem;
}

void PictureWriter::Run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return count > 0 || stopping; });
        // Stopping alone does not end the thread: it first writes what is still queued.
        if (count == 0 || !problem.empty()) {
            return;
        }
        Picture* picture = queued[head];
        head = (head + 1) % queued.size();
        --count;
        // Unlocked during the slow write, so drawing can go on; the picture is in neither list
        // meanwhile.
        lock.unlock();
        std::string failed = sink.Write(*picture);
        lock.lock();
        free.push_back(picture);
        if (!failed.empty()) {
            problem = std::move(failed);
            // What is still queued is never written: the run ends at the
            // first picture that could not be.
            for (; count > 0; --count, head = (head + 1) % queued.size()) {
                free.push_back(queued[head]);
            }
        }
        changed.notify_all();
    }
}

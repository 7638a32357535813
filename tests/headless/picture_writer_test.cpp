// The writer behind every-frame exports: pictures encoded side by side are
// stored in the order they were queued, a failure stops everything after it,
// and a run cut short drops only what no encoder had started.

#include "platform/headless/picture_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Encodes a picture as its frame number, slower for early frames than late
// ones, so that encoders finish out of order; remembers what it stored.
class RecordingSink : public PictureSink {
public:
    std::int64_t failAtFrame = 0;   // Store fails there (0: never)
    std::int64_t failEncodeAtFrame = 0;
    std::vector<std::int64_t> stored;

    // Each band: the frame number and its rows, read from the picture's
    // pixels (filled by Draw), so that a picture refilled too early shows.
    std::string Encode(int, const Picture& picture, EncodedBand& band) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(picture.frame % 3 == 1 && band.firstRow == 0 ? 15 : 1));
        band.bytes.assign({picture.Row(band.firstRow)[0], static_cast<std::uint8_t>(band.firstRow),
                           static_cast<std::uint8_t>(band.endRow)});
        return picture.frame == failEncodeAtFrame ? "cannot encode " + std::to_string(picture.frame) : "";
    }
    std::string Store(const Picture& picture, const std::vector<EncodedBand>& bands) override
    {
        std::lock_guard lock(mutex);
        int row = 0;
        for (const EncodedBand& band : bands) {
            EXPECT_EQ(band.bytes.at(0), static_cast<std::uint8_t>(picture.frame)) << "stored another picture's bytes";
            EXPECT_EQ(band.bytes.at(1), row) << "the bands do not follow each other";
            EXPECT_EQ(band.firstRow % 2, 0);
            row = band.bytes.at(2);
        }
        EXPECT_EQ(row, picture.height) << "the bands do not cover the picture";
        if (picture.frame == failAtFrame) {
            return "cannot store " + std::to_string(picture.frame);
        }
        stored.push_back(picture.frame);
        return {};
    }

private:
    std::mutex mutex;
};

// Queues frames 1..frames as the drawing thread does, with up to `held`
// pictures taken and filled before the oldest is queued (as when they are
// read on another thread); stops at a refusal.
void Draw(PictureWriter& writer, std::int64_t frames, std::size_t held = 1)
{
    std::deque<Picture*> taken;
    for (std::int64_t frame = 1; frame <= frames; ++frame) {
        Picture* picture = writer.Take();
        if (picture == nullptr) {
            return;
        }
        picture->frame = frame;
        std::fill(picture->rgba, picture->rgba + picture->RowBytes() * picture->height,
                  static_cast<std::uint8_t>(frame));
        taken.push_back(picture);
        if (taken.size() == held) {
            writer.Queue(taken.front());
            taken.pop_front();
        }
    }
    for (Picture* picture : taken) {
        writer.Queue(picture);
    }
}

std::vector<std::int64_t> OneTo(std::int64_t last)
{
    std::vector<std::int64_t> frames;
    for (std::int64_t frame = 1; frame <= last; ++frame) {
        frames.push_back(frame);
    }
    return frames;
}

TEST(PictureWriter, StoresInQueuedOrderAndStopsAtTheFirstFailure)
{
    const struct {
        int encoders;
        int bands;
        std::int64_t failStore;
        std::int64_t failEncode;
        std::int64_t storedUpTo;
        const char* problem;
    } cases[] = {
        {1, 1, 0, 0, 40, ""},
        {3, 1, 0, 0, 40, ""},
        {3, 4, 0, 0, 40, ""},
        {2, 5, 0, 0, 40, ""},   // more bands than encoders, rows not a multiple
        {3, 3, 7, 0, 6, "cannot store 7"},
        {3, 3, 0, 10, 9, "cannot encode 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.encoders) + " encoders, " + std::to_string(c.bands) + " bands");
        RecordingSink sink;
        sink.failAtFrame = c.failStore;
        sink.failEncodeAtFrame = c.failEncode;
        PictureWriter writer(sink, c.encoders, 2, c.bands, 4, 13);
        Draw(writer, 40);
        EXPECT_EQ(writer.Finish(false), c.problem);
        EXPECT_EQ(sink.stored, OneTo(c.storedUpTo));
    }
}

TEST(PictureWriter, PicturesTakenAheadOfBeingQueuedKeepTheirPlace)
{
    for (const std::size_t held : {std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(std::to_string(held) + " taken at once of 3");
        RecordingSink sink;
        PictureWriter writer(sink, 3, 3, 2, 4, 12);
        Draw(writer, 40, held);
        EXPECT_EQ(writer.Finish(false), "");
        EXPECT_EQ(sink.stored, OneTo(40));
    }
}

TEST(PictureWriter, CutShortItStoresAnUnbrokenRunOfFrames)
{
    RecordingSink sink;
    PictureWriter writer(sink, 3, 2, 3, 4, 12);
    Draw(writer, 12);
    EXPECT_EQ(writer.Finish(true), "");
    ASSERT_FALSE(sink.stored.empty());
    EXPECT_EQ(sink.stored, OneTo(static_cast<std::int64_t>(sink.stored.size())));
}

}  // namespace

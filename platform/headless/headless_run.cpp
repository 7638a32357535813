#include "platform/headless/headless_run.h"

#include <signal.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/headless/output_file.h"
#include "platform/headless/picture_writer.h"
#include "platform/headless/png_bands.h"
#include "platform/headless/png_file.h"
#include "platform/headless/run_memory.h"
#include "platform/headless/y4m_stream.h"
#include "platform/saver/message_loop.h"
#include "platform/saver/saver_library.h"

namespace {

// The whole message for a picture that could not be written; empty when it was.
std::string CannotWrite(const std::string& file, const std::string& problem)
{
    return problem.empty() ? problem : "cannot write " + file + ": " + problem;
}

// Every frame as a PNG file: its bands compressed by the encoders side by
// side, each file written (and renamed into place) in frame order.
class PngFiles : public PictureSink {
public:
    PngFiles(const OutputPattern& pattern, int encoders) : pattern(pattern), png(static_cast<std::size_t>(encoders)) {}

    std::string Encode(int encoder, const Picture& picture, EncodedBand& band) override
    {
        return CannotWrite(FileName(picture), png[static_cast<std::size_t>(encoder)].Encode(picture, band));
    }

    std::string Store(const Picture& picture, const std::vector<EncodedBand>& bands) override
    {
        const std::string file = FileName(picture);
        OutputFile output;
        std::string problem = output.Open(file);
        if (problem.empty()) {
            problem = WritePngBands(output, picture.width, picture.height, bands);
        }
        if (problem.empty()) {
            problem = output.Commit();
        }
        return CannotWrite(file, problem);
    }

private:
    std::string FileName(const Picture& picture) const
    {
        return OutputFileName(pattern, static_cast<unsigned long long>(picture.frame));
    }

    const OutputPattern& pattern;
    std::vector<PngBandEncoder> png;   // one per encoder
};

// What the run does with the pictures the graphics layer hands over.
struct HeadlessOutput {
    const OutputPattern* pattern = nullptr;
    std::int64_t firstFrame = 1;
    std::uint64_t presentsBefore = 0;   // the window's presentCount before the first tick
    std::int64_t expected = 0;          // the frame of the next picture
    PictureWriter* writer = nullptr;    // every frame; null for one still, written at once
    PngWriter still;
    std::string problem;                // the first failure seen on the drawing thread
};

// Every frame is read straight into one of the writer's pictures.
std::uint8_t* PictureMemory(void* host)
{
    Picture* picture = static_cast<HeadlessOutput*>(host)->writer->Take();
    return picture != nullptr ? picture->rgba : nullptr;   // null: the writer failed, and says why
}

void ReceivePicture(void* host, const PresentedPicture& presented)
{
    auto& output = *static_cast<HeadlessOutput*>(host);
    const std::int64_t frame =
        output.firstFrame + static_cast<std::int64_t>(presented.present - output.presentsBefore) - 1;
    // After a problem the run ends before its next frame: a picture taken
    // for nothing is not needed back.
    if (!output.problem.empty()) {
        return;
    }
    if (frame != output.expected) {
        output.problem = "the picture of frame " + std::to_string(output.expected) + " was lost";
        return;
    }
    ++output.expected;
    if (output.writer == nullptr) {
        // Handed over bottom row first.
        const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(presented.width) * 4;
        const std::uint8_t* top = presented.rgba + rowBytes * (presented.height - 1);
        const std::string file = OutputFileName(*output.pattern, static_cast<unsigned long long>(frame));
        output.problem = CannotWrite(file, output.still.Write(file, top, -rowBytes, presented.width, presented.height));
        return;
    }
    Picture* picture = output.writer->PictureAt(presented.rgba);
    picture->frame = frame;
    output.writer->Queue(picture);
}

// The frame hooks of the message loop: which pictures the next tick writes,
// and whether the run goes on.
struct HeadlessTicks {
    HeadlessOutput* output = nullptr;
    PictureWriter* writer = nullptr;
    PictureTarget* pictures = nullptr;
    PictureRequests* requests = nullptr;
    bool everyFrame = false;
    int readLater = 0;                // pictures that may still be in reading after a Present
    std::int64_t frame = 1;           // the frame the next tick draws (64 bits: it steps past the largest --frames)
    std::int64_t lastFrame = 1;
    std::uint64_t presentsBefore = 0;   // at the tick being drawn
    Failure failure;   // a frame the saver did not draw
};

bool BeforeTick(void* data)
{
    auto& ticks = *static_cast<HeadlessTicks*>(data);
    if (!ticks.output->problem.empty() || (ticks.writer != nullptr && ticks.writer->Failed())) {
        return false;
    }
    ticks.requests->next = ticks.everyFrame || ticks.frame == ticks.lastFrame;
    // The last picture is read at once, and every one before it handed over.
    ticks.requests->later = ticks.everyFrame && ticks.frame != ticks.lastFrame ? ticks.readLater : 0;
    ticks.presentsBefore = ticks.pictures->presentCount;
    return true;
}

bool AfterTick(void* data)
{
    auto& ticks = *static_cast<HeadlessTicks*>(data);
    if (ticks.pictures->presentCount == ticks.presentsBefore) {
        ticks.failure = Cannot("frame " + std::to_string(ticks.frame) + " was not drawn, no picture written");
        return false;
    }
    ++ticks.frame;
    return true;
}

}  // namespace

Failure RunHeadless(const SaverOptions& options, const OutputPattern& pattern, int encoders, std::int64_t firstFrame)
{
    TerminationSignals signals;
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousPipe{};
    sigaction(SIGPIPE, &ignore, &previousPipe);
    NewFileMode();   // reads the umask before the writer thread starts

    const std::int64_t lastFrame = options.frames.value_or(1);
    const bool everyFrame = pattern.hasField || pattern.standardOutput;
    // Compressing a PNG takes about ten times as long as converting a frame
    // of the stream: a stream's band is that much larger.
    constexpr std::int64_t PngBandPixels = 64 * 1024;
    constexpr std::int64_t StreamBandPixels = 512 * 1024;
    const WriterShape shape = WriterShapeFor(options.width, options.height, encoders,
                                             pattern.standardOutput ? StreamBandPixels : PngBandPixels);
    std::unique_ptr<PictureSink> sink;
    if (pattern.standardOutput) {
        sink = std::make_unique<Y4mStream>(STDOUT_FILENO);
    } else if (everyFrame) {
        sink = std::make_unique<PngFiles>(pattern, shape.encoders);
    }
    // A size the machine cannot hold is refused before anything is drawn.
    const std::string tooLarge =
        MemoryProblem(HeadlessRunBytes(options.width, options.height, everyFrame, shape));
    if (!tooLarge.empty()) {
        sigaction(SIGPIPE, &previousPipe, nullptr);
        return BadInput("--size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                        ": the pictures cannot be held: " + tooLarge);
    }
    std::optional<PictureWriter> writer;
    if (everyFrame) {
        writer.emplace(*sink, shape.encoders, shape.pictures, shape.bands, options.width, options.height);
    }
    HeadlessOutput output;
    output.pattern = &pattern;
    output.firstFrame = firstFrame;
    output.expected = everyFrame ? firstFrame : lastFrame;
    output.writer = writer ? &*writer : nullptr;
    PictureRequests requests;
    requests.destination = writer ? PictureMemory : nullptr;
    requests.receive = ReceivePicture;
    requests.host = &output;

    StartSaverLibrary(SaverMode::Headless, nullptr);
    // Never destroyed: it outlives the graphics objects released at exit.
    static HostWindow* const window = new HostWindow;
    window->width = options.width;
    window->height = options.height;
    window->target = PictureTarget{};
    PictureTarget& pictures = PicturesOf(*window);
    pictures.requests = &requests;
    OpenedWindow opened;
    opened.window = window;
    HeadlessTicks ticks;
    ticks.output = &output;
    ticks.writer = output.writer;
    ticks.pictures = &pictures;
    ticks.requests = &requests;
    ticks.everyFrame = everyFrame;
    ticks.readLater = shape.readLater;
    ticks.frame = firstFrame;
    ticks.lastFrame = lastFrame;
    TickSource source;
    source.backToBack = true;
    source.beforeTick = BeforeTick;
    source.afterTick = AfterTick;
    source.data = &ticks;
    int signal = 0;
    // Memory that runs out after the check above (another program took it)
    // ends the run as a failed picture does, with one line.
    try {
        CreateSaverWindow(opened);
        output.presentsBefore = pictures.presentCount;
        if (NextTimer() == nullptr) {
            ticks.failure = Cannot("the saver started no timer, so no frame was drawn");
        } else {
            signal = RunMessageLoop(nullptr, source, signals, lastFrame - firstFrame + 1);
        }
    } catch (const std::bad_alloc&) {
        output.problem = "out of memory for pictures of " + std::to_string(options.width) + "x" +
                         std::to_string(options.height);
    }
    Failure failure = ticks.failure;
    // A signal ends the run once the picture being written is complete:
    // pictures still queued or being read back are dropped unwritten.
    std::string problem = output.problem;
    if (requests.dropInReading != nullptr) {
        requests.dropInReading(requests.layer);   // cut short: pictures in reading are dropped
    }
    if (writer) {
        const std::string writerProblem = writer->Finish(signal != 0);
        if (problem.empty()) {
            problem = writerProblem;
        }
    }
    if (signal == 0 && !problem.empty()) {
        // A write that waited on a reader gave way to a signal, which ends
        // the run as one between frames does.
        signal = signals.Take();
    }
    if (!failure && signal == 0 && problem.empty() && output.expected != lastFrame + 1) {
        problem = "the picture of frame " + std::to_string(output.expected) + " was lost";
    }
    if (!failure && signal == 0 && !problem.empty()) {
        failure = Cannot(problem);
    }
    DestroySaverWindow();
    pictures.requests = nullptr;
    sigaction(SIGPIPE, &previousPipe, nullptr);
    if (signal != 0 && !failure) {
        failure.status = 128 + signal;   // as a shell reports a program ended by the signal; nothing to say
    }
    return failure;
}

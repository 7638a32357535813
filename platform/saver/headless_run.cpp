/*
 * Drives the saver without a message loop: it creates the window, hands the window procedure one
 * WM_TIMER per frame without waiting for the timer's deadline, and writes the presented picture to
 * a PNG file. The first failure ends the run with status 1.
 */
#include "platform/saver/headless_run.h"

#include <cstdio>

#include "platform/saver/png_file.h"
#include "platform/saver/printable.h"
#include "platform/saver/saver_library.h"

int RunHeadless(const SaverOptions& options)
{
    saver.mode = SaverMode::Headless;
    saver.window.sdl = nullptr;
    saver.window.width = options.width;
    saver.window.height = options.height;
    CreateSaverWindow();

    const int frames = options.frames.value_or(1);
    int status = 0;
    for (int frame = 1; frame <= frames && status == 0; ++frame) {
        SaverTimer* timer = NextTimer();
        if (timer == nullptr) {
            std::fprintf(stderr, "dominoes: the saver started no timer, so no frame was drawn\n");
            status = 1;
            break;
        }
        // A tick that draws raises this count; if it is unchanged afterwards, there is no new
        // picture to write.
        const std::uint64_t presented = saver.window.presentCount;
        SaverWindowProc(&saver.window, WM_TIMER, timer->id, 0);
        if (saver.window.presentCount == presented) {
            std::fprintf(stderr, "dominoes: frame %d was not drawn, no picture written\n", frame);
            status = 1;
            break;
        }
        // With three frames, a name with a field gives three files, one without gives only the
        // third frame.
        if (options.output.hasField || frame == frames) {
            const std::string file = OutputFileName(options.output, static_cast<unsigned long long>(frame));
            const std::string problem = WritePng(file, saver.window.presentedPixels, saver.window.width,
                                                 saver.window.height);
            if (!problem.empty()) {
                Complain("cannot write " + file + ": " + problem);
                status = 1;
            }
        }
    }
    DestroySaverWindow();
    return status;
}

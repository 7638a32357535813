// The saver procedure on the real renderer (headless), with the library's
// side replaced by recorders: DefScreenSaverProc and SetTimer are defined
// here, so that every call the procedure makes into the library is seen.

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/host_window.h"
#include "render/graphics_setup.h"
#include "shell/screen_saver.h"
#include "world/path.h"

namespace {

struct DefCall {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct TimerCall {
    HWND window;
    UINT_PTR id;
    UINT periodMs;
    TIMERPROC callback;
    // Step count and graphics state as they were inside the SetTimer call; read after creation
    // returns, they could not show which came first.
    int stepCountThen;
    bool graphicsThen;
};

std::vector<DefCall> defCalls;
std::vector<TimerCall> timerCalls;

// What the recorder returns for a message: distinct per message and argument.
LRESULT DefResult(UINT message, WPARAM wParam)
{
    // WM_CREATE (1) with wParam 0 gives 1007; WM_TIMER (275) with id 77 gives 275084. Results stay
    // distinct while wParam is below 1000, as in these tests.
    return static_cast<LRESULT>(message) * 1000 + static_cast<LRESULT>(wParam) + 7;
}

HostWindow Headless()
{
    HostWindow window;
    window.width = 64;
    window.height = 40;
    return window;
}

HostWindow headless = Headless();

}  // namespace

LRESULT WINAPI DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    defCalls.push_back({window, message, wParam, lParam});
    return DefResult(message, wParam);
}

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback)
{
    timerCalls.push_back({window, id, periodMs, callback, path.stepCount, static_cast<bool>(graphics.context)});
    // Nonzero for the id 1 used here, which is how SetTimer reports success.
    return id;
}

namespace {

TEST(ScreenSaverProc, CreationBuildsGraphicsPreRollsThenStartsTheTimer)
{
    EXPECT_EQ(ScreenSaverProc(&headless, WM_CREATE, 0, 0), DefResult(WM_CREATE, 0));

    EXPECT_EQ(path.stepCount, 2000);
    EXPECT_EQ(PicturesOf(headless).presentCount, 0u) << "no frame before the first tick";
    // Fatal on failure, because the next line indexes the first element.
    ASSERT_EQ(timerCalls.size(), 1u);
    const TimerCall& timer = timerCalls[0];
    EXPECT_EQ(timer.window, &headless);
    EXPECT_EQ(timer.id, 1u);
    EXPECT_EQ(timer.periodMs, 10u);
    EXPECT_EQ(timer.callback, nullptr);
    EXPECT_EQ(timer.stepCountThen, 2000) << "the timer starts after the pre-roll";
    EXPECT_TRUE(timer.graphicsThen) << "graphics are built before the pre-roll";
    ASSERT_EQ(defCalls.size(), 1u);
    EXPECT_EQ(defCalls[0].message, WM_CREATE);
}

TEST(ScreenSaverProc, EveryTimerTickDrawsOneFrameWhateverItsId)
{
    ScreenSaverProc(&headless, WM_CREATE, 0, 0);
    // 1 is the id the procedure gives its own timer; the others were never started.
    const WPARAM ids[] = {1, 0, 77};
    for (WPARAM id : ids) {
        const int steps = path.stepCount;
        // Both counts are taken anew each round, since creation has already advanced the path and
        // every tick adds to them.
        const std::uint64_t frames = PicturesOf(headless).presentCount;
        EXPECT_EQ(ScreenSaverProc(&headless, WM_TIMER, id, 0), DefResult(WM_TIMER, id));
        EXPECT_EQ(PicturesOf(headless).presentCount, frames + 1) << "timer id " << id;
        EXPECT_EQ(path.stepCount, steps + 1) << "timer id " << id;
    }
}

TEST(ScreenSaverProc, EveryMessageReachesTheDefaultProcedure)
{
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // Creation comes first and destruction last, so the messages between them meet a saver that is
    // set up.
    const Case cases[] = {
        {WM_CREATE, 3, 4},      {WM_TIMER, 1, 0},       {WM_PAINT, 0, 0},          {WM_KEYDOWN, 27, 0x10001},
        {WM_MOUSEMOVE, 0, 0x50005}, {WM_LBUTTONDOWN, 1, 9}, {WM_RBUTTONDOWN, 2, 9}, {WM_MBUTTONDOWN, 16, 9},
        {WM_CLOSE, 0, 0},       {0x7FFF, 123, -1},      {WM_DESTROY, 5, 6},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so a size of one means forwarded exactly once, neither dropped
        // nor doubled.
        defCalls.clear();
        EXPECT_EQ(ScreenSaverProc(&headless, c.message, c.wParam, c.lParam), DefResult(c.message, c.wParam))
            << "message 0x" << std::hex << c.message;
        ASSERT_EQ(defCalls.size(), 1u) << "message 0x" << std::hex << c.message;
        EXPECT_EQ(defCalls[0].window, &headless);
        EXPECT_EQ(defCalls[0].message, c.message);
        EXPECT_EQ(defCalls[0].wParam, c.wParam);
        EXPECT_EQ(defCalls[0].lParam, c.lParam);
    }
}

TEST(ScreenSaverProc, DestructionBeforeSetUpOnlyForwards)
{
    // Precondition: with graphics already built, this would test ordinary teardown instead.
    ASSERT_FALSE(graphics.context);
    EXPECT_EQ(ScreenSaverProc(&headless, WM_DESTROY, 0, 0), DefResult(WM_DESTROY, 0));
    EXPECT_EQ(defCalls.size(), 1u);
    EXPECT_EQ(path.stepCount, 0);
    EXPECT_TRUE(timerCalls.empty());
}

TEST(DialogCallbacks, ReturnTrueAndDoNothing)
{
    EXPECT_EQ(RegisterDialogClasses(nullptr), TRUE);
    const UINT messages[] = {0x0110 /* init dialog */, 0x0111 /* command */, WM_CLOSE, WM_DESTROY};
    for (UINT message : messages) {
        EXPECT_EQ(ScreenSaverConfigureDialog(nullptr, message, 1, 2), TRUE);
    }
    // The dialog callback answers by itself and hands nothing to the default procedure.
    EXPECT_TRUE(defCalls.empty());
}

}  // namespace

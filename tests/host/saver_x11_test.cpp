// The dominoes program end to end in a private X server: the modes, closing
// on input sent with XTEST, the preview and daemon windows, signals, bad input
// and headless pictures.

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "child_process.h"
#include "rgb_png.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

// Drives the built saver as a child process and judges it from outside, by the pixels it draws,
// its exit status and what it writes to stderr. Tests on the fixture start an X server, put the
// pointer or a host window in place, start the saver, wait for a picture, act on it and then wait
// for the exit. The order matters: input sent before the first picture could arrive before the
// saver listens. The fixture holds one saver at a time, so loops stop it before starting the next.
// The remaining tests need no server and spawn the program directly.
const std::string program = DOMINOES_PROGRAM;

// Owns the X server and the one saver running on it. The test's own connection, x.display, acts as
// user, window manager, preview host or daemon, depending on the test.
class Saver : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(StartXServer(x)) << "Xvfb did not start"; }
    void TearDown() override
    {
        // The saver goes before the server it draws on. This also ends a saver left running by a
        // test that returned early from a failed ASSERT.
        Stop(saver);
        StopXServer(x);
    }

    // Puts the program's path in front of the arguments and takes WAYLAND_DISPLAY out of the
    // environment. An entry with '=' sets a variable, a bare name removes it. The result
    // overwrites the saver field, so an earlier saver must be stopped first.
    void Start(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        args.insert(args.begin(), program);
        env.push_back("WAYLAND_DISPLAY");   // X11 even when the tests run in a Wayland session
        saver = Spawn(args, env);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // statement.
        ASSERT_GT(saver.pid, 0);
    }

    // The full-screen saver has drawn and recorded the pointer's place.
    void WaitForFullScreen()
    {
        ASSERT_TRUE(WaitForPicture(x.display, DefaultRootWindow(x.display), 20.0))
            << "no picture on the screen; saver said: " << ReadFile(saver.stderrPath);
    }

    // Empty while the saver is still running when the time is up, otherwise its exit status.
    // EXPECT_EQ(Exit(t), 0) therefore fails on a timeout as well as on another status, and
    // EXPECT_FALSE(Exit(t)) means "still alive": even a clean exit with status 0 makes the
    // optional true.
    std::optional<int> Exit(double seconds) { return WaitForExit(saver, seconds); }
    std::string Said() { return ReadFile(saver.stderrPath); }

    XServer x;
    ChildProcess saver;
};

enum class Input { Key, LeftButton, RightButton, Move };

TEST_F(Saver, FullScreenClosesOnInput)
{
    const struct {
        Input input;
        const char* name;
    } cases[] = {{Input::Key, "key"}, {Input::LeftButton, "left button"}, {Input::RightButton, "right button"},
                 {Input::Move, "mouse move"}};
    for (const auto& c : cases) {
        // The pointer is placed before the start, so that the saver records a known place. The
        // move case then goes from (640, 400) to (700, 460), 60 pixels on both axes, far beyond
        // jitter.
        MovePointer(x.display, 640, 400);
        Start({"/s"});
        WaitForFullScreen();
        switch (c.input) {
        case Input::Key: PressKey(x.display, XK_space); break;
        case Input::LeftButton: ClickButton(x.display, 1); break;
        case Input::RightButton: ClickButton(x.display, 3); break;
        case Input::Move: MovePointer(x.display, 700, 460); break;
        }
        EXPECT_EQ(Exit(StuckSeconds), 0) << c.name << " did not close the saver; it said: " << ReadFile(saver.stderrPath);
        // Stopped inside the loop because the next Start overwrites the field.
        Stop(saver);
    }
}

TEST_F(Saver, FullScreenIgnoresJitter)
{
    MovePointer(x.display, 640, 400);
    Start({"-S"});
    WaitForFullScreen();
    // No place is more than one pixel from the start at (640, 400) on either axis, though the step
    // from (640, 401) to (639, 399) is two pixels high. The distance that counts is the one from
    // the recorded place, not from the previous event.
    const int jitter[][2] = {{641, 400}, {640, 401}, {639, 399}, {640, 400}};
    for (const auto& at : jitter) {
        MovePointer(x.display, at[0], at[1]);
        // The pause gives the saver time to handle one place before the next arrives.
        Pause(100ms);
    }
    EXPECT_FALSE(Exit(0.5)) << "a one-pixel jitter closed the saver; it said: " << Said();
    // Surviving the jitter would prove little if the saver took no input at all, so a key must
    // still close it.
    PressKey(x.display, XK_a);
    EXPECT_EQ(Exit(StuckSeconds), 0) << "still alive, but deaf to a key; it said: " << Said();
}

TEST_F(Saver, OwnWindowClosesOnEscapeQAndItsCloseButtonOnly)
{
    const struct {
        unsigned long keysym;   // 0: the window manager's close request
        const char* name;
    } cases[] = {{XK_Escape, "Escape"}, {XK_q, "q"}, {0, "close button"}};
    for (const auto& c : cases) {
        MovePointer(x.display, 640, 400);   // over the centred window: the keyboard follows the pointer
        Start({});
        ASSERT_TRUE(WaitForPicture(x.display, DefaultRootWindow(x.display), 20.0)) << ReadFile(saver.stderrPath);
        // A key, a click and a move that would close the full-screen saver must leave this window
        // open.
        PressKey(x.display, XK_space);
        ClickButton(x.display, 1);
        MovePointer(x.display, 500, 300);
        EXPECT_FALSE(Exit(0.5)) << "other input closed a window of its own; it said: " << Said();
        if (c.keysym != 0) {
            // The move above took the pointer to (500, 300); it has to be back over the window for
            // the key to reach it.
            MovePointer(x.display, 640, 400);
            PressKey(x.display, c.keysym);
        } else {
            // What a window manager sends when the close button is pressed.
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            // The test does not know the saver's window id, so it lists the root's children and
            // sends the request to them all.
            XQueryTree(x.display, DefaultRootWindow(x.display), &root, &parent, &children, &count);
            const Atom protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
            const Atom deleteWindow = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
            for (unsigned i = 0; i < count; ++i) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                // The form a close request has by convention: type WM_PROTOCOLS, 32-bit data, the
                // atom WM_DELETE_WINDOW first and a timestamp second.
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(deleteWindow);
                event.xclient.data.l[1] = CurrentTime;
                // With an empty event mask the server delivers the event to the client that
                // created the window, whatever events that client selected.
                XSendEvent(x.display, children[i], False, NoEventMask, &event);
            }
            XFree(children);
            // Xlib buffers requests. Without the sync the close request could stay in this process
            // while the test waits for the exit.
            XSync(x.display, False);
        }
        EXPECT_EQ(Exit(StuckSeconds), 0) << c.name << " did not close the window; it said: " << Said();
        Stop(saver);
    }
}

TEST_F(Saver, PreviewDrawsInsideFollowsItsHostSurvivesInputAndEndsWithIt)
{
    // The host belongs to the test's connection, so the test can resize and destroy it as a
    // settings dialog would.
    const Window host = MakeWindow(x.display, 320, 200);
    Start({"/p", std::to_string(host)});
    ASSERT_TRUE(WaitForPicture(x.display, host, 20.0)) << "nothing drawn in the preview host: "
                                                       << ReadFile(saver.stderrPath);

    MovePointer(x.display, 200, 200);   // inside the host window
    PressKey(x.display, XK_space);
    ClickButton(x.display, 1);
    MovePointer(x.display, 900, 700);
    EXPECT_FALSE(Exit(0.5)) << "a preview closed on input; it said: " << Said();

    XResizeWindow(x.display, host, 400, 260);
    XSync(x.display, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool followed = false;
    // Up to 40 tries 50 ms apart, so about two seconds for the child to reach 400x260. The count
    // is checked first, because children[0] may be read only when the list has an entry.
    for (int attempt = 0; attempt < 40 && !followed; ++attempt) {
        Pause(50ms);
        XQueryTree(x.display, host, &root, &parent, &children, &count);
        XWindowAttributes child{};
        followed = count == 1 && XGetWindowAttributes(x.display, children[0], &child) && child.width == 400 &&
                   child.height == 260;
        XFree(children);
    }
    EXPECT_TRUE(followed) << "the preview did not follow its host's size";
    bool stretched = false;
    // The right window size does not prove that the picture has grown with it. This counts pixels
    // outside the old 320x200 area, which are drawn only once the frame covers the larger window.
    for (int attempt = 0; attempt < 100 && !stretched; ++attempt) {
        Pause(50ms);
        stretched = NonBlackPixels(x.display, host, 2, 320, 200) > 0;
    }
    EXPECT_TRUE(stretched) << "the picture does not fill the grown preview";

    // Destroying a window destroys its children too, so the saver loses its own window together
    // with the host.
    XDestroyWindow(x.display, host);
    XSync(x.display, False);
    EXPECT_EQ(Exit(StuckSeconds), 0) << "the preview outlived its host; it said: " << Said();
}

TEST_F(Saver, DaemonWindowIsDrawnInputIgnoredAndSigtermEndsItPromptly)
{
    // Three ways to name the window: hexadecimal in the variable, decimal in the variable, and
    // hexadecimal through --window-id.
    const struct {
        bool decimal;
        bool byOption;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        const Window window = MakeWindow(x.display, 480, 300);
        const std::string id = c.decimal ? std::to_string(window) : HexId(window);
        // XSCREENSAVER_WINDOW is removed here, so the id can come only from the option and not
        // from a variable inherited by the test run.
        if (c.byOption) {
            Start({"--root", "--window-id", id}, {"XSCREENSAVER_WINDOW"});
        } else {
            Start({"--root"}, {"XSCREENSAVER_WINDOW=" + id});
        }
        ASSERT_TRUE(WaitForPicture(x.display, window, 20.0)) << "nothing drawn into " << id << ": "
                                                             << ReadFile(saver.stderrPath);
        MovePointer(x.display, 200, 200);
        PressKey(x.display, XK_space);
        ClickButton(x.display, 1);
        EXPECT_FALSE(Exit(0.3)) << "input closed a saver run by a daemon; it said: " << Said();

        // A daemon kills its hack on every cycle and expects it gone at once.
        Signal(saver, SIGTERM);
        // The measured time is only printed. The limit that can fail the test is StuckSeconds.
        const double start = NowSeconds();
        EXPECT_EQ(Exit(StuckSeconds), 0) << "SIGTERM: no clean exit; the saver said: " << Said();
        PrintSeconds("ended after SIGTERM", SecondsSince(start));
        Stop(saver);
        XDestroyWindow(x.display, window);
    }
}

// A daemon resizes its window when the monitors change: the picture follows
// the window's size (stretched, as a swap chain is to its window), and the
// window, which is not the saver's, is never resized by it.
TEST_F(Saver, DaemonWindowIsFilledAtItsNewSizeAndLeftThatSize)
{
    const struct {
        bool byOption;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        const Window window = MakeWindow(x.display, 320, 200);
        // As a daemon watching its window for clicks does.
        XSelectInput(x.display, window, ButtonPressMask);
        // X lets only one client at a time select ButtonPress on a window, and a second one gets a
        // BadAccess error. The sync puts the test's selection in place first, so a saver that also
        // asked for clicks would run into it.
        XSync(x.display, False);
        if (c.byOption) {
            Start({"--window-id", HexId(window)});
        } else {
            Start({"--root"}, {"XSCREENSAVER_WINDOW=" + HexId(window)});
        }
        const char* mode = c.byOption ? "--window-id" : "--root";
        ASSERT_TRUE(WaitForPicture(x.display, window, 20.0)) << mode << ": " << ReadFile(saver.stderrPath);

        XResizeWindow(x.display, window, 480, 300);
        XSync(x.display, False);
        bool filled = false;
        // Both strips must be drawn in the same try. Leaving out 320x300, the full new height,
        // leaves the part right of x = 320; leaving out 480x200, the full new width, leaves the
        // part below y = 200.
        for (int attempt = 0; attempt < 100 && !filled; ++attempt) {
            Pause(50ms);
            // Drawn beyond the old size, right of it and below it.
            filled = NonBlackPixels(x.display, window, 2, 320, 300) > 100 &&
                     NonBlackPixels(x.display, window, 2, 480, 200) > 100;
        }
        EXPECT_TRUE(filled) << mode << ": the picture does not fill the grown window";
        // Time for a late resize by the saver to take effect before the size is read; otherwise
        // the check could pass too early.
        Pause(200ms);
        XWindowAttributes attributes{};
        XGetWindowAttributes(x.display, window, &attributes);
        EXPECT_EQ(attributes.width, 480) << mode << ": the saver resized a window not its own";
        EXPECT_EQ(attributes.height, 300) << mode;

        Signal(saver, SIGTERM);
        EXPECT_EQ(Exit(StuckSeconds), 0) << mode << "; the saver said: " << Said();
        Stop(saver);
        XDestroyWindow(x.display, window);
    }
}

// The full-screen saver takes the keyboard focus; when it ends, the focus goes
// back where it was (nothing else would give it back without a window manager).
// A WAYLAND_DISPLAY that names no compositor (a user's service manager keeps
// it from an earlier login) keeps no mode off a working X display; with no X
// display either, the Wayland one is what the line names.
TEST_F(Saver, AWaylandDisplayNamingNoCompositorLeavesTheXDisplayInUse)
{
    const std::string runtime = MakeTempFolder();
    const std::vector<std::string> stale = {"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=" + runtime,
                                            "SDL_VIDEODRIVER", "WAYLAND_SOCKET"};
    const struct {
        std::vector<std::string> args;
        bool display;   // DISPLAY names the Xvfb
    } cases[] = {{{"/s"}, true}, {{"--window", "--size", "320x200"}, true}, {{"--root"}, true}, {{"/s"}, false}};
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), program);
        std::vector<std::string> env = stale;
        env.push_back(c.display ? "DISPLAY=" + x.name : "DISPLAY");
        saver = Spawn(args, env);
        SCOPED_TRACE(args[1] + (c.display ? " with DISPLAY" : " without DISPLAY"));
        if (c.display) {
            EXPECT_TRUE(WaitForPicture(x.display, DefaultRootWindow(x.display), 20.0))
                << "nothing drawn on the X display; the saver said: " << ReadFile(saver.stderrPath);
            Signal(saver, SIGTERM);
            EXPECT_EQ(Exit(StuckSeconds), 0) << "the saver said: " << ReadFile(saver.stderrPath);
        } else {
            EXPECT_EQ(Exit(StuckSeconds), 1) << "the saver said: " << ReadFile(saver.stderrPath);
            EXPECT_EQ(ReadFile(saver.stderrPath), "dominoes: cannot connect to the Wayland display: no compositor "
                                                  "answers at WAYLAND_DISPLAY='wayland-9' (" +
                                                      runtime + "/wayland-9: No such file or directory)\n");
        }
        Stop(saver);
    }
    RemoveTree(runtime);
}

// Each display the program could not use is named, with why, in one line:
// never a question about a variable that is set, never SDL's own words.
TEST_F(Saver, EachDisplayFailureNamesTheDisplayItTriedAndWhy)
{
    const std::string runtime = MakeTempFolder();
    const std::string noServer = "DISPLAY=:9999";   // Xvfb's are numbered from the low hundreds
    const std::string noCompositor = "no compositor answers at WAYLAND_DISPLAY='nosuch' (" + runtime +
                                     "/nosuch: No such file or directory)";
    const std::string draw = "; to draw without one, write pictures with --output FILE.png";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string line;   // after "dominoes: "
    } cases[] = {
        {{}, {noServer, "WAYLAND_DISPLAY"},
         "no display to show the saver on: WAYLAND_DISPLAY is not set, and no X server accepts this program at "
         "DISPLAY=':9999'" + draw},
        {{"/p", "0x1"}, {noServer}, "no X display to show the saver on: no X server accepts this program at "
                                    "DISPLAY=':9999'" + draw},
        {{"/p", "0x1"}, {"DISPLAY"}, "no X display to show the saver on: DISPLAY is not set" + draw},
        {{"--root"}, {"DISPLAY", "WAYLAND_DISPLAY"},
         "no display to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set" + draw},
        {{"/s"}, {"DISPLAY", "WAYLAND_DISPLAY"},
         "no display to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set" + draw},
        {{"--root"}, {noServer, "WAYLAND_DISPLAY=nosuch"},
         "no display to show the saver on: " + noCompositor + ", and no X server accepts this program at "
         "DISPLAY=':9999'" + draw},
        // Through SDL (the window of its own), the full-screen host and the
        // layer shell's.
        {{}, {"DISPLAY", "WAYLAND_DISPLAY=nosuch"}, "cannot connect to the Wayland display: " + noCompositor},
        {{"/s"}, {"DISPLAY", "WAYLAND_DISPLAY=nosuch"}, "cannot connect to the Wayland display: " + noCompositor},
        {{"--root"}, {"DISPLAY", "WAYLAND_DISPLAY=nosuch"}, "cannot connect to the Wayland display: " + noCompositor},
        {{}, {"DISPLAY", "WAYLAND_DISPLAY=nosuch", "XDG_RUNTIME_DIR"},
         "cannot connect to the Wayland display: WAYLAND_DISPLAY='nosuch' names no socket: XDG_RUNTIME_DIR, the "
         "folder that holds it, is not set"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), program);
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime, "SDL_VIDEODRIVER", "WAYLAND_SOCKET",
                                        "XSCREENSAVER_WINDOW"};
        env.insert(env.end(), c.env.begin(), c.env.end());
        saver = Spawn(args, env);
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        EXPECT_EQ(Exit(StuckSeconds), 1);
        EXPECT_EQ(ReadFile(saver.stderrPath), "dominoes: " + c.line + "\n");
        Stop(saver);
    }
    RemoveTree(runtime);
}

TEST_F(Saver, FullScreenGivesTheFocusBack)
{
    const Window editor = MakeWindow(x.display, 200, 100);
    // PointerRoot is not a window but a special focus value that sends keys to whatever lies under
    // the pointer. A saver that restored only real windows would fail the second case.
    const struct {
        Window focus;
        const char* name;
    } cases[] = {{editor, "a window"}, {PointerRoot, "PointerRoot"}};
    for (const auto& c : cases) {
        XSetInputFocus(x.display, c.focus, RevertToParent, CurrentTime);
        XSync(x.display, False);
        MovePointer(x.display, 640, 400);
        Start({"/s"});
        WaitForFullScreen();
        Window during = 0;
        int revert = 0;
        XGetInputFocus(x.display, &during, &revert);
        // Without this check, a saver that never took the focus would pass the final comparison.
        EXPECT_NE(during, c.focus) << c.name << ": the saver did not take the focus";
        PressKey(x.display, XK_space);
        ASSERT_EQ(Exit(StuckSeconds), 0) << ReadFile(saver.stderrPath);
        Stop(saver);
        Window after = 0;
        // Read only after the saver has ended, since the focus is given back on its way out.
        XGetInputFocus(x.display, &after, &revert);
        EXPECT_EQ(after, c.focus) << c.name << ": the focus was not given back";
    }
}

// The host is resized right after the preview read its size (made so by a
// preloaded shim): the preview must still end up at the host's size, which it
// does when it selects the host's structure events before reading the size.
TEST_F(Saver, PreviewSeesAResizeRightAfterItReadsItsHostsSize)
{
    const Window host = MakeWindow(x.display, 320, 200);
    // The shim's path is a string literal joined to "LD_PRELOAD=" at compile time. The second
    // variable tells the shim which window to grow.
    std::vector<std::string> env = {"LD_PRELOAD=" GROW_AFTER_READ_SHIM,
                                    "DOMINOES_TEST_GROW_AFTER_READ=" + std::to_string(host)};
#ifdef DOMINOES_SANITIZED
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, as a
    // preloaded shim is; verify_asan_link_order=0 turns that check off.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
#endif
    Start({"/p", std::to_string(host)}, env);
    ASSERT_TRUE(WaitForPicture(x.display, host, 20.0)) << ReadFile(saver.stderrPath);

    XWindowAttributes grown{};
    XGetWindowAttributes(x.display, host, &grown);
    // If the shim had done nothing, the sizes could match without any race having been tested.
    ASSERT_GT(grown.width, 320) << "the shim did not resize the host";
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XWindowAttributes child{};
    // The child's size starts as 0x0, so the loop runs at least once. It keeps the last size read,
    // which the checks below then report.
    for (int attempt = 0; attempt < 40 && !(child.width == grown.width && child.height == grown.height); ++attempt) {
        Pause(50ms);
        XQueryTree(x.display, host, &root, &parent, &children, &count);
        if (count == 1) {
            XGetWindowAttributes(x.display, children[0], &child);
        }
        XFree(children);
    }
    EXPECT_EQ(child.width, grown.width) << "the preview missed its host's resize";
    EXPECT_EQ(child.height, grown.height);
}

// A host that redirects its children's structure (as xev's window does)
// decides whether the preview child is mapped or resized; the saver never
// waits for it, keeps up with a storm of resizes, draws once the host maps
// the child and ends as soon as the host's window goes.
TEST_F(Saver, PreviewInAHostThatRedirectsItsChildren)
{
    const Window host = MakeWindow(x.display, 320, 200);
    // With this mask, requests by other clients to map or resize the host's children are not
    // carried out but arrive here as events. The sync makes sure that it holds before the saver
    // creates its child.
    XSelectInput(x.display, host, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(x.display, False);
    Start({"/p", std::to_string(host)});

    // The child asks to be mapped; the host says nothing yet.
    Window child = 0;
    const double start = NowSeconds();
    while (child == 0 && SecondsSince(start) < 20.0) {
        // XPending is asked first because XNextEvent blocks on an empty queue, and then the
        // 20-second limit would not hold. Events other than MapRequest are read and dropped.
        while (child == 0 && XPending(x.display) > 0) {
            XEvent event{};
            XNextEvent(x.display, &event);
            if (event.type == MapRequest) {
                child = event.xmaprequest.window;
            }
        }
        Pause(5ms);
    }
    ASSERT_NE(child, 0u) << "the preview child never asked to be mapped: " << ReadFile(saver.stderrPath);

    // Widths run from 320 to 359 and heights from 200 to 229. The two cycles differ in length, so
    // the pairs vary: i = 45 gives 325x215. The sync after each step makes the server carry out
    // the resizes one by one.
    for (int i = 0; i < 200; ++i) {
        XResizeWindow(x.display, host, static_cast<unsigned>(320 + i % 40), static_cast<unsigned>(200 + i % 30));
        XSync(x.display, False);
    }
    XResizeWindow(x.display, host, 320, 200);
    // The redirection does not apply to the client that selected it, so this call really maps the
    // child.
    XMapWindow(x.display, child);
    XSync(x.display, False);
    EXPECT_TRUE(WaitForPicture(x.display, host, 20.0)) << "nothing drawn in the mapped child: "
                                                       << ReadFile(saver.stderrPath);

    XDestroyWindow(x.display, host);
    XSync(x.display, False);
    const double destroyed = NowSeconds();
    EXPECT_EQ(Exit(StuckSeconds), 0) << "the preview outlived its host; it said: " << ReadFile(saver.stderrPath);
    PrintSeconds("ended after its host went away", SecondsSince(destroyed));
}

// A driver without OpenGL 3.3 (made so here through Mesa's own setting)
// fails the graphics set-up. A screen saver then keeps its window black:
// a blank screen stays blank, and the saver still ends as usual.
TEST_F(Saver, FailedGraphicsKeepTheWindowBlack)
{
    const int screen = DefaultScreen(x.display);
    const std::vector<std::string> noGl33 = {"MESA_GL_VERSION_OVERRIDE=2.1"};
    // Both windows start white, so black pixels can come only from the saver. Setting the
    // background does not repaint a window; XClearWindow does.
    XSetWindowBackground(x.display, RootWindow(x.display, screen), WhitePixel(x.display, screen));
    XClearWindow(x.display, RootWindow(x.display, screen));
    const Window host = MakeWindow(x.display, 320, 200);
    XSetWindowBackground(x.display, host, WhitePixel(x.display, screen));
    XClearWindow(x.display, host);
    XSync(x.display, False);

    const struct {
        std::vector<std::string> args;
        Window shows;
    } cases[] = {{{"/s"}, DefaultRootWindow(x.display)}, {{"/p", std::to_string(host)}, host}};
    for (const auto& c : cases) {
        // Guards the wait below, which would succeed at once on a window that was already black.
        ASSERT_GT(NonBlackPixels(x.display, c.shows), 0);
        Start(c.args, noGl33);
        bool black = false;
        const double start = NowSeconds();
        while (!black && SecondsSince(start) < 20.0) {
            Pause(50ms);
            black = NonBlackPixels(x.display, c.shows) == 0;
        }
        EXPECT_TRUE(black) << c.args[0] << ": the window is not black";
        // The failure is reported by the first frame, which under the
        // sanitizers can come well after the window turned black.
        bool said = false;
        // The limit counts from the same start as the wait for black: 30 seconds in total, not 30
        // more.
        while (!said && SecondsSince(start) < 30.0) {
            Pause(50ms);
            said = ReadFile(saver.stderrPath).find("set-up failed") != std::string::npos;
        }
        EXPECT_TRUE(said) << "the failure went unsaid";
        EXPECT_FALSE(Exit(0.2)) << c.args[0] << ": the saver left after a failed set-up; it said: " << Said();
        Signal(saver, SIGTERM);
        EXPECT_EQ(Exit(StuckSeconds), 0) << Said();
        Stop(saver);
    }

    // Without a window to keep black there is nothing to stay alive for, so a headless run must
    // report the failure with status 1 and leave no file behind.
    const std::string folder = MakeTempFolder();
    ChildProcess headless = Spawn({program, "--output", folder + "/still.png"}, noGl33);
    EXPECT_EQ(WaitForExit(headless, 30.0), 1) << "a headless run without a picture must fail; it said: "
                                                << ReadFile(headless.stderrPath);
    Stop(headless);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    RemoveTree(folder);
}

TEST_F(Saver, BadInputIsRefusedWithOneLineAndNothingWritten)
{
    const std::string folder = MakeTempFolder();
    const std::string out = folder + "/out.png";
    // Each row gives the arguments, the environment changes and a piece of text the message must
    // contain. 0x3ffffe and 4194302 are the same id, so both notations are tried on a window that
    // does not exist.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* problem;
    } cases[] = {
        {{"/p", "0x3ffffe"}, {}, "window 0x3ffffe does not exist"},
        {{"--window-id", "4194302"}, {}, "does not exist"},
        {{"--root"}, {"XSCREENSAVER_WINDOW=0x3ffffe"}, "does not exist"},
        {{"--root"}, {"XSCREENSAVER_WINDOW=nonsense"}, "XSCREENSAVER_WINDOW: 'nonsense' is not a window id"},
        {{"/p", "window"}, {}, "is not a window id"},
        {{"--size", "0x400", "--output", out}, {}, "--size"},
        {{"--size", "640x16385", "--output", out}, {}, "--size"},
        {{"--output", folder + "/missing/out.png"}, {}, "does not exist"},
        {{"--output", folder + "/%s.png"}, {}, "integer field"},
        // Control characters are shown escaped: still one line, and nothing
        // reaches the terminal as a control sequence (here: set its title).
        {{"/p", "12\nfake: second line"}, {}, "'12\\x0afake: second line' is not a window id"},
        {{"--root"}, {"XSCREENSAVER_WINDOW=\x1b]0;owned\x07"}, "'\\x1b]0;owned\\x07' is not a window id"},
        {{"--size", "9\r9", "--output", out}, {}, "'9\\x0d9'"},
        {{"--output", folder + "/%0d.png"}, {}, "followed by its width"},
        // A folder is refused before the first frame is drawn.
        {{"--frames", "1000000", "--output", folder}, {}, "is a folder"},
        {{"--frames", "1000000", "--output", folder + "/"}, {}, "is a folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), program);
        ChildProcess child = Spawn(args, c.env);
        // Refused input ends with status 2, while these tests expect 1 when a valid request cannot
        // be carried out, as without a display.
        EXPECT_EQ(WaitForExit(child, 10.0), 2) << c.problem << "; it said: " << ReadFile(child.stderrPath);
        const std::string said = ReadFile(child.stderrPath);
        EXPECT_NE(said.find(c.problem), std::string::npos) << said;
        EXPECT_NE(said.find("--help"), std::string::npos) << "no usage hint: " << said;
        // rfind with position 0 can match only at the very start, which makes this a "begins with"
        // test.
        EXPECT_EQ(said.rfind("dominoes: ", 0), 0u) << said;
        // One newline in total, and the next check finds it at the end, so the message is exactly
        // one line.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(said.back(), '\n');
        // The final newline is left out of the range. The cast keeps bytes from 0x80 up, as in
        // UTF-8 text, from counting as negative and so as below 0x20.
        EXPECT_TRUE(std::none_of(said.begin(), said.end() - 1,
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            << "a control character reached the terminal: " << said;
        Stop(child);
    }
    // Checked once after the loop, so it covers the rows that name an output in this folder
    // together.
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "something was written";
    RemoveTree(folder);
}

TEST(SaverWithoutDisplay, WindowedModesPointToOutput)
{
    for (const char* mode : {"/s", "--window", "--root"}) {
        // Both variables are removed, so neither X11 nor Wayland can be reached, and the message
        // must point to --output as the way that needs no display.
        ChildProcess child = Spawn({program, mode}, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 10.0), 1) << mode << "; it said: " << ReadFile(child.stderrPath);
        EXPECT_NE(ReadFile(child.stderrPath).find("--output"), std::string::npos) << mode;
        Stop(child);
    }
}

TEST(SaverWithoutDisplay, OneLineRequests)
{
    const struct {
        const char* arg;
        int status;
        const char* says;
    } cases[] = {{"/c", 0, "no settings"}, {"-C:1234", 0, "no settings"}, {"/a", 1, "screen locker"},
                 {"--help", 0, "Usage"}, {"--version", 0, "dominoes"}};
    const std::string folder = MakeTempFolder();
    for (const auto& c : cases) {
        ChildProcess child = Spawn({program, c.arg}, {"DISPLAY"}, folder + "/stdout");
        EXPECT_EQ(WaitForExit(child, 10.0), c.status) << c.arg << "; it said: " << ReadFile(child.stderrPath);
        // The two streams are joined, so the test does not fix which of them carries the answer.
        const std::string said = ReadFile(folder + "/stdout") + ReadFile(child.stderrPath);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.arg << ": " << said;
        Stop(child);
    }
    RemoveTree(folder);
}

TEST(SaverWithoutDisplay, HeadlessWritesTheLastFrameOrEveryFrame)
{
    const std::string folder = MakeTempFolder();
    ChildProcess every = Spawn({program, "--frames", "3", "--size", "160x100", "--output", folder + "/f%03d.png"},
                               {"DISPLAY"});
    ASSERT_EQ(WaitForExit(every, 60.0), 0) << ReadFile(every.stderrPath);
    Stop(every);
    ChildProcess last = Spawn({program, "--frames", "3", "--size", "160x100", "--output", folder + "/last.png"},
                              {"DISPLAY"});
    ASSERT_EQ(WaitForExit(last, 60.0), 0) << ReadFile(last.stderrPath);
    Stop(last);

    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"f001.png", "f002.png", "f003.png", "last.png"}));

    const std::string third = ReadFile(folder + "/f003.png");
    // PNG signature, then the header chunk: width and height, big-endian.
    ASSERT_GT(third.size(), 24u);
    EXPECT_EQ(third.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(third[19]), 160);
    EXPECT_EQ(static_cast<unsigned char>(third[23]), 100);
    // The same picture, though every frame is compressed in bands by the
    // encoders side by side, and the last one alone in one piece.
    const RgbPicture thirdPicture = ReadRgbPng(folder + "/f003.png");
    ASSERT_EQ(thirdPicture.width, 160) << "not a PNG that libpng reads";
    EXPECT_EQ(thirdPicture.rgb, ReadRgbPng(folder + "/last.png").rgb) << "frame 3 differs between the two runs";
    EXPECT_NE(ReadRgbPng(folder + "/f001.png").rgb, thirdPicture.rgb) << "frames 1 and 3 are the same picture";
    RemoveTree(folder);
}

}  // namespace

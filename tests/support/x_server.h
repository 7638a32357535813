#pragma once

// A private X server for one test (Xvfb on a free display, no reset when its
// last client leaves) and the few Xlib look-ups and XTEST inputs the tests use.
//
// The display's number stays the test's until StopXServer, even after the
// server was killed: otherwise another Xvfb started meanwhile (by a test
// running alongside) takes the lowest free number, and a program still
// looking for the killed server finds that one instead and runs on it.

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

struct XServer {
    ChildProcess process;
    std::string name;             // ":N"
    Display* display = nullptr;   // the test's own connection
    int reservation = -1;         // holds the display's abstract socket name
    std::string folder;           // the server's own files, if any
};

// Starts Xvfb with one screen of the given size; false if it did not come up.
bool StartXServer(XServer& server, int width = 1280, int height = 800);
void StopXServer(XServer& server);

// Two monitors of `width` x `height` side by side, the first primary, as
// RandR 1.4 shows them: Xorg's dummy driver with two outputs. Ended by
// StopXServer. Needs root and the driver: TwoMonitorXServerMissing() says
// which is missing, empty when neither is.
bool StartTwoMonitorXServer(XServer& server, int width, int height);
std::string TwoMonitorXServerMissing();

// A window id as X's tools take and print it: 0x-hex.
std::string HexId(Window window);

// A plain top-level window of the test's own, mapped.
Window MakeWindow(Display* display, int width, int height);

// Pixels of the window (including its children) that are not black, sampled
// on a grid of every `step`-th pixel, leaving out the top-left `skipWidth` x
// `skipHeight` corner. -1 if the window cannot be read.
long NonBlackPixels(Display* display, Window window, int step = 4, int skipWidth = 0, int skipHeight = 0);

// A picture of the window as it shows on screen, 0xRRGGBB per pixel.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
Screenshot Capture(Display* display, Window window);
// The rectangle of a picture at (left, top), which must lie inside it.
Screenshot Crop(const Screenshot& shot, int left, int top, int width, int height);
// The share of the picture's pixels that are not black, 0 to 1.
double LitShare(const Screenshot& shot);
// Pixels on an 8-pixel grid whose channels differ: the dominoes' colours,
// never the black, grey or white of an empty screen or a wallpaper.
long ColouredPixels(const Screenshot& shot);
// The share of pixels that differ between two pictures of one size, 0 to 1.
double ChangedShare(const Screenshot& before, const Screenshot& after);

// Waits until the window shows at least `minimum` sampled non-black pixels.
bool WaitForPicture(Display* display, Window window, double seconds, long minimum = 20);

// Real input through the XTEST extension.
void PressKey(Display* display, unsigned long keysym);
void ClickButton(Display* display, unsigned button);
void MovePointer(Display* display, int x, int y);
void PointerPosition(Display* display, int& x, int& y);

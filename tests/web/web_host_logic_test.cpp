/*
 * Checks two pieces of page logic with literal inputs, so no browser or real clock is involved.
 * The pacer cases run a fresh pacer through a list of frame times and compare the resulting
 * pattern of ticks. The option cases parse one query value each and compare the verdict, the
 * stored number and, on refusal, the message.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/web/page_options.h"
#include "platform/web/tick_pacer.h"

namespace {

// Feeds animation-frame times to a pacer started at 0 ms and returns, for
// each, whether it delivered a tick ('T') or not ('.').
std::string Ticks(double periodMs, std::initializer_list<double> frameTimesMs)
{
    TickPacer pacer;
    StartTicks(pacer, 0.0, periodMs);
    std::string pattern;
    for (double t : frameTimesMs) {
        pattern += TickDue(pacer, t) ? 'T' : '.';
    }
    return pattern;
}

TEST(TickPacer, OneTickPerGridPointAtMostOnePerFrame)
{
    struct Case {
        const char* name;
        double periodMs;
        std::initializer_list<double> frames;
        const char* expected;
    };
    // With a 10 ms period the grid points are 10, 20, 30 and so on, and a tick falls on the first
    // frame at or after one. At 240 Hz those frames are 12.5, 20.8 and 33.3. After the stall, 95
    // answers for points 20 to 90 together, and the next tick waits for 100.
    const Case cases[] = {
        {"60 Hz display: every frame ticks", 10.0, {16.7, 33.3, 50.0, 66.7}, "TTTT"},
        {"nothing before the first period", 10.0, {0.0, 5.0, 9.999, 10.0}, "...T"},
        {"240 Hz display: a tick per grid point", 10.0, {4.2, 8.3, 12.5, 16.7, 20.8, 25.0, 29.2, 33.3}, "..T.T..T"},
        {"a stall gives one tick, not a burst", 10.0, {10.0, 95.0, 96.0, 99.9, 100.0}, "TT..T"},
        {"steady grid, not 10 ms after the last tick", 10.0, {15.0, 20.0, 30.0}, "TTT"},
        {"a period below 10 ms is raised to 10 ms", 1.0, {1.0, 5.0, 10.0, 15.0, 20.0}, "..T.T"},
        {"a longer period is kept", 25.0, {10.0, 24.9, 25.0, 40.0, 50.0}, "..T.T"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ticks(c.periodMs, c.frames), c.expected) << c.name;
    }
}

TEST(TickPacer, NoTicksBeforeTheTimerStarts)
{
    // StartTicks is not called here, so even a time of 1000 ms must deliver nothing.
    TickPacer pacer;
    EXPECT_FALSE(TickDue(pacer, 1000.0));
}

TEST(PageOptions, FramesParameter)
{
    struct Case {
        const char* param; // null: no `frames` in the query
        bool accepted;
        int frames;
    };
    const Case cases[] = {
        {nullptr, true, 0},
        {"1", true, 1},
        {"250", true, 250},
        {"0007", true, 7},
        {"2147481647", true, MaxFrames},
        {"2147481648", false, 0},
        {"99999999999", false, 0},
        {"0", false, 0},
        {"", false, 0},
        {"-3", false, 0},
        {"+3", false, 0},
        {"3.5", false, 0},
        {"1e3", false, 0},
        {" 12", false, 0},
        {"12abc", false, 0},
        {"<b>x</b>", false, 0},
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, hence the substitute label.
        const std::string label = c.param ? c.param : "(none)";
        PageOptions options;
        // No case expects 99, so a parser that leaves the field untouched fails, both for a
        // missing parameter and for a refused one.
        options.frames = 99;
        std::string error;
        EXPECT_EQ(ParsePageOptions(c.param, options, error), c.accepted) << label;
        EXPECT_EQ(options.frames, c.frames) << label;
        if (!c.accepted) {
            EXPECT_NE(error.find("frames="), std::string::npos) << label << ": " << error;
            EXPECT_NE(error.find("whole number"), std::string::npos) << label << ": " << error;
        }
    }
}

} // namespace

// The command line, the --output names and the tick grid: pure functions,
// checked without a display.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/output_pattern.h"
#include "platform/idle/idle_duration.h"
#include "platform/common/printable.h"
#include "platform/saver/saver_library.h"
#include "platform/program/command_line.h"

namespace {

// Taking the vector by value lets a test pass a braced list. The vector is gone once this returns,
// but its views point at string literals, which live as long as the program, so the text itself
// stays valid for the result.
ParseResult Parse(std::vector<std::string_view> args)
{
    return ParseCommandLine(args);
}

// A row holds the arguments and what they must parse to. Using 0 for "no id" is unambiguous,
// because the parser refuses 0 as a window id (see the '/p', '0' row in BadInputNamesTheProblem).
struct ModeCase {
    std::vector<std::string_view> args;
    SaverMode mode;
    std::uint32_t windowId;   // 0: none expected
};

TEST(CommandLine, BothConventionsInAnyCase)
{
    // The same id appears in decimal and in hexadecimal: 0x4d2 is 4*256 + 13*16 + 2 = 1234, and
    // 0x1e00007 is 31457287. A value may follow its option as the next argument, after ':' or
    // after '='. The --help row carries an unknown option behind it and must still succeed, so
    // reading ends at --help.
    const ModeCase cases[] = {
        {{}, SaverMode::OwnWindow, 0},
        {{"--window"}, SaverMode::OwnWindow, 0},
        {{"-window"}, SaverMode::OwnWindow, 0},
        {{"/s"}, SaverMode::FullScreen, 0},
        {{"-S"}, SaverMode::FullScreen, 0},
        {{"/p", "1234"}, SaverMode::Preview, 1234},
        {{"/P:0x4d2"}, SaverMode::Preview, 1234},
        {{"-p", "0X4D2"}, SaverMode::Preview, 1234},
        {{"/c"}, SaverMode::Configure, 0},
        {{"/c:99"}, SaverMode::Configure, 99},
        {{"/a"}, SaverMode::Password, 0},
        {{"--root"}, SaverMode::Root, 0},
        {{"-root", "-install", "-visual", "0x21", "-mono", "-fps"}, SaverMode::Root, 0},
        // The daemon's settings preview passes both; the id wins.
        {{"--root", "--window-id", "0x1e00007"}, SaverMode::Root, 0x1e00007},
        {{"-window-id=31457287", "-ROOT"}, SaverMode::Root, 31457287},
        {{"--output", "a.png"}, SaverMode::Headless, 0},
        {{"--help", "--no-such-option"}, SaverMode::Help, 0},
        {{"-h"}, SaverMode::Help, 0},
        {{"--version"}, SaverMode::Version, 0},
    };
    for (const ModeCase& c : cases) {
        const ParseResult result = Parse(c.args);
        // The first row has no arguments at all, and indexing an empty vector is undefined, so the
        // label needs this check.
        const std::string what = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(result.failure.line, "") << what;
        EXPECT_EQ(result.options.mode, c.mode) << what;
        // An absent id reads as 0 here, so the rows expecting 0 also prove that no id was made up
        // for them.
        EXPECT_EQ(result.options.windowId.value_or(0), c.windowId) << what;
    }
}

TEST(CommandLine, HeadlessDefaultsAndValues)
{
    // With only --output given, the frame count and the size must come from the defaults. The
    // fallback of 0 below differs from the expected 1, so a count left unset would fail.
    ParseResult result = Parse({"--output", "x.png"});
    EXPECT_EQ(result.options.frames.value_or(0), 1);
    EXPECT_EQ(result.options.width, 960);
    EXPECT_EQ(result.options.height, 600);

    // 1 and 16384 are the ends of the accepted size range: the error table refuses 0x600 and
    // 16385x600. The path has a %05d field, which is what hasField reports.
    result = Parse({"--frames", "250", "--size", "1x16384", "--output=shots/%05d.png"});
    // Stops the test on a refusal, since the options of a failed parse say nothing about the
    // values given.
    ASSERT_EQ(result.failure.line, "");
    EXPECT_EQ(result.options.frames.value_or(0), 250);
    EXPECT_EQ(result.options.width, 1);
    EXPECT_EQ(result.options.height, 16384);
    EXPECT_TRUE(result.output.hasField);
}

TEST(CommandLine, LayerOfTheWaylandDesktop)
{
    // The first row gives no --layer, so it fixes Bottom as the default. The others show that the
    // value is read in any case, that --layer may come before the option it belongs to, and that
    // --window-id without --root accepts it too.
    const struct {
        std::vector<std::string_view> args;
        DesktopLayer layer;
    } cases[] = {
        {{"--root"}, DesktopLayer::Bottom},
        {{"--root", "--layer", "background"}, DesktopLayer::Background},
        {{"--layer=Bottom", "-root"}, DesktopLayer::Bottom},
        {{"--layer", "BACKGROUND", "--window-id", "7"}, DesktopLayer::Background},
    };
    for (const auto& c : cases) {
        const ParseResult result = Parse(c.args);
        EXPECT_EQ(result.failure.line, "") << c.args[0];
        EXPECT_EQ(result.options.layer, c.layer) << c.args[0];
    }
}

// Only a part of the message is compared, so a row can pin the wording that matters and leave the
// rest free to change.
struct ErrorCase {
    std::vector<std::string_view> args;
    const char* problem;   // a part of the one-line message
};

TEST(CommandLine, BadInputNamesTheProblem)
{
    // Several rows sit just past a limit: 4294967296 is 2^32, one more than a 32-bit id can hold,
    // 2147483648 is 2^31, and 16385 is one above the largest side. Field width 21 is refused here
    // while 20 is accepted in FramesFillTheOneField. Where two options conflict, the message names
    // them in the order given but in their standard spelling: -window-id=7 is reported as
    // --window-id.
    const ErrorCase cases[] = {
        {{"/p"}, "/p needs a value"},
        {{"/p", "twelve"}, "'twelve' is not a window id"},
        {{"/p", "0"}, "'0' is not a window id"},
        {{"/p", "-5"}, "'-5' is not a window id"},
        {{"/p", "0x"}, "'0x' is not a window id"},
        {{"/p", "4294967296"}, "is not a window id"},
        {{"/p:12abc"}, "'12abc' is not a window id"},
        {{"--window-id", "0xg1"}, "is not a window id"},
        {{"/c:abc"}, "is not a window id"},
        {{"/s:3"}, "/s takes no value"},
        {{"/s", "/p", "5"}, "options /s and /p cannot be used together"},
        {{"--root", "--output", "a.png"}, "options --root and --output cannot be used together"},
        // The options as typed, not the mode they stand for.
        {{"/p", "5", "--window-id", "7"}, "options /p and --window-id cannot be used together"},
        {{"--window-id", "7", "/p", "5"}, "options --window-id and /p cannot be used together"},
        {{"-window-id=7", "--window"}, "options --window-id and --window cannot be used together"},
        {{"--size", "640x400", "--window-id", "7"}, "--size applies to a window of its own or to --output, "
                                                     "not to --window-id"},
        {{"--size", "0x600", "--output", "a.png"}, "'0x600' is not WIDTHxHEIGHT"},
        {{"--size", "16385x600", "--output", "a.png"}, "'16385x600'"},
        {{"--size", "640x", "--output", "a.png"}, "'640x'"},
        {{"--size", "640*400", "--output", "a.png"}, "'640*400'"},
        {{"--size", "640x400", "/s"}, "--size applies to"},
        {{"--frames", "0", "--output", "a.png"}, "--frames: '0'"},
        {{"--frames", "-3", "--output", "a.png"}, "--frames: '-3'"},
        {{"--frames", "2147483648", "--output", "a.png"}, "--frames: '2147483648'"},
        {{"--frames", "ten", "--output", "a.png"}, "--frames: 'ten'"},
        {{"--frames"}, "--frames needs a value"},
        {{"--root", "--layer", "top"}, "--layer: 'top' is not bottom or background"},
        {{"--root", "--layer"}, "--layer needs a value"},
        {{"/s", "--layer", "bottom"}, "--layer applies to --root, not to /s"},
        // No mode option given: none is named.
        {{"--layer", "bottom"}, "--layer applies to --root, which is not given"},
        {{"--output", "%s.png"}, "only one integer field"},
        {{"--output", "%n.png"}, "only one integer field"},
        {{"--output", "a%d-%d.png"}, "only one %d field"},
        {{"--output", "a%%.png"}, "only one integer field"},
        {{"--output", "a%ld.png"}, "only one integer field"},
        {{"--output", "%d/a.png"}, "in the file name"},
        {{"--output", "a%99d.png"}, "wider than"},
        {{"--output", "a%021d.png"}, "wider than"},
        // The README's forms only: a 0 flag is followed by a width without
        // leading zeros.
        {{"--output", "a%0d.png"}, "followed by its width"},
        {{"--output", "a%00005d.png"}, "followed by its width"},
        {{"--output", "a%-5d.png"}, "only one integer field"},
        {{"--output", ""}, "empty"},
        {{"--idle"}, "--idle needs a value"},
        {{"--idle", "0"}, "--idle: '0' is not a duration from 1 s to 24 h"},
        {{"--idle=1.5"}, "'1.5' is not a duration"},
        {{"--idle", "5", "/s"}, "options --idle and /s cannot be used together"},
        {{"--idle", "5", "--frames", "10"}, "--frames does not apply to --idle"},
        {{"--idle", "5", "--size", "640x400"}, "--size applies to a window of its own or to --output, not to --idle"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"/x"}, "unknown option '/x'"},
        {{"stray"}, "unexpected argument 'stray'"},
    };
    for (const ErrorCase& c : cases) {
        const ParseResult result = Parse(c.args);
        // A parse that wrongly succeeds has an empty line, in which no expected part can be found,
        // so this also catches input that should have been refused.
        EXPECT_NE(result.failure.line.find(c.problem), std::string::npos)
            << c.args[0] << ": got \"" << result.failure.line << "\"";
        EXPECT_EQ(result.failure.line.find('\n'), std::string::npos) << "one line";
    }
}

// Every option, given once and then twice in another spelling: refused
// twice (the last one would win unseen), but for those accepted and ignored
// for the daemons' sake, and those that end the reading.
TEST(CommandLine, EveryOptionIsTakenOnceOnly)
{
    // Each row is parsed twice: first once + rest, which must succeed, then once + again + rest.
    // For --frames that is "--frames 5 --output a.png", then "--frames 5 --frames=6 --output
    // a.png".
    const struct {
        std::vector<std::string_view> once;
        std::vector<std::string_view> again;
        std::vector<std::string_view> rest;   // what the option needs beside it
        const char* twice;                    // the message's option; nullptr: taken again
    } cases[] = {
        {{"/s"}, {"-S"}, {}, "/s"},
        {{"/p", "5"}, {"/P:5"}, {}, "/p"},
        {{"/c"}, {"-c:7"}, {}, "/c"},
        {{"/a:7"}, {"/a"}, {}, "/a"},
        {{"--root"}, {"-ROOT"}, {}, "--root"},
        {{"--window-id", "5"}, {"-window-id=6"}, {}, "--window-id"},
        {{"--window"}, {"--window"}, {}, "--window"},
        {{"--frames", "5"}, {"--frames=6"}, {"--output", "a.png"}, "--frames"},
        {{"--size", "640x400"}, {"--size", "640x400"}, {}, "--size"},
        {{"--idle=5m"}, {"--idle", "6"}, {}, "--idle"},
        {{"--idle", "5m"}, {"-idle", "5m"}, {}, "--idle"},
        {{"--layer", "bottom"}, {"--layer=background"}, {"--root"}, "--layer"},
        {{"--output", "a.png"}, {"--output", "b.png"}, {}, "--output"},
        {{"--install"}, {"-install"}, {"-root"}, nullptr},
        {{"--visual", "0x21"}, {"-visual=default"}, {"-root"}, nullptr},
        {{"--mono"}, {"-mono"}, {"-root"}, nullptr},
        {{"--fps"}, {"-fps"}, {"-root"}, nullptr},
        {{"--help"}, {"-h"}, {}, nullptr},
        {{"--version"}, {"--version"}, {}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> args = c.once;
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        // Has to run before the repeat is inserted: it shows that the arguments are good on their
        // own, so a refusal below can only come from the repetition.
        EXPECT_EQ(Parse(args).failure.line, "") << c.once[0] << " once";
        // The offset once.size() puts the repeat directly behind the first use and ahead of the
        // options in rest.
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(c.once.size()), c.again.begin(), c.again.end());
        const std::string error = Parse(args).failure.line;
        // The branch also keeps a null pointer out of the string concatenation below, where it
        // would be undefined.
        if (c.twice == nullptr) {
            EXPECT_EQ(error, "") << c.once[0] << " twice";
        } else {
            EXPECT_EQ(error, std::string("option ") + c.twice + " is given twice") << c.once[0] << " twice";
        }
    }
}

TEST(IdleDuration, MinutesOrANumberWithItsUnitFromOneSecondToADay)
{
    // A bare number counts minutes, so 10 gives 600 s and 1440 gives exactly a day, while 1441 is
    // over it. The size of the value decides, not the length of the text: the long run of zeros
    // ending in 1s is one second, but a number too big for 64 bits is refused. Signs, spaces,
    // fractions and upper-case units are refused as well.
    const struct {
        std::string_view text;
        unsigned seconds;   // 0: refused
    } cases[] = {
        {"10", 600},      {"1", 60},        {"1440", 86400},  {"1441", 0},     {"90s", 90},      {"1s", 1},
        {"86400s", 86400}, {"86401s", 0},   {"5m", 300},      {"1440m", 86400}, {"1h", 3600},     {"24h", 86400},
        {"25h", 0},       {"0", 0},         {"0s", 0},        {"0h", 0},        {"", 0},          {"s", 0},
        {"m", 0},         {"-5", 0},        {"+5", 0},        {" 5", 0},        {"5 ", 0},        {"5 m", 0},
        {"1.5", 0},       {"5M", 0},        {"5min", 0},      {"5d", 0},        {"0x10", 0},      {"5ms", 0},
        {"99999999999999999999", 0},        {"4294967296s", 0}, {"0000000000000000000001s", 1},
    };
    for (const auto& c : cases) {
        // A refusal reads as 0, which no accepted duration can be, since the shortest is 1 s.
        EXPECT_EQ(ParseIdleDuration(c.text).value_or(0), c.seconds) << "'" << c.text << "'";
    }
    // The option's name is matched in any case, unlike the unit in its value: 5M is refused above.
    ParseResult parsed = Parse({"--IDLE", "90s"});
    EXPECT_EQ(parsed.failure.line, "");
    EXPECT_EQ(parsed.options.mode, SaverMode::Idle);
    EXPECT_EQ(parsed.idleSeconds, 90U);

    // Units that come to zero are left out: 5400 s is 1 h 30 min, and 86400 s is plain 24 h
    // without "0 min".
    EXPECT_EQ(DescribeIdleDuration(45), "45 s");
    EXPECT_EQ(DescribeIdleDuration(300), "5 min");
    EXPECT_EQ(DescribeIdleDuration(5400), "1 h 30 min");
    EXPECT_EQ(DescribeIdleDuration(86400), "24 h");
}

TEST(Printable, ControlCharactersAndBrokenUtf8AreEscaped)
{
    // Two literals are written with care. The one with a NUL inside gives its length, 3 + 1 + 3 =
    // 7, because a view made from a plain literal would end at the NUL. "\x9b" "2J" is split
    // because a hex escape takes in every hex digit that follows, and the 2 would become part of
    // it. Being valid UTF-8 is not enough to stay as is: \xc2\x9b is well formed but encodes a
    // control character, so both bytes are escaped.
    const struct {
        std::string_view text;
        const char* shown;
    } cases[] = {
        {"plain text, 0x1e00007 and ./shots/%05d.png", "plain text, 0x1e00007 and ./shots/%05d.png"},
        {"a\nb\r\tc", "a\\x0ab\\x0d\\x09c"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},   // sets a terminal's title
        {"\x1b[2J", "\\x1b[2J"},                         // clears the screen
        {"del\x7f", "del\\x7f"},
        {std::string_view("nul\0end", 7), "nul\\x00end"},
        {"back\\slash", "back\\\\slash"},               // unambiguous: \\ is a backslash
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x81\xa3", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x81\xa3"},  // UTF-8 stays
        {"\xc2\x9b" "2J", "\\xc2\\x9b2J"},                // C1 control CSI, UTF-8 encoded
        {"\x9b" "2J", "\\x9b2J"},                        // C1 control CSI, one byte
        {"\xc3", "\\xc3"},                               // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},                       // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},               // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Printable(c.text), c.shown);
    }
}

TEST(OutputPattern, FramesFillTheOneField)
{
    struct Case {
        const char* path;
        unsigned long long frame;
        const char* file;
        const char* folder;
    };
    // The width is a minimum: %05d turns 42 into 00042, but %02d leaves 1234 whole, and without
    // the 0 flag the padding is spaces. A path without a field gives the same name for any frame.
    // The folder is what precedes the last slash, "/" for a file in the root and "." when there is
    // no slash.
    const Case cases[] = {
        {"still.png", 7, "still.png", "."},
        {"shots/%05d.png", 42, "shots/00042.png", "shots"},
        {"shots/%d.png", 123456, "shots/123456.png", "shots"},
        {"/f%3d.png", 5, "/f  5.png", "/"},
        {"a/b/f%02d.png", 1234, "a/b/f1234.png", "a/b"},
        {"f%020d", 7, "f00000000000000000007", "."},
        {"./-", 1, "./-", "."},
    };
    for (const Case& c : cases) {
        // A fresh pattern for each row, so that nothing set by an earlier path can make a later
        // one pass.
        OutputPattern pattern;
        ASSERT_EQ(ParseOutputPattern(c.path, pattern), "") << c.path;
        EXPECT_EQ(OutputFileName(pattern, c.frame), c.file);
        EXPECT_EQ(OutputFolder(pattern), c.folder);
        EXPECT_FALSE(pattern.standardOutput) << c.path;
    }
    // Only a bare "-" means standard output; "./-" in the table above is an ordinary file of that
    // name.
    OutputPattern stream;
    ASSERT_EQ(ParseOutputPattern("-", stream), "");
    EXPECT_TRUE(stream.standardOutput);
    EXPECT_FALSE(stream.hasField);
}

TEST(TickGrid, MissedTicksComeAsOneNotAsABurst)
{
    // The expected value is the later of deadline + period and the last grid point not after now.
    // For deadline 100 and now 135 that is the later of 110 and 130, so 130: already past, hence
    // due at once, and the tick after it is 140 again.
    struct Case {
        std::int64_t deadline, now, next;
    };
    // Period 10: the ticks stay on the grid 100, 110, 120, ...
    const Case cases[] = {
        {100, 100, 110},   // frame took no time
        {100, 107, 110},   // frame within the period
        {100, 110, 110},   // finished exactly on the next tick: it is not missed
        {100, 111, 110},   // one tick missed: due at once
        {100, 135, 130},   // three missed: one tick at once, no burst
        {100, 95, 110},    // early delivery keeps the grid
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextTickDeadline(c.deadline, c.now, 10), c.next) << "now " << c.now;
    }
}

// Each frame's present waits for the next refresh of the display: at any
// rate below the grid's, every refresh gets a frame (not every other one
// that a grid point happens to follow).
TEST(TickGrid, ADisplaySlowerThanTheGridPacesEveryFrame)
{
    // The refresh periods below, about 60, 75 and 96 Hz, are all longer than this one, so the
    // display and not the grid must set the pace.
    constexpr std::int64_t period = 10'000;   // microseconds
    for (const std::int64_t refresh : {16'667, 13'333, 10'417}) {
        std::int64_t due = 0;
        std::int64_t now = 0;
        int frames = 0;
        while (now < 1'000'000) {
            // A deadline already past costs no waiting; one still ahead holds the frame back until
            // then.
            now = std::max(now, due);
            // Rounds up to the next refresh, strictly after now, so time moves on in every pass
            // and the loop ends. With 16667: 0 becomes 16667, the next deadline is 10000, already
            // past, and the second frame is shown at 33334.
            now = (now / refresh + 1) * refresh;   // drawn, then shown at the next refresh
            ++frames;
            due = NextTickDeadline(due, now, period);
        }
        // The slack of 1 covers the last frame, which may land beyond the second: at 16667 the
        // division gives 59, while the loop counts 60, the last at 1000020. Showing only every
        // other refresh would give about 30 and fail.
        EXPECT_NEAR(frames, 1'000'000 / refresh, 1) << "refresh every " << refresh << " us";
    }
}

}  // namespace

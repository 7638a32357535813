/*
 * Turns the argument words into a ParseResult, or into the first failure met. ParseCommandLine
 * hands each word to Parser::Word, which splits off an attached value and passes the rest to
 * SingleLetter or Named. These share the index of the next unread word, from which Value takes a
 * value standing apart. Rules that depend on the final mode are checked after the last word, so
 * options may come in either order.
 */
#include "platform/program/command_line.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <set>
#include <string>

#include "platform/common/window_id.h"
#include "platform/idle/idle_duration.h"

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        // The cast to unsigned char is needed: std::tolower is undefined for negative values,
        // which a plain char holds for non-ASCII bytes where it is signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// Accepts digits only, and the whole text must be used: "12x" stops at the x and fails. By then
// `value` already holds 12, so callers must not use it after a false return.
template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10)
{
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc{} && end == text.data() + text.size();
}

struct Parser {
    const std::vector<std::string_view>& args;
    // Index of the first word not yet consumed; Value moves it past a value that is a word of its
    // own.
    std::size_t next = 0;
    ParseResult result;
    // Tells a mode that was asked for from the one the options start with, which any mode option
    // may replace.
    bool modeGiven = false;
    const char* modeOption = "--window";   // the option that chose the mode, as messages name it
    std::set<std::string> given{};         // options as messages name them

    SaverOptions& options() { return result.options; }

    // Keeps the first message only and returns false, so that a check can end in `|| Fail(...)`
    // and the closing checks of ParseCommandLine cannot overwrite each other.
    bool Fail(std::string message)
    {
        if (!result.failure) {
            result.failure = BadInput(std::move(message));
        }
        return false;
    }

    // An option given twice is a mistake (which one was meant?), even with
    // the same value: it is refused rather than the last one winning.
    bool Once(const char* option)
    {
        return given.insert(option).second || Fail(std::string("option ") + option + " is given twice");
    }

    bool SetMode(SaverMode mode, const char* option)
    {
        // Modes are compared, not option names: --root and --window-id both mean Root and go
        // together, while /s with --root is refused. modeOption keeps the first name for later
        // messages.
        if (modeGiven && options().mode != mode) {
            return Fail(std::string("options ") + modeOption + " and " + option + " cannot be used together");
        }
        options().mode = mode;
        if (!modeGiven) {
            modeOption = option;
        }
        modeGiven = true;
        return true;
    }

    // The value of an option: after '=' or ':' in the same word, else the next word.
    bool Value(std::string_view name, std::optional<std::string_view> attached, std::string_view& value)
    {
        // An attached value counts even when empty: "--size=" yields an empty text and leaves the
        // next word alone.
        if (attached) {
            value = *attached;
            return true;
        }
        if (next >= args.size()) {
            return Fail(std::string(name) + " needs a value");
        }
        // The word is taken whatever it looks like, which is what lets "--output -" work; "/p /s"
        // therefore reads "/s" as the window id and fails on it.
        value = args[next++];
        return true;
    }

    bool WindowId(std::string_view name, std::string_view text)
    {
        const auto id = ParseWindowId(text);
        if (!id) {
            return Fail(std::string(name) + ": '" + std::string(text) + "' is not a window id (decimal or 0x-hex)");
        }
        options().windowId = *id;
        return true;
    }

    // "/s", "-S", "/p:1234", "-c:0x2a": the conventions of the desktop's savers.
    bool SingleLetter(char letter, std::optional<std::string_view> attached, std::string_view word)
    {
        std::string_view value;
        switch (letter) {
        case 's':
            if (attached) {
                return Fail("/s takes no value");
            }
            return Once("/s") && SetMode(SaverMode::FullScreen, "/s");
        case 'p':
            return Once("/p") && SetMode(SaverMode::Preview, "/p") && Value("/p", attached, value) &&
                   WindowId("/p", value);
        // Unlike /p, this takes an id only when attached: in "/c 12" the 12 stays unread and is
        // then refused as an unexpected argument.
        case 'c':
            // The id names the parent of a settings dialog that we never show.
            return Once("/c") && SetMode(SaverMode::Configure, "/c") && (!attached || WindowId("/c", *attached));
        case 'a':
            return Once("/a") && SetMode(SaverMode::Password, "/a") && (!attached || WindowId("/a", *attached));
        // Other letters are tried as names, which makes -h and /h ask for help; the rest are
        // reported as the user typed them.
        default:
            return Named(std::string(1, letter), attached, word);
        }
    }

    // Expects `name` in lower case and without dashes, while `attached` and `word` keep the user's
    // spelling.
    bool Named(const std::string& name, std::optional<std::string_view> attached, std::string_view word)
    {
        std::string_view value;
        // Bypasses Once and SetMode, so help is given even after another mode was chosen;
        // ParseCommandLine stops at this word.
        if (name == "help" || name == "h") {
            options().mode = SaverMode::Help;
            return true;
        }
        if (name == "version") {
            options().mode = SaverMode::Version;
            return true;
        }
        if (name == "root") {
            return Once("--root") && SetMode(SaverMode::Root, "--root");
        }
        if (name == "window-id") {
            return Once("--window-id") && SetMode(SaverMode::Root, "--window-id") &&
                   Value("--window-id", attached, value) && WindowId("--window-id", value);
        }
        if (name == "window") {
            return Once("--window") && SetMode(SaverMode::OwnWindow, "--window");
        }
        if (name == "install" || name == "mono" || name == "fps") {
            return true;   // the daemon's usual options; nothing to do here, as often as given
        }
        // The value is read only to be dropped; left in place, it would be parsed as an argument
        // of its own.
        if (name == "visual") {
            return Value("--visual", attached, value);
        }
        if (name == "frames") {
            int frames = 0;
            if (!Once("--frames") || !Value("--frames", attached, value)) {
                return false;
            }
            // A number too large for int fails in ParseNumber: 2147483647 passes where int has 32
            // bits, 2147483648 does not.
            if (!ParseNumber(value, frames) || frames < 1) {
                return Fail("--frames: '" + std::string(value) + "' is not a whole number from 1 to " +
                            std::to_string(INT_MAX));
            }
            options().frames = frames;
            return true;
        }
        if (name == "size") {
            if (!Once("--size") || !Value("--size", attached, value)) {
                return false;
            }
            if (!ParseSize(value, options().width, options().height)) {
                return Fail("--size: '" + std::string(value) + "' is not WIDTHxHEIGHT with sides from 1 to " +
                            std::to_string(MaxWindowSide));
            }
            return true;
        }
        if (name == "idle") {
            if (!Once("--idle") || !SetMode(SaverMode::Idle, "--idle") || !Value("--idle", attached, value)) {
                return false;
            }
            const auto seconds = ParseIdleDuration(value);
            if (!seconds) {
                return Fail("--idle: '" + std::string(value) +
                            "' is not a duration from 1 s to 24 h (minutes, or a number and s, m or h: 90s, 5m, 1h)");
            }
            result.idleSeconds = *seconds;
            return true;
        }
        if (name == "layer") {
            if (!Once("--layer") || !Value("--layer", attached, value)) {
                return false;
            }
            const std::string layer = Lower(value);
            if (layer == "bottom") {
                options().layer = DesktopLayer::Bottom;
            } else if (layer == "background") {
                options().layer = DesktopLayer::Background;
            } else {
                return Fail("--layer: '" + std::string(value) + "' is not bottom or background");
            }
            return true;
        }
        if (name == "output") {
            if (!Once("--output") || !SetMode(SaverMode::Headless, "--output") || !Value("--output", attached, value)) {
                return false;
            }
            // The pattern parser answers with the problem as text, and an empty text means the
            // pattern was accepted.
            const std::string problem = ParseOutputPattern(value, result.output);
            return problem.empty() || Fail("--output: " + problem);
        }
        return Fail("unknown option '" + std::string(word) + "'");
    }

    bool Word(std::string_view word)
    {
        // Options are recognised in the lowered copy, but values are cut from `word`, so file
        // names keep their case. Lower works byte by byte, so positions agree in both.
        const std::string lower = Lower(word);
        const bool slash = lower.size() >= 2 && lower[0] == '/';
        const bool dash = lower.size() >= 2 && lower[0] == '-' && lower[1] != '-';
        // A single letter is a word of two characters or one with a colon third: "/p:1234" gives
        // the letter p and the value "1234" from position 3. "-root" has an o there and goes on to
        // the long names.
        if ((slash || dash) && (lower.size() == 2 || lower[2] == ':')) {
            std::optional<std::string_view> attached;
            if (lower.size() > 2) {
                attached = word.substr(3);
            }
            return SingleLetter(lower[1], attached, word);
        }
        if (lower.size() >= 2 && lower[0] == '-') {
            // One dash or two make no difference to a long name. In "--size=800x600" the equals
            // sign is at 4 in the name, so the value starts at 2 + 4 + 1 = 7.
            const std::size_t dashes = lower[1] == '-' ? 2 : 1;
            std::string name = lower.substr(dashes);
            std::optional<std::string_view> attached;
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                attached = word.substr(dashes + equals + 1);
                name.resize(equals);
            }
            return Named(name, attached, word);
        }
        return Fail("unexpected argument '" + std::string(word) + "'");
    }
};

}  // namespace

bool ParseSize(std::string_view text, int& width, int& height)
{
    // Splits at the first x: "800x600x2" leaves "600x2" for the height, which ParseNumber refuses.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return false;
    }
    int w = 0;
    int h = 0;
    if (!ParseNumber(text.substr(0, x), w) || !ParseNumber(text.substr(x + 1), h)) {
        return false;
    }
    if (w < 1 || w > MaxWindowSide || h < 1 || h > MaxWindowSide) {
        return false;
    }
    // Written only once both sides have passed, so a refused size leaves the caller's values as
    // they were.
    width = w;
    height = h;
    return true;
}

ParseResult ParseCommandLine(const std::vector<std::string_view>& args)
{
    Parser parser{args, 0, {}, false};
    while (parser.next < args.size()) {
        // The index moves before Word runs: for "/p 12", Word sees "/p" with `next` at 1, and
        // Value takes the 12 and leaves 2.
        if (!parser.Word(args[parser.next++])) {
            return parser.result;
        }
        // Words after help or version are not looked at, but a mistake before them has already
        // ended the parse.
        const SaverMode mode = parser.options().mode;
        if (mode == SaverMode::Help || mode == SaverMode::Version) {
            return parser.result;
        }
    }
    SaverOptions& options = parser.options();
    // Waits until all words are read, because --frames may follow --output.
    if (options.mode == SaverMode::Headless && !options.frames) {
        options.frames = 1;
    }
    if (options.frames && options.mode == SaverMode::Idle) {
        parser.Fail("--frames does not apply to --idle (the saver it starts runs until input)");
    }
    // Asks `given`, since width and height alone cannot show whether --size was typed.
    if (parser.given.contains("--size") && options.mode != SaverMode::OwnWindow && options.mode != SaverMode::Headless) {
        parser.Fail(std::string("--size applies to a window of its own or to --output, not to ") +
                    parser.modeOption);
    }
    if (parser.given.contains("--layer") && options.mode != SaverMode::Root) {
        parser.Fail(parser.modeGiven ? std::string("--layer applies to --root, not to ") + parser.modeOption
                                     : std::string("--layer applies to --root, which is not given"));
    }
    return parser.result;
}

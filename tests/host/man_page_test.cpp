// The manual page against the program's own --help: the same modes and
// options, the variables --help names, and a page that renders cleanly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "child_process.h"

namespace {

const std::string program = DOMINOES_PROGRAM;
const std::string manPage = DOMINOES_MAN_PAGE;

// The page as a reader sees it, without the overstrikes of bold and italic.
std::string Rendered()
{
    // Only standard output is kept and the exit status is dropped, so a failed rendering shows up
    // as an empty page, which SetUp checks for.
    const std::string text = Execute({"mandoc", "-T", "ascii", "-O", "width=100", manPage}).out;
    std::string plain;
    for (char c : text) {
        if (c == '\b') {
            // A backspace cancels the character before it: bold "N\bN" comes out as "N", and
            // italic "_\bx" as "x". The check is needed because pop_back on an empty string is
            // undefined.
            if (!plain.empty()) {
                plain.pop_back();
            }
        } else {
            plain += c;
        }
    }
    return plain;
}

// The text of the named sections of a rendered page (headings start a line).
std::string Sections(const std::string& page, const std::set<std::string>& names)
{
    std::istringstream lines(page);
    std::string picked;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        // Body text is indented, so a line that starts in column one is a heading and switches
        // picking on or off. It must equal a wanted name in full. Blank lines take the other
        // branch and stay in the picked text.
        if (!line.empty() && line[0] != ' ') {
            inside = names.count(line) != 0;
        } else if (inside) {
            picked += line + '\n';
        }
    }
    return picked;
}

// Modes and options as they are written: "--name" and "/x", also in "/p:ID".
std::set<std::string> Options(const std::string& text)
{
    // The lookahead refuses a longer word, so "/p:ID" gives "/p" but "/proc" gives nothing. It
    // consumes no text, which leaves the comma in "/s,/p" free to introduce the second option.
    static const std::regex option(R"((^|[\s,(\[|])(--[a-z][a-z0-9-]*|/[a-z])(?![a-z0-9]))",
                                   std::regex::icase);
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        found.insert((*it)[2]);
    }
    return found;
}

std::set<std::string> Variables(const std::string& text)
{
    // At least one underscore is required, so WAYLAND_DISPLAY is found, while single words such as
    // HOME or DISPLAY are not.
    static const std::regex variable(R"(\b[A-Z][A-Z0-9]*(_[A-Z0-9]+)+\b)");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), variable); it != std::sregex_iterator();
         ++it) {
        found.insert(it->str());
    }
    return found;
}

// Compares one way only; callers swap the arguments for the other direction. An empty result means
// nothing is missing, and otherwise the names appear in the failed expectation.
std::string Missing(const std::set<std::string>& wanted, const std::set<std::string>& present)
{
    std::string missing;
    for (const std::string& name : wanted) {
        if (present.count(name) == 0) {
            missing += " " + name;
        }
    }
    return missing;
}

class ManPage : public ::testing::Test {
protected:
    // Runs before each test of the fixture. A skip or a failed assertion here keeps the test body
    // from running, so the bodies can rely on both texts being filled.
    void SetUp() override
    {
        if (!OnPath("mandoc")) {
            GTEST_SKIP() << "mandoc is not installed (scripts/install-deps.sh installs it)";
        }
        const CommandResult help = Execute({program, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        usage = help.out;
        page = Rendered();
        ASSERT_FALSE(page.empty()) << "mandoc rendered nothing from " << manPage;
    }

    std::string usage;
    std::string page;
};

TEST_F(ManPage, ListsTheModesAndOptionsOfHelpAndNoOthers)
{
    const std::set<std::string> inHelp = Options(usage);
    // Without this floor, a pattern that matched nothing would leave both sets empty and let both
    // comparisons pass.
    ASSERT_GE(inHelp.size(), 10u) << "--help lists no options?\n" << usage;
    // Options mentioned only in other sections, such as EXAMPLES with its other programs, do not
    // count.
    const std::set<std::string> inSynopsis = Options(Sections(page, {"SYNOPSIS", "OPTIONS"}));
    EXPECT_EQ(Missing(inHelp, inSynopsis), "") << "in --help but not in the page's SYNOPSIS or OPTIONS";
    EXPECT_EQ(Missing(inSynopsis, inHelp), "") << "in the page's SYNOPSIS or OPTIONS but not in --help";
}

TEST_F(ManPage, DescribesTheVariablesHelpNames)
{
    const std::set<std::string> environment = Variables(Sections(page, {"ENVIRONMENT"}));
    // Checked in this direction only: the page may describe more variables than --help names.
    EXPECT_EQ(Missing(Variables(usage), environment), "") << "named by --help but not in the page's ENVIRONMENT";
    EXPECT_EQ(Missing({"XSCREENSAVER_WINDOW", "WAYLAND_DISPLAY"}, environment), "");
    EXPECT_NE(Sections(page, {"ENVIRONMENT"}).find("DISPLAY"), std::string::npos);
}

TEST_F(ManPage, HasTheSectionsOfASaversPage)
{
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                                "FILES", "EXAMPLES"}) {
        // A missing heading and a heading with nothing under it both give an empty string.
        EXPECT_FALSE(Sections(page, {section}).empty()) << "no " << section << " section";
    }
    const std::string examples = Sections(page, {"EXAMPLES"});
    for (const char* daemon : {"xscreensaver", "mate-screensaver", "XSECURELOCK_SAVER", "swayidle"}) {
        EXPECT_NE(examples.find(daemon), std::string::npos) << "no example for " << daemon;
    }
}

// --help reads whole in a terminal of 80 columns.
TEST_F(ManPage, HelpFitsEightyColumns)
{
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// The idle daemons' command lines of the page's examples are the README's,
// as written (the README says why swayidle's `&` matters).
TEST_F(ManPage, IdleDaemonLinesAreTheReadmes)
{
    const std::string readme = ReadFile(DOMINOES_README);
    std::istringstream lines(Sections(page, {"EXAMPLES"}));
    std::size_t found = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        // The test for npos must come first, since compare throws when the start lies beyond the
        // end of the line.
        if (start == std::string::npos || line.compare(start, 9, "swayidle ") != 0) {
            continue;
        }
        ++found;
        EXPECT_NE(readme.find(line.substr(start)), std::string::npos) << "the README lacks: " << line.substr(start);
    }
    // Keeps the loop from passing merely because it found no line to compare.
    EXPECT_GE(found, 1u) << "the page's EXAMPLES have no swayidle line";
}

// The README is a landing page, the details in docs/ and this page.
TEST(Readme, IsAtMostTwoHundredLines)
{
    // No fixture is used, so this runs even where mandoc is missing.
    const std::string readme = ReadFile(DOMINOES_README);
    EXPECT_LE(std::count(readme.begin(), readme.end(), '\n'), 200);
}

TEST_F(ManPage, RendersWithoutWarnings)
{
    const CommandResult lint = Execute({"mandoc", "-T", "lint", "-W", "all", manPage});
    EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out + lint.err, "");
    if (OnPath("man")) {
        // Here standard output is the page itself, so only the error stream must be empty. The
        // fixed locale and width keep the result independent of the caller's terminal.
        const CommandResult man =
            Execute({"man", "--warnings", "-E", "UTF-8", "-l", manPage}, {"LC_ALL=C.UTF-8", "MANWIDTH=80"});
        EXPECT_EQ(man.status, 0) << man.err;
        EXPECT_EQ(man.err, "");
    }
}

}  // namespace

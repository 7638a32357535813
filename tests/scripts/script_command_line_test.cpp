// The scripts say what they do with --help, and refuse what they cannot do
// in one line with status 2, before they install, build or serve anything.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "child_process.h"

namespace {

// Absolute or relative as the build's SOURCE_DIR macro gives it; every script path below is
// appended to it after a slash.
const std::string source = SOURCE_DIR;

// Puts bash and the script's full path ahead of the arguments, so a script runs even without its
// executable bit. `args` is a copy, so the caller's list, such as a row of the table below, stays
// as it was.
std::vector<std::string> Script(const std::string& path, std::vector<std::string> args)
{
    args.insert(args.begin(), {"bash", source + "/" + path});
    return args;
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
std::size_t LineCount(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Paths relative to `source`. A script listed here is held to the --help rules only; its refusals
// need rows in the table further down.
const char* const scripts[] = {"scripts/install-deps.sh", "scripts/package.sh", "scripts/pictures.sh",
                               "scripts/run.sh",          "scripts/test.sh",    "scripts/web.sh",
                               "packaging/make-package.sh", "packaging/windows/make-installer.sh",
                               "bench/windows/ci_cost.sh"};

TEST(ScriptCommandLine, EveryScriptSaysWhatItDoesWithHelp)
{
    for (const char* script : scripts) {
        // A script that runs out of time has no status, which also compares unequal to 0 and
        // fails.
        const CommandResult help = Execute(Script(script, {"--help"}));
        EXPECT_EQ(help.status, 0) << script << ": " << help.err;
        EXPECT_GT(LineCount(help.out), 1u) << script << " --help: " << help.out;
        EXPECT_EQ(help.out.find("#"), std::string::npos) << script << " --help: " << help.out;
        std::istringstream lines(help.out);
        // getline drops the newline, so 80 is the text alone. size() counts bytes: a UTF-8
        // character outside ASCII takes more than one of them.
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << script << " --help: " << line;
        }
    }
}

TEST(ScriptCommandLine, WhatAScriptCannotDoGetsOneLine)
{
    // Each row is one run. The test.sh row shows that a bad option is refused even after --help,
    // and the repeated "rpm" that giving an option twice is an error even with equal values.
    const struct {
        const char* script;
        std::vector<std::string> args;
        std::string line;   // after "NAME: "
    } cases[] = {
        {"scripts/run.sh", {"--bogus"}, "unknown option '--bogus'"},
        {"scripts/run.sh", {"/s"}, "unknown option '/s'"},
        {"scripts/install-deps.sh", {"--yes"}, "unknown option '--yes'"},
        {"scripts/test.sh", {"--help", "--bogus"}, "unknown option '--bogus'"},
        {"scripts/pictures.sh", {"x"}, "unknown option 'x'"},
        {"scripts/package.sh", {"--bogus"}, "unknown option '--bogus'"},
        {"scripts/package.sh", {"--format=deb", "--format=rpm"}, "--format is given twice"},
        {"scripts/package.sh", {"--format", "rpm", "--format", "rpm"}, "--format is given twice"},
        {"scripts/package.sh", {"--format"}, "--format needs a value"},
        {"scripts/package.sh", {"--format", "zip"}, "--format 'zip' is not deb, rpm, arch or windows"},
        {"scripts/package.sh", {"--maintainer", "me"}, "--maintainer 'me' is not 'Name <address>'"},
        {"scripts/package.sh", {"--maintainer=A <a@example.org>", "--maintainer", "B <b@example.org>"},
         "--maintainer is given twice"},
        {"packaging/make-package.sh", {"--format", "rpm", "--format", "arch"}, "--format is given twice"},
        {"packaging/make-package.sh", {"--format", "deb", "--output", "x"}, "--format is 'deb', not rpm or arch"},
        {"packaging/windows/make-installer.sh", {"--scr", "a.scr", "--scr", "b.scr"}, "--scr is given twice"},
        {"packaging/windows/make-installer.sh", {"--scr", "/nonexistent/dominoes.scr", "--output", "x"},
         "no saver at '/nonexistent/dominoes.scr'"},
        {"bench/windows/ci_cost.sh", {"--cpus"}, "--cpus needs a list"},
        {"scripts/web.sh", {"99999"}, "port '99999' is not a number from 1 to 65535, e.g. 8000"},
        {"scripts/web.sh", {"0"}, "port '0' is not a number from 1 to 65535, e.g. 8000"},
        {"scripts/web.sh", {"80a"}, "port '80a' is not a number from 1 to 65535, e.g. 8000"},
        {"scripts/web.sh", {"8000", "8001"}, "one port only, not '8000 8001'"},
    };
    for (const auto& c : cases) {
        const CommandResult run = Execute(Script(c.script, c.args));
        // The part after the last slash: "packaging/windows/make-installer.sh" gives
        // "make-installer.sh".
        const std::string name = std::string(c.script).substr(std::string(c.script).rfind('/') + 1);
        SCOPED_TRACE(std::string(c.script) + " " + ::testing::PrintToString(c.args));
        EXPECT_EQ(run.status, 2);
        // The whole of standard error is compared, so a second line or a stray warning fails. The
        // first row expects "run.sh: unknown option '--bogus' (see 'run.sh --help')" and a
        // newline.
        EXPECT_EQ(run.err, name + ": " + c.line + " (see '" + name + " --help')\n");
        EXPECT_EQ(run.out, "");
    }
}

// A port something listens on: refused before the build, not a traceback
// after it.
TEST(ScriptCommandLine, WebRefusesABusyPort)
{
    // Close-on-exec keeps the script from inheriting the listener.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port makes bind() choose a free one, so tests running side by side do not
    // collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    // From here the kernel completes connections by itself, up to the backlog, so no accept() is
    // needed for the port to answer.
    ASSERT_EQ(listen(listener, 4), 0);
    // Only now is the chosen port known; it is stored in network byte order, hence ntohs().
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int port = ntohs(address.sin_port);

    const CommandResult run = Execute(Script("scripts/web.sh", {std::to_string(port)}));
    // Execute() returns after the script has ended, so the port stays busy for the whole run.
    close(listener);
    EXPECT_EQ(run.status, 2);
    // The suggested port is the next one up, 40000 giving 40001, except that 65535 has none above
    // it and gives 8000.
    EXPECT_EQ(run.err, "web.sh: port " + std::to_string(port) + " is in use (another server answers on it); give "
                           "another, e.g. " + std::to_string(port < 65535 ? port + 1 : 8000) +
                           " (see 'web.sh --help')\n");
}

}  // namespace

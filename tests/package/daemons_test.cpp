// The Debian package installed on this machine, run by the real saver
// daemons on a private Xvfb: XScreenSaver, mate-screensaver and xsecurelock.
// Each daemon shows the dominoes (lit and moving between two screenshots)
// and ends the saver when it deactivates or unlocks. The package is purged
// at the end, whatever happened, and leaves no file behind.
//
// Installing a package needs root; the daemons then run as the unprivileged
// user "nobody", as they would for a user (XScreenSaver refuses to run hacks
// as root). A package the test did not install is never touched.

#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "child_process.h"
#include "x_server.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string package = "dominoes";
const std::string debFile = DOMINOES_DEB;
// Present while the package installed by this test may be on the system, so
// that a run killed before its purge is cleaned up by the next one.
const std::string installedMarker = DOMINOES_DEB ".installed-by-test";
const std::string hack = "/usr/libexec/xscreensaver/dominoes";
const std::string maintainer = DOMINOES_MAINTAINER;

// What each screen must show while the saver runs: its share of lit pixels,
// and the share that changes within half a second.
constexpr double MinLitShare = 0.05;
constexpr double MinChangedShare = 0.02;
// A saver daemon's stop reaches the saver within a few seconds.
constexpr double SaverEndSeconds = 10.0;

// dpkg's state of the package: "" when dpkg knows nothing of it, else e.g.
// "installed" or "config-files".
std::string PackageState()
{
    const CommandResult query = Execute({"dpkg-query", "-W", "-f=${db:Status-Status}", package}, {}, 30.0);
    return query.status == 0 && query.out != "not-installed" ? query.out : "";
}

CommandResult Apt(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=120"};
    command.insert(command.end(), args.begin(), args.end());
    return Execute(command, {"DEBIAN_FRONTEND=noninteractive"}, 300.0);
}

// The package's files and folders, as absolute paths.
std::vector<std::string> PackageContents()
{
    // Lines as `tar -tv` prints them, each ending in "./usr/...".
    std::istringstream lines(Execute({"dpkg-deb", "--contents", debFile}, {}, 30.0).out);
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find(" ./");
        if (start == std::string::npos || line.size() <= start + 3) {
            continue;
        }
        std::string path = line.substr(start + 2);
        if (path.back() == '/') {
            path.pop_back();
        }
        paths.push_back(path);
    }
    return paths;
}

// Processes of the installed saver on the given X display, whoever started
// them: other tests on this machine run savers on their own displays.
std::vector<pid_t> SaversOnDisplay(const std::string& display)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "exe", ignored).string() != hack) {
            continue;
        }
        // DISPLAY=:N, or :N.S as XScreenSaver sets it for each screen.
        const std::string environment = '\0' + ReadFile((entry.path() / "environ").string());
        const std::string variable = std::string(1, '\0') + "DISPLAY=" + display;
        const std::size_t at = environment.find(variable);
        const char after = at == std::string::npos ? 'x' : environment[at + variable.size()];
        if (after == '\0' || after == '.') {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

bool WaitForSaver(const std::string& display, double seconds)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        if (!SaversOnDisplay(display).empty()) {
            return true;
        }
        Pause(100ms);
    }
    return false;
}

bool WaitForNoSaver(const std::string& display, double seconds)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        if (SaversOnDisplay(display).empty()) {
            return true;
        }
        Pause(50ms);
    }
    return false;
}

// Retries a command until it succeeds: a daemon answers only once it is up.
bool Retry(const std::vector<std::string>& args, const std::vector<std::string>& env, double seconds)
{
    const double start = NowSeconds();
    while (SecondsSince(start) < seconds) {
        if (Execute(args, env, 10.0).status == 0) {
            return true;
        }
        Pause(200ms);
    }
    return false;
}

void OpenUp(const fs::path& path)
{
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// The package on this machine for the whole run: installed before the first
// test, purged after the last whatever happened (PurgedPackage normally has
// done so already, checking what is left).
struct PackageInstall : ::testing::Environment {
    void SetUp() override
    {
        if (geteuid() != 0) {
            skipReason = "installing a package needs root (CI runs the tests as root)";
            return;
        }
        if (!fs::exists(debFile)) {
            problem = "no package at " + debFile + " (the package_build test makes it)";
            return;
        }
        // Runs from other build folders on this machine install and purge
        // the same package: one at a time, each waiting for the last.
        if (!LockMachineWide(300.0)) {
            skipReason = "another run of these tests kept " + std::string(machineLock) + " for 300 s";
            return;
        }
        if (!PackageState().empty()) {
            if (!fs::exists(installedMarker)) {
                skipReason = "a dominoes package is already on this system, not installed by this test; "
                             "leaving it alone (purge it to run these tests)";
                return;
            }
            // Left by a run of this test that was killed before its purge.
            Apt({"purge", package});
        }
        contents = PackageContents();
        for (const std::string& path : contents) {
            if (fs::exists(path)) {
                existedBefore.push_back(path);
            }
        }
        std::ofstream(installedMarker) << "installed by the package test\n";
        const CommandResult install = Apt({"install", "--no-install-recommends", debFile});
        if (install.status != 0 || PackageState() != "installed") {
            problem = "apt-get install failed: " + install.err + install.out;
        }
    }

    void TearDown() override
    {
        if (skipReason) {
            // CTest reports the whole run as skipped on this line.
            std::printf("package tests not run: %s\n", skipReason->c_str());
        }
        if (fs::exists(installedMarker)) {
            if (!PackageState().empty()) {
                const CommandResult purge = Apt({"purge", package});
                EXPECT_EQ(purge.status, 0) << "cannot purge the package: " << purge.err << purge.out;
            }
            if (PackageState().empty()) {
                fs::remove(installedMarker);
            }
        }
        Unlock();
    }

    // Held until the tear-down, or until this process ends however it ends.
    // The file is removed by its holder, so a lock taken on a file that was
    // removed meanwhile is no lock: then it is taken again on the new file.
    bool LockMachineWide(double seconds)
    {
        const double start = NowSeconds();
        while (SecondsSince(start) < seconds) {
            lockFd = open(machineLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (lockFd < 0) {
                return false;
            }
            struct stat held{};
            struct stat named{};
            if (flock(lockFd, LOCK_EX | LOCK_NB) == 0 && fstat(lockFd, &held) == 0 &&
                stat(machineLock, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                return true;
            }
            close(lockFd);
            lockFd = -1;
            Pause(500ms);
        }
        return false;
    }

    void Unlock()
    {
        if (lockFd >= 0) {
            unlink(machineLock);
            close(lockFd);
            lockFd = -1;
        }
    }

    // /tmp, not /run/lock, which a container may lack.
    static constexpr const char* machineLock = "/tmp/dominoes-package-test.lock";
    int lockFd = -1;
    std::optional<std::string> skipReason;
    std::string problem;
    std::vector<std::string> contents;       // absolute paths
    std::vector<std::string> existedBefore;  // of those, the ones there before the install
};

PackageInstall& installed = *static_cast<PackageInstall*>(::testing::AddGlobalTestEnvironment(new PackageInstall));

class InstalledPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (installed.skipReason) {
            GTEST_SKIP() << *installed.skipReason;
        }
        ASSERT_TRUE(installed.problem.empty()) << installed.problem;
    }
};

// A daemon on a private Xvfb, run as "nobody" with a throwaway HOME.
class Daemon : public InstalledPackage {
protected:
    void SetUp() override
    {
        InstalledPackage::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        user = getpwnam("nobody");
        ASSERT_NE(user, nullptr) << "no user 'nobody' to run the daemon as";
        ASSERT_TRUE(StartXServer(x)) << "Xvfb did not start";
        ASSERT_EQ(LitShare(Capture(x.display, DefaultRootWindow(x.display))), 0.0)
            << "the screen is not blank at start";
        folder = MakeTempFolder();
        OpenUp(folder);
        home = fs::path(folder) / "home";
        fs::create_directory(home);
        runtime = fs::path(folder) / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        for (const fs::path& own : {home, runtime}) {
            ASSERT_EQ(chown(own.c_str(), user->pw_uid, user->pw_gid), 0);
        }
    }

    void TearDown() override
    {
        StopTree(daemon, 5.0);
        StopXServer(x);
        if (!folder.empty()) {
            RemoveTree(folder);
        }
    }

    // Each daemon's test needs its programs; scripts/install-deps.sh installs them.
    bool Have(const std::vector<std::string>& programs)
    {
        for (const std::string& program : programs) {
            if (!OnPath(program)) {
                missing = program;
                return false;
            }
        }
        return true;
    }

    std::vector<std::string> AsUser(std::vector<std::string> command) const
    {
        command.insert(command.begin(), {"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                         "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
        return command;
    }

    std::vector<std::string> UserEnvironment() const
    {
        return {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS",
                "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "USER=" + std::string(user->pw_name),
                "LOGNAME=" + std::string(user->pw_name)};
    }

    void WriteUserFile(const fs::path& path, const std::string& text) const
    {
        std::ofstream(path) << text;
        ASSERT_EQ(chown(path.c_str(), user->pw_uid, user->pw_gid), 0);
    }

    // The dominoes fill the screen and move: two screenshots half a second
    // apart, once the saver has drawn.
    void ExpectDominoesOnScreen(const std::string& daemonName)
    {
        ASSERT_TRUE(WaitForSaver(x.name, 30.0))
            << daemonName << " started no saver on " << x.name << "; it said: " << ReadFile(daemon.stderrPath);
        const Window root = DefaultRootWindow(x.display);
        Screenshot first;
        const double start = NowSeconds();
        do {
            Pause(200ms);
            first = Capture(x.display, root);
        } while (LitShare(first) < MinLitShare && SecondsSince(start) < 30.0);
        EXPECT_GE(LitShare(first), MinLitShare)
            << "no dominoes on the screen under " << daemonName << "; it said: " << ReadFile(daemon.stderrPath);
        Pause(500ms);
        const Screenshot second = Capture(x.display, root);
        EXPECT_GE(LitShare(second), MinLitShare) << "the picture went away under " << daemonName;
        EXPECT_GE(ChangedShare(first, second), MinChangedShare)
            << "the dominoes do not move under " << daemonName;
    }

    std::string missing;
    const passwd* user = nullptr;
    XServer x;
    ChildProcess daemon;
    std::string folder;
    fs::path home;
    fs::path runtime;
};

TEST_F(InstalledPackage, PutsItsFilesWhereTheDaemonsLookAndDependsOnWhatItOpens)
{
    const struct {
        const char* path;
        fs::perms mode;
    } files[] = {
        {"/usr/libexec/xscreensaver/dominoes", static_cast<fs::perms>(0755)},
        {"/usr/lib/x86_64-linux-gnu/dominoes/dominoes-idle.so", static_cast<fs::perms>(0644)},
        {"/usr/lib/x86_64-linux-gnu/dominoes/dominoes-windows.so", static_cast<fs::perms>(0644)},
        {"/usr/share/xscreensaver/config/dominoes.xml", static_cast<fs::perms>(0644)},
        {"/usr/share/applications/screensavers/dominoes.desktop", static_cast<fs::perms>(0644)},
        {"/usr/share/man/man6/dominoes.6x.gz", static_cast<fs::perms>(0644)},
        {"/usr/share/doc/dominoes/copyright", static_cast<fs::perms>(0644)},
        {"/usr/share/doc/dominoes/changelog.gz", static_cast<fs::perms>(0644)},
    };
    for (const auto& file : files) {
        std::error_code error;
        const fs::file_status status = fs::status(file.path, error);
        ASSERT_TRUE(fs::is_regular_file(status)) << file.path << " is not installed";
        EXPECT_EQ(status.permissions(), file.mode) << file.path;
    }

    // `dominoes` on the path is the program, by a link relative to it.
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/usr/bin/dominoes", error), "../libexec/xscreensaver/dominoes") << error.message();
    const CommandResult onPath = Execute({"env", "PATH=/usr/bin:/bin", "dominoes", "--help"});
    EXPECT_EQ(onPath.status, 0) << onPath.err;
    EXPECT_NE(onPath.out.find("--root"), std::string::npos) << onPath.out;

    // `man dominoes` finds the page.
    const CommandResult man = Execute({"man", "-w", "dominoes"}, {"MANPATH"});
    EXPECT_EQ(man.out, "/usr/share/man/man6/dominoes.6x.gz\n") << man.err;

    // XScreenSaver's description, with the elements every stock one has.
    const std::string description = ReadFile("/usr/share/xscreensaver/config/dominoes.xml");
    for (const char* element : {"<screensaver name=\"dominoes\"", "<command arg=\"--root\"/>",
                                "<xscreensaver-updater />", "<_description>"}) {
        EXPECT_NE(description.find(element), std::string::npos) << "the description lacks " << element;
    }

    // MATE and Xfce run the entry's Exec line, by the full path they accept.
    const std::string entry = ReadFile("/usr/share/applications/screensavers/dominoes.desktop");
    for (const char* line : {"\nExec=/usr/libexec/xscreensaver/dominoes --root\n",
                             "\nTryExec=/usr/libexec/xscreensaver/dominoes\n", "\nCategories=Screensaver;\n",
                             "\nOnlyShowIn=MATE;XFCE;\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << "the entry lacks" << line << entry;
    }
    const CommandResult validate =
        Execute({"desktop-file-validate", "/usr/share/applications/screensavers/dominoes.desktop"});
    EXPECT_EQ(validate.status, 0) << validate.out << validate.err;
    EXPECT_EQ(validate.out.find("error"), std::string::npos) << validate.out;
    EXPECT_EQ(validate.out.find("warning"), std::string::npos) << validate.out;

    // dpkg-shlibdeps' libraries, and GL and EGL, which are opened at run time,
    // with Mesa's libraries that they dispatch to.
    const CommandResult depends = Execute({"dpkg-query", "-W", "-f=${Depends}", package});
    for (const char* library : {"libc6", "libstdc++6", "libsdl2-2.0-0", "libx11-6", "libpng16-16", "libepoxy0",
                                "libgl1", "libegl1", "libegl-mesa0", "libgl1-mesa-dri", "libglx-mesa0"}) {
        EXPECT_NE((", " + depends.out + ",").find(", " + std::string(library)), std::string::npos)
            << "Depends lacks " << library << ": " << depends.out;
    }
}

// The licence of LICENSE in Debian's machine-readable form, and the maintainer
// the build was given everywhere the package names one.
TEST_F(InstalledPackage, NamesItsLicenceAndTheMaintainerItWasBuiltFor)
{
    const std::string copyright = ReadFile("/usr/share/doc/dominoes/copyright");
    const std::vector<std::string> lines = {
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n",
        "\nFiles: *\nCopyright: 2026 The Dominoes developers\nLicense: Expat\n",
        "\nUpstream-Contact: " + maintainer + "\n"};
    for (const std::string& line : lines) {
        EXPECT_NE(copyright.find(line), std::string::npos) << "the copyright file lacks " << line << copyright;
    }
    // LICENSE's terms (from "Permission" on), in the form of a DEP-5 paragraph.
    const std::string licence = ReadFile(DOMINOES_LICENSE);
    std::istringstream terms(licence.substr(std::min(licence.find("Permission"), licence.size())));
    std::string expected = "\nLicense: Expat\n";
    for (std::string line; std::getline(terms, line);) {
        expected += line.empty() ? " .\n" : " " + line + "\n";
    }
    EXPECT_GT(expected.size(), 200u) << "LICENSE holds no licence terms";
    EXPECT_NE(copyright.find(expected), std::string::npos) << "the copyright file's licence is not LICENSE's:\n"
                                                           << copyright;

    EXPECT_EQ(Execute({"dpkg-query", "-W", "-f=${Maintainer}", package}).out, maintainer);
    const CommandResult changelog = Execute({"zcat", "/usr/share/doc/dominoes/changelog.gz"});
    EXPECT_NE(changelog.out.find("\n -- " + maintainer + "  "), std::string::npos) << changelog.out;
}

TEST_F(Daemon, XScreenSaverRunsItAndEndsItOnDeactivate)
{
    if (!Have({"xscreensaver", "xscreensaver-command"})) {
        GTEST_SKIP() << missing << " is not installed";
    }
    // The hack by its bare name: the daemon looks in its own hack folder.
    WriteUserFile(home / ".xscreensaver", "mode: one\nselected: 0\ntimeout: 1:00:00\nlock: False\n"
                                          "splash: False\nfade: False\nunfade: False\n"
                                          "programs: GL: dominoes --root \\n\n");
    daemon = Spawn(AsUser({"xscreensaver", "-no-splash"}), UserEnvironment());
    ASSERT_GT(daemon.pid, 0);
    ASSERT_TRUE(Retry(AsUser({"xscreensaver-command", "-activate"}), UserEnvironment(), 20.0))
        << "the daemon did not answer: " << ReadFile(daemon.stderrPath);

    ASSERT_NO_FATAL_FAILURE(ExpectDominoesOnScreen("XScreenSaver"));

    const CommandResult deactivate = Execute(AsUser({"xscreensaver-command", "-deactivate"}), UserEnvironment());
    ASSERT_EQ(deactivate.status, 0) << deactivate.err;
    EXPECT_TRUE(WaitForNoSaver(x.name, SaverEndSeconds)) << "the saver outlived the deactivation";
}

TEST_F(Daemon, MateScreensaverRunsItAndEndsItOnDeactivate)
{
    if (!Have({"mate-screensaver", "mate-screensaver-command", "dbus-run-session", "gsettings"})) {
        GTEST_SKIP() << missing << " is not installed";
    }
    // The daemon's settings and the daemon itself on one private session
    // bus; the bus's address is left in a file for the commands below.
    const fs::path busFile = home / "bus-address";
    const fs::path session = fs::path(folder) / "mate-session.sh";
    std::ofstream(session) << "set -e\n"
                              "gsettings set org.mate.screensaver mode single\n"
                              "gsettings set org.mate.screensaver themes \"['screensavers-dominoes']\"\n"
                              "gsettings set org.mate.screensaver lock-enabled false\n"
                              "printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$1\"\n"
                              "exec mate-screensaver --no-daemon\n";
    OpenUp(session);
    // The bus listens in the user's throwaway HOME, not in /tmp (the
    // standard session bus's place), so that nothing of it outlives the test.
    const fs::path busConfig = fs::path(folder) / "session-bus.conf";
    std::ofstream(busConfig) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                "<busconfig>\n"
                                "  <type>session</type>\n"
                                "  <listen>unix:dir=" << home.string() << "</listen>\n"
                                "  <auth>EXTERNAL</auth>\n"
                                "  <standard_session_servicedirs/>\n"
                                "  <policy context=\"default\">\n"
                                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                "    <allow eavesdrop=\"true\"/>\n"
                                "    <allow own=\"*\"/>\n"
                                "  </policy>\n"
                                "</busconfig>\n";
    OpenUp(busConfig);
    std::vector<std::string> env = UserEnvironment();
    env.push_back("XDG_CURRENT_DESKTOP=MATE");
    daemon = Spawn(AsUser({"dbus-run-session", "--config-file=" + busConfig.string(), "--", "sh", session.string(),
                           busFile.string()}),
                   env);
    ASSERT_GT(daemon.pid, 0);

    std::string bus;
    const double start = NowSeconds();
    while (bus.empty() && SecondsSince(start) < 20.0) {
        Pause(100ms);
        bus = ReadFile(busFile.string());
    }
    ASSERT_FALSE(bus.empty()) << "no session bus: " << ReadFile(daemon.stderrPath);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    ASSERT_TRUE(Retry(AsUser({"mate-screensaver-command", "--activate"}), env, 20.0))
        << "the daemon did not answer: " << ReadFile(daemon.stderrPath);

    ASSERT_NO_FATAL_FAILURE(ExpectDominoesOnScreen("mate-screensaver"));

    const CommandResult deactivate = Execute(AsUser({"mate-screensaver-command", "--deactivate"}), env);
    ASSERT_EQ(deactivate.status, 0) << deactivate.err;
    EXPECT_TRUE(WaitForNoSaver(x.name, SaverEndSeconds)) << "the saver outlived the deactivation";
}

// A PAM service that lets anyone in, chosen by name for xsecurelock's
// authentication only, and removed when the test ends.
class PermitService {
public:
    PermitService()
    {
        RemoveStale();
        // PAM looks services up by their names in lower case, so the name is
        // made unique by the process id rather than by mkstemp's letters.
        const std::string candidate = prefix + std::to_string(getpid());
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            return;
        }
        const std::string text = "# Written by the dominoes package test; removed when it ends.\n"
                                 "auth     required pam_permit.so\n"
                                 "account  required pam_permit.so\n"
                                 "password required pam_deny.so\n"
                                 "session  required pam_permit.so\n";
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                             fchmod(fd, 0644) == 0;
        close(fd);
        path = candidate;
        if (written) {
            name = fs::path(candidate).filename().string();
        }
    }
    ~PermitService()
    {
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }

    // A service that lets anyone in must not outlive its test: those of runs
    // that were killed (their process is gone) are removed.
    static void RemoveStale()
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/etc/pam.d", error)) {
            const std::string file = entry.path().string();
            const std::string pid = file.substr(std::min(file.size(), prefix.size()));
            const bool ours = file.rfind(prefix, 0) == 0 && !pid.empty() && pid.size() < 10 &&
                              pid.find_first_not_of("0123456789") == std::string::npos;
            if (ours && kill(std::stoi(pid), 0) != 0 && errno == ESRCH) {
                unlink(file.c_str());
            }
        }
    }

    PermitService(const PermitService&) = delete;
    PermitService& operator=(const PermitService&) = delete;

    static inline const std::string prefix = "/etc/pam.d/dominoes-test-";
    std::string path;
    std::string name;   // empty if it could not be written
};

TEST_F(Daemon, XsecurelockRunsItAndEndsItOnUnlock)
{
    if (!Have({"xsecurelock"})) {
        GTEST_SKIP() << missing << " is not installed";
    }
    const PermitService service;
    ASSERT_FALSE(service.name.empty()) << "cannot write a PAM service in /etc/pam.d";
    std::vector<std::string> env = UserEnvironment();
    env.push_back("XSECURELOCK_SAVER=" + hack);
    env.push_back("XSECURELOCK_PAM_SERVICE=" + service.name);
    daemon = Spawn(AsUser({"xsecurelock"}), env);
    ASSERT_GT(daemon.pid, 0);

    ASSERT_NO_FATAL_FAILURE(ExpectDominoesOnScreen("xsecurelock"));

    // A key brings up the password prompt; PAM then lets the user in
    // without asking, and the locker unlocks.
    PressKey(x.display, XK_Return);
    EXPECT_EQ(WaitForExit(daemon, 20.0), 0) << "xsecurelock did not unlock: " << ReadFile(daemon.stderrPath);
    EXPECT_TRUE(WaitForNoSaver(x.name, SaverEndSeconds)) << "the saver outlived the unlock";
}

// `dominoes --idle` as a systemd user unit: shipped, valid, and on for no
// one until a user turns it on (`systemctl --user enable --now`); its
// command, run as a user on a private X display, watches that display.
TEST_F(Daemon, IdleUnitIsValidOffForEveryoneAndItsCommandWatchesTheSession)
{
    const std::string unit = "/usr/lib/systemd/user/dominoes-idle.service";
    std::error_code error;
    const fs::file_status status = fs::status(unit, error);
    ASSERT_TRUE(fs::is_regular_file(status)) << unit << " is not installed";
    EXPECT_EQ(status.permissions(), static_cast<fs::perms>(0644));
    const std::string text = ReadFile(unit);
    for (const char* line : {"\nExecStart=/usr/libexec/xscreensaver/dominoes --idle ${DOMINOES_IDLE}\n",
                             "\nEnvironment=DOMINOES_IDLE=4\n", "\nWantedBy=graphical-session.target\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << "the unit lacks" << line << text;
    }

    if (OnPath("systemd-analyze")) {
        // Its manager for the user needs a runtime folder, as in a session.
        const CommandResult verify = Execute(AsUser({"systemd-analyze", "verify", "--user", unit}), UserEnvironment());
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        EXPECT_EQ(verify.err, "") << "systemd-analyze has remarks";
    }

    // A bad DOMINOES_IDLE stays bad: its status is one the unit is not
    // restarted on (else the manager tries again and again, then gives up).
    std::set<std::string> notRestartedOn;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream statuses(line.rfind("RestartPreventExitStatus=", 0) == 0 ? line.substr(25) : "");
        for (std::string status; statuses >> status;) {
            notRestartedOn.insert(status);
        }
    }
    const CommandResult bad =
        Execute(AsUser({"/usr/libexec/xscreensaver/dominoes", "--idle", "5 min"}), UserEnvironment());
    ASSERT_TRUE(bad.status) << "--idle '5 min' did not end";
    EXPECT_EQ(notRestartedOn.count(std::to_string(*bad.status)), 1U)
        << "status " << *bad.status << " of a bad DOMINOES_IDLE restarts the unit: " << bad.err << text;

    // Enabled by no one: no link to it in the folders of units wanted by others.
    for (const char* folder : {"/etc/systemd/user", "/usr/lib/systemd/user"}) {
        for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
            if (entry.path().filename() == "dominoes-idle.service") {
                EXPECT_EQ(entry.path().string(), unit) << "turned on for every user";
            }
        }
    }

    // The unit's command with its default, as the user's manager runs it.
    const std::string command = "/usr/libexec/xscreensaver/dominoes --idle 4";
    std::vector<std::string> env = UserEnvironment();
    env.push_back("DISPLAY=" + x.name);
    env.push_back("WAYLAND_DISPLAY");
    daemon = Spawn(AsUser({"/usr/libexec/xscreensaver/dominoes", "--idle", "4"}), env);
    const double start = NowSeconds();
    while (ReadFile(daemon.stderrPath).find("idle time from") == std::string::npos && SecondsSince(start) < 30.0 &&
           !WaitForExit(daemon, 0.0)) {
        Pause(50ms);
    }
    EXPECT_NE(ReadFile(daemon.stderrPath).find("starting the saver after 4 min without input (idle time from the X "
                                               "server's MIT-SCREEN-SAVER extension)"),
              std::string::npos)
        << command << " said: " << ReadFile(daemon.stderrPath);
    Signal(daemon, SIGTERM);   // as `systemctl --user stop` does
    EXPECT_EQ(WaitForExit(daemon, SaverEndSeconds), 0) << command << " said: " << ReadFile(daemon.stderrPath);
}

// The last suite: runs after the daemons.
using PurgedPackage = InstalledPackage;

TEST_F(PurgedPackage, LeavesNoFileBehind)
{
    const std::vector<std::string>& contents = installed.contents;
    const std::vector<std::string>& existedBefore = installed.existedBefore;
    ASSERT_FALSE(contents.empty()) << "cannot list the package's files";
    const CommandResult purge = Apt({"purge", package});
    ASSERT_EQ(purge.status, 0) << purge.err << purge.out;
    EXPECT_EQ(PackageState(), "") << "dpkg still knows the package";
    for (const std::string& path : contents) {
        if (std::find(existedBefore.begin(), existedBefore.end(), path) == existedBefore.end()) {
            std::error_code error;
            EXPECT_FALSE(fs::exists(fs::symlink_status(path, error))) << path << " is left behind";
        }
    }
}

}  // namespace

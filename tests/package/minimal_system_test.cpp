// The package on a system that has nothing but what it depends on, as
// `apt-get install --no-install-recommends ./dominoes_*.deb` gives it on an
// empty machine: apt resolves the package's dependencies for a system on
// which nothing is installed, the packages it names are downloaded and
// unpacked into an empty folder, and the saver runs there (chroot) headless
// to a picture (EGL) and on a private Xvfb's root window (GLX).
//
// Unpacking and chroot need root; the folder lies in the build tree and is
// removed at the end, the downloaded packages are kept there for later runs.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "child_process.h"
#include "rgb_png.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;

const std::string debFile = DOMINOES_DEB;
const fs::path work = MINIMAL_SYSTEM_FOLDER;
const std::string hack = "/usr/libexec/xscreensaver/dominoes";

struct Package {
    std::string name;
    std::string version;
};

// Lines of `apt-get -s`: "Inst NAME (VERSION REPOSITORY [ARCH])".
std::vector<Package> PackagesToInstall(const std::string& simulation)
{
    static const std::regex inst(R"(^Inst (\S+) \((\S+) )");
    std::vector<Package> packages;
    std::istringstream lines(simulation);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, inst)) {
            packages.push_back({match[1], match[2]});
        }
    }
    return packages;
}

// apt's options for a machine on which nothing is installed, with its own
// download folder, leaving this machine's package state and locks alone.
std::vector<std::string> AptOnEmptySystem(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"apt-get",
                                        "-q",
                                        "-y",
                                        "--no-install-recommends",
                                        "-o",
                                        "Dir::State::status=" + (work / "empty-status").string(),
                                        "-o",
                                        "Dir::Cache::archives=" + (work / "debs").string(),
                                        "-o",
                                        "Debug::NoLocking=1",
                                        "-o",
                                        "APT::Sandbox::User=root"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// A downloaded package's file: NAME_VERSION_ARCH.deb, an epoch's colon as %3a.
fs::path DownloadedFile(const Package& package)
{
    std::string version = package.version;
    for (std::size_t colon; (colon = version.find(':')) != std::string::npos;) {
        version.replace(colon, 1, "%3a");
    }
    const std::string prefix = package.name + "_" + version + "_";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(work / "debs", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".deb") {
            return entry.path();
        }
    }
    return {};
}

// Share of pixels of a PNG file that are not black; -1 if it cannot be read.
double LitShareOfPng(const std::string& path)
{
    const RgbPicture picture = ReadRgbPng(path);
    const std::vector<std::uint8_t>& rgb = picture.rgb;
    if (rgb.empty()) {
        return -1;
    }
    long lit = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        lit += rgb[i] > 16 || rgb[i + 1] > 16 || rgb[i + 2] > 16;
    }
    return static_cast<double>(lit) / static_cast<double>(rgb.size() / 3);
}

class MinimalSystem : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (geteuid() != 0) {
            skipReason = "unpacking a system and chroot need root (CI runs the tests as root)";
            return;
        }
        for (const char* tool : {"apt-get", "dpkg-deb", "ldconfig", "chroot", "unshare", "mount", "Xvfb"}) {
            if (!OnPath(tool)) {
                skipReason = std::string(tool) + " is not installed";
                return;
            }
        }
        std::error_code error;
        fs::remove_all(root(), error);
        fs::create_directories(work / "debs" / "partial");
        std::ofstream(work / "empty-status").flush();

        // What apt installs for the package on an empty system.
        const CommandResult simulation = Execute(AptOnEmptySystem({"-s", "install", debFile}), {}, 600.0);
        packages = PackagesToInstall(simulation.out);
        if (simulation.status != 0 || packages.empty()) {
            problem = "apt-get cannot resolve the package on an empty system: " + simulation.err + simulation.out;
            return;
        }
        const CommandResult download =
            Execute(AptOnEmptySystem({"--download-only", "install", debFile}), {"DEBIAN_FRONTEND=noninteractive"}, 1800.0);
        if (download.status != 0) {
            problem = "apt-get cannot download the package's dependencies: " + download.err + download.out;
            return;
        }

        // Unpacked as dpkg would, without maintainer scripts (no shared
        // library here needs one to be found), then the loader's cache.
        std::vector<fs::path> files = {debFile};
        for (const Package& package : packages) {
            if (package.name == "dominoes") {
                continue;
            }
            const fs::path file = DownloadedFile(package);
            if (file.empty()) {
                problem = "apt-get did not download " + package.name + " " + package.version;
                return;
            }
            files.push_back(file);
        }
        fs::create_directories(root());
        for (const fs::path& file : files) {
            const CommandResult unpack = Execute({"dpkg-deb", "--extract", file.string(), root().string()}, {}, 600.0);
            if (unpack.status != 0) {
                problem = "cannot unpack " + file.string() + ": " + unpack.err;
                return;
            }
        }
        // libc-bin's file, which every Debian system has (it is essential).
        if (!fs::exists(root() / "etc/ld.so.conf")) {
            std::ofstream(root() / "etc/ld.so.conf") << "include /etc/ld.so.conf.d/*.conf\n";
        }
        const CommandResult cache = Execute({"ldconfig", "-r", root().string()}, {}, 120.0);
        if (cache.status != 0) {
            problem = "ldconfig failed in the unpacked system: " + cache.err;
            return;
        }
        for (const char* folder : {"dev", "proc", "tmp/.X11-unix", "out"}) {
            fs::create_directories(root() / folder);
        }
        fs::permissions(root() / "tmp", fs::perms::all | fs::perms::sticky_bit);
    }

    static void TearDownTestSuite()
    {
        if (skipReason) {
            // CTest reports the whole run as skipped on this line.
            std::printf("package tests not run: %s\n", skipReason->c_str());
        }
        std::error_code error;
        fs::remove_all(root(), error);
    }

    void SetUp() override
    {
        if (skipReason) {
            GTEST_SKIP() << *skipReason;
        }
        ASSERT_TRUE(problem.empty()) << problem;
    }

    static fs::path root() { return work / "root"; }

    // The saver in the unpacked system, with the machine's devices, processes
    // and X sockets mounted in, in a mount namespace of its own: the mounts
    // end with it. The environment is a fresh session's.
    static std::vector<std::string> InSystem(const std::vector<std::string>& saverArgs)
    {
        const std::string r = root().string();
        std::vector<std::string> command = {
            "unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
            "mount --bind /dev \"$0/dev\" && mount --bind /proc \"$0/proc\" && "
            "{ [ ! -d /tmp/.X11-unix ] || mount --bind /tmp/.X11-unix \"$0/tmp/.X11-unix\"; } && "
            "exec chroot \"$0\" \"$@\"",
            r, hack};
        command.insert(command.end(), saverArgs.begin(), saverArgs.end());
        return command;
    }

    static std::vector<std::string> CleanEnvironment(const std::string& display)
    {
        std::vector<std::string> env = {"HOME=/",
                                        "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                        "LD_LIBRARY_PATH",
                                        "LD_PRELOAD",
                                        "LIBGL_ALWAYS_SOFTWARE",
                                        "GALLIUM_DRIVER",
                                        "__EGL_VENDOR_LIBRARY_FILENAMES",
                                        "__EGL_VENDOR_LIBRARY_DIRS",
                                        "__GLX_VENDOR_LIBRARY_NAME",
                                        "LIBGL_DRIVERS_PATH",
                                        "EGL_PLATFORM",
                                        "SDL_VIDEODRIVER",
                                        "WAYLAND_DISPLAY",
                                        "XDG_RUNTIME_DIR",
                                        "DBUS_SESSION_BUS_ADDRESS",
                                        "XAUTHORITY"};
        env.push_back(display.empty() ? "DISPLAY" : "DISPLAY=" + display);
        return env;
    }

    static inline std::optional<std::string> skipReason;
    static inline std::string problem;
    static inline std::vector<Package> packages;
};

TEST_F(MinimalSystem, DependenciesBringMesasEglAndGlx)
{
    std::vector<std::string> names;
    for (const Package& package : packages) {
        names.push_back(package.name);
    }
    // libglvnd's libEGL and libGL only dispatch; these draw.
    for (const char* needed : {"libegl1", "libgl1", "libegl-mesa0", "libglx-mesa0", "libgl1-mesa-dri"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end())
            << needed << " is not installed with the package on an empty system";
    }
}

TEST_F(MinimalSystem, DrawsHeadlessThroughEgl)
{
    const CommandResult run = Execute(
        InSystem({"--frames", "30", "--size", "160x100", "--output", "/out/picture.png"}), CleanEnvironment(""),
        300.0);
    ASSERT_EQ(run.status, 0) << "the headless run failed in a system of the package's dependencies: " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_GT(LitShareOfPng((root() / "out/picture.png").string()), 0.05) << "the picture shows no dominoes";
}

TEST_F(MinimalSystem, DrawsOnAnXDisplayThroughGlx)
{
    XServer x;
    ASSERT_TRUE(StartXServer(x, 320, 200)) << "Xvfb did not start";
    const Window rootWindow = DefaultRootWindow(x.display);
    ChildProcess saver = Spawn(InSystem({"--root"}), CleanEnvironment(x.name));
    ASSERT_GT(saver.pid, 0);
    double lit = 0;
    std::optional<int> ended;
    const double start = NowSeconds();
    while (lit < 0.05 && SecondsSince(start) < 60.0 && !(ended = WaitForExit(saver, 0.2))) {
        lit = LitShare(Capture(x.display, rootWindow));
    }
    EXPECT_GT(lit, 0.05) << "no dominoes on the X display; the saver said: " << ReadFile(saver.stderrPath);
    EXPECT_FALSE(ended.has_value()) << "the saver ended by itself with status " << *ended << "; it said: "
                                    << ReadFile(saver.stderrPath);
    if (!ended) {
        Signal(saver, SIGTERM);
        EXPECT_TRUE(WaitForExit(saver, StuckSeconds).has_value()) << "the saver did not end on SIGTERM; it said: "
                                                                  << ReadFile(saver.stderrPath);
    }
    const std::string said = ReadFile(saver.stderrPath);
    EXPECT_EQ(said.find("gfx:"), std::string::npos) << said;
    EXPECT_EQ(said.find("set-up failed"), std::string::npos) << said;
    Stop(saver);
    StopXServer(x);
}

}  // namespace

// The Fedora (RPM) and Arch packages as packaging/make-package.sh builds them:
// each holds its files where its distribution's saver daemons, systemd and
// licence rules look, says who made it, what it needs and when (the
// changelog's date), names the program where it puts it in the entries and
// the manual page, and its program draws the dominoes headless, run from the
// package unpacked into a temporary folder.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "child_process.h"
#include "rgb_png.h"

namespace {

namespace fs = std::filesystem;

const std::string maintainer = DOMINOES_MAINTAINER;
const std::string version = DOMINOES_VERSION;
const std::string changelogEpoch = DOMINOES_CHANGELOG_EPOCH;

struct Format {
    std::string name;
    std::string folder;      // where make-package.sh wrote the package
    std::string extension;   // the package file's
    std::string hackDir;     // where the distribution keeps screen savers
    // The package's metadata as "key = value" lines (Arch's .PKGINFO; for the
    // RPM, its header in the same form), the lines it must have and those it
    // must not.
    std::vector<std::string> metadata;
    std::vector<std::string> metadataLines;
    std::vector<std::string> absentLines;
    // Every file the package holds (folders left out), and lines some hold.
    std::set<std::string> files;
    std::map<std::string, std::string> lines;
    // The build tool's log in `folder`, and the warnings in it that come of
    // building on Debian (with substrings that tell them).
    std::string log;
    std::vector<std::string> expectedWarnings;
};

void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

// Stands for the package file in a command.
const std::string Package = "{package}";

const std::vector<std::string> commonFiles = {
    "/usr/share/xscreensaver/config/dominoes.xml",
    "/usr/share/applications/screensavers/dominoes.desktop",
    "/usr/share/man/man6/dominoes.6x.gz",
    "/usr/lib/systemd/user/dominoes-idle.service",
    "/usr/share/licenses/dominoes/LICENSE",
    "/usr/share/licenses/dominoes/copyright",
    "/usr/bin/dominoes",
};

std::set<std::string> FilesWith(const std::string& hackDir, const std::vector<std::string>& more)
{
    std::set<std::string> files(commonFiles.begin(), commonFiles.end());
    files.insert(hackDir + "/dominoes");
    files.insert(more.begin(), more.end());
    return files;
}

std::vector<std::string> CommonMetadata()
{
    return {"pkgname = dominoes",
            "pkgver = " + version + "-1",
            "arch = x86_64",
            "packager = " + maintainer,
            "builddate = " + changelogEpoch,
            "url = https://dominoes.example",
            // Without the package's name, as both distributions ask.
            "pkgdesc = Screen saver with an endless trail of toppling domino tiles"};
}

std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

std::vector<Format> Formats()
{
    std::vector<Format> formats;
#ifdef RPM_FOLDER
    formats.push_back(
        {"rpm", RPM_FOLDER, ".rpm", "/usr/libexec/xscreensaver",
         {"rpm", "-qp", "--qf",
          "pkgname = %{NAME}\npkgver = %{VERSION}-%{RELEASE}\nlicense = %{LICENSE}\narch = %{ARCH}\n"
          "packager = %{PACKAGER}\nbuilddate = %{BUILDTIME}\nurl = %{URL}\npkgdesc = %{SUMMARY}\n"
          "[depend = %{REQUIRENAME}\n]",
          Package},
         // GL and EGL, opened at run time, named by library as rpm names
         // those it finds, with Mesa's; rpm finds the linked libraries itself,
         // of the program (libepoxy) and of the modules, which it reads only
         // when they are executable (SDL for the windows, GIO for --idle).
         With(CommonMetadata(),
              {"license = MIT AND BSD-3-Clause AND LGPL-2.1-or-later AND HPND-sell-variant",
               "depend = libEGL.so.1()(64bit)",
               "depend = libGL.so.1()(64bit)", "depend = mesa-libEGL", "depend = mesa-libGL",
               "depend = mesa-dri-drivers", "depend = libepoxy.so.0()(64bit)", "depend = libSDL2-2.0.so.0()(64bit)",
               "depend = libgio-2.0.so.0()(64bit)", "depend = libwayland-client.so.0()(64bit)"}),
         // Library packages by name (rpmlint's explicit-lib-dependency).
         {"depend = libglvnd-egl", "depend = libglvnd-glx"},
         FilesWith("/usr/libexec/xscreensaver",
                   {"/usr/share/xscreensaver/hacks.conf.d/dominoes.conf", "/usr/lib64/dominoes/dominoes-idle.so",
                    "/usr/lib64/dominoes/dominoes-windows.so"}),
         // Fedora's XScreenSaver adds this line to its list of savers.
         {{"/usr/share/xscreensaver/hacks.conf.d/dominoes.conf", "  GL:  dominoes --root  \\n\\"}},
         "rpmbuild.log",
         {}});
#endif
#ifdef ARCH_FOLDER
    formats.push_back(
        {"arch", ARCH_FOLDER, ".pkg.tar.zst", "/usr/lib/xscreensaver",
         {"bsdtar", "-xOf", Package, ".PKGINFO"},
         With(CommonMetadata(),
              {"license = MIT", "license = BSD-3-Clause", "license = LGPL-2.1-or-later", "license = HPND-sell-variant",
               "depend = sdl2", "depend = libepoxy", "depend = libglvnd", "depend = mesa", "depend = libpng",
               "depend = wayland", "depend = libxkbcommon", "depend = libx11", "depend = libxss", "depend = glib2",
               "depend = libyuv", "optdepend = xscreensaver: to run it as one of its savers",
               "optdepend = mate-screensaver: to run it as MATE's screen saver",
               "optdepend = xsecurelock: to run it behind the lock screen"}),
         // Arch's libyuv is shared: a dependency, not something to build with alone.
         {"makedepend = libyuv"},
         FilesWith("/usr/lib/xscreensaver", {"/usr/lib/dominoes/dominoes-idle.so", "/usr/lib/dominoes/dominoes-windows.so"}),
         {},
         "makepkg.log",
         // Debian has no pacman database to check the dependencies against.
         {"Skipping dependency checks"}});
#endif
    return formats;
}

// The one package make-package.sh left in the format's folder.
std::string PackageFile(const Format& format)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(format.folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > format.extension.size() &&
            name.compare(name.size() - format.extension.size(), std::string::npos, format.extension) == 0) {
            found.push_back(entry.path().string());
        }
    }
    return found.size() == 1 ? found.front() : std::string();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool HasLine(const std::string& text, const std::string& line)
{
    const std::vector<std::string> lines = Lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The dominoes on black: their faces coloured by where a point lies in its
// box, so every hue shows (red, green and blue each the strongest channel
// somewhere), and their edges grey. Empty when the picture shows them, else
// what it lacks.
std::string WhatTheDominoesLack(const RgbPicture& picture)
{
    if (picture.rgb.empty()) {
        return "the picture cannot be read";
    }
    long lit = 0, grey = 0;
    long strongest[3] = {0, 0, 0};
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        const int c[3] = {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]};
        lit += c[0] > 16 || c[1] > 16 || c[2] > 16;
        grey += c[0] == c[1] && c[1] == c[2] && c[0] >= 120 && c[0] <= 136;
        for (int k = 0; k < 3; ++k) {
            strongest[k] += c[k] > c[(k + 1) % 3] + 32 && c[k] > c[(k + 2) % 3] + 32;
        }
    }
    const long pixels = static_cast<long>(picture.rgb.size() / 3);
    std::string lacks;
    if (lit * 20 < pixels) {
        lacks += " lit pixels (" + std::to_string(lit) + " of " + std::to_string(pixels) + ")";
    }
    if (grey == 0) {
        lacks += " grey edges";
    }
    const char* names[3] = {"red", "green", "blue"};
    for (int k = 0; k < 3; ++k) {
        if (strongest[k] == 0) {
            lacks += std::string(" ") + names[k] + " faces";
        }
    }
    return lacks;
}

class PackageFormat : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override
    {
        package = PackageFile(GetParam());
        ASSERT_FALSE(package.empty()) << "no single " << GetParam().extension << " package in "
                                      << GetParam().folder << " (package_" << GetParam().name << "_build makes it)";
        folder = MakeTempFolder();
    }

    void TearDown() override
    {
        if (!folder.empty()) {
            RemoveTree(folder);
        }
    }

    std::vector<std::string> WithPackage(std::vector<std::string> command) const
    {
        for (std::string& arg : command) {
            if (arg == Package) {
                arg = package;
            }
        }
        return command;
    }

    // The package's files under `folder`, as the system would have them.
    fs::path Unpacked()
    {
        const fs::path root = fs::path(folder) / "root";
        fs::create_directories(root);
        const CommandResult unpack = Execute({"bsdtar", "-xf", package, "-C", root.string()}, {}, 120.0);
        EXPECT_EQ(unpack.status, 0) << "bsdtar cannot unpack " << package << ": " << unpack.err;
        return root;
    }

    std::string package;
    std::string folder;
};

TEST_P(PackageFormat, HoldsItsFilesWhereItsDistributionLooks)
{
    std::set<std::string> files;
    const fs::path root = Unpacked();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string path = "/" + it->path().lexically_relative(root).string();
        // Arch's own records (.PKGINFO, .BUILDINFO, .MTREE) are not installed;
        // rpm links the program's build id to it, as Fedora's packages do.
        if (!it->is_directory() && path.rfind("/.", 0) != 0 && path.rfind("/usr/lib/.build-id/", 0) != 0) {
            files.insert(path);
        }
    }
    EXPECT_EQ(files, GetParam().files);
}

TEST_P(PackageFormat, EveryFileIsDatedByTheChangelog)
{
    const fs::path root = Unpacked();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat status {};
        ASSERT_EQ(lstat(it->path().c_str(), &status), 0);
        if (!it->is_directory()) {
            EXPECT_EQ(std::to_string(status.st_mtime), changelogEpoch) << it->path();
        }
    }
}

TEST_P(PackageFormat, SaysWhoMadeItWhenAndWhatItNeeds)
{
    const CommandResult query = Execute(WithPackage(GetParam().metadata), {}, 60.0);
    ASSERT_EQ(query.status, 0) << query.err;
    for (const std::string& line : GetParam().metadataLines) {
        EXPECT_TRUE(HasLine(query.out, line)) << "no line '" << line << "' in:\n" << query.out;
    }
    for (const std::string& line : GetParam().absentLines) {
        EXPECT_FALSE(HasLine(query.out, line)) << "a line '" << line << "' in:\n" << query.out;
    }
}

// The recipe names where a release's sources are published, as the tool
// that reads it says (rpmspec, makepkg's .SRCINFO).
TEST_P(PackageFormat, ItsRecipeNamesWhereItsSourcesArePublished)
{
    const std::string tarball = "https://dominoes.example/releases/dominoes-" + version + ".tar.gz";
    CommandResult recipe;
    std::string line;
    if (GetParam().name == "rpm") {
        recipe = Execute({"rpmspec", "-P", std::string(PACKAGING_DIR) + "/dominoes.rpmspec"}, {}, 60.0);
        line = "Source0:        " + tarball;
    } else {
        // makepkg runs as anyone but root.
        fs::copy_file(std::string(PACKAGING_DIR) + "/PKGBUILD", folder + "/PKGBUILD");
        std::vector<std::string> command = {"env", "-C", folder, "HOME=" + folder, "makepkg", "--printsrcinfo"};
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            ASSERT_NE(nobody, nullptr) << "no user 'nobody' to run makepkg as";
            ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
            command.insert(command.begin(), {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                             "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"});
        }
        recipe = Execute(command, {}, 60.0);
        line = "\tsource = dominoes-" + version + ".tar.gz::" + tarball;
    }
    ASSERT_EQ(recipe.status, 0) << recipe.err;
    EXPECT_TRUE(HasLine(recipe.out, line)) << "no line '" << line << "' in:\n" << recipe.out;
}

// Every warning the build tool gave, but those of building on Debian.
TEST_P(PackageFormat, ItsBuildToolWarnsOfNothing)
{
    const std::string log = ReadFile(GetParam().folder + "/" + GetParam().log);
    ASSERT_FALSE(log.empty()) << "no " << GetParam().log << " in " << GetParam().folder;
    for (const std::string& line : Lines(log)) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("warning") == std::string::npos) {
            continue;
        }
        const auto& expected = GetParam().expectedWarnings;
        EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                [&](const std::string& known) { return line.find(known) != std::string::npos; }))
            << GetParam().log << ": " << line;
    }
}

// `dominoes` on the path is the program where the daemons look for it, by a
// relative link that holds wherever the package is unpacked.
TEST_P(PackageFormat, PutsTheProgramOnThePath)
{
    const fs::path root = Unpacked();
    const fs::path link = root / "usr/bin/dominoes";
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link << " is not a symbolic link";
    const fs::path target = fs::read_symlink(link);
    EXPECT_TRUE(target.is_relative()) << target;
    EXPECT_TRUE(fs::equivalent(link, root / GetParam().hackDir.substr(1) / "dominoes")) << target;
}

// The program and its modules are executable, so that the distribution's
// tools strip them (of the debugging sections the build gave them) and read
// the libraries they need.
TEST_P(PackageFormat, ProgramAndModulesAreExecutableAndStripped)
{
    const fs::path root = Unpacked();
    std::size_t elves = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_symlink() || !it->is_regular_file() || ReadFile(it->path().string()).rfind("\x7f" "ELF", 0) != 0) {
            continue;
        }
        ++elves;
        EXPECT_EQ(fs::status(it->path()).permissions(), static_cast<fs::perms>(0755)) << it->path();
        const CommandResult sections = Execute({"readelf", "-S", "-W", it->path().string()}, {}, 60.0);
        ASSERT_EQ(sections.status, 0) << sections.err;
        EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << it->path() << " keeps debugging sections";
    }
    EXPECT_EQ(elves, 3u) << "the program and its two modules";
}

TEST_P(PackageFormat, EntriesAndManualPageNameTheProgramWhereThePackagePutsIt)
{
    const fs::path root = Unpacked();
    const std::string hack = GetParam().hackDir + "/dominoes";
    const fs::path program = root / hack.substr(1);
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    EXPECT_NE(fs::status(program).permissions() & fs::perms::others_exec, fs::perms::none);

    std::map<std::string, std::vector<std::string>> expected = {
        {"/usr/share/applications/screensavers/dominoes.desktop", {"Exec=" + hack + " --root", "TryExec=" + hack}},
        {"/usr/lib/systemd/user/dominoes-idle.service", {"ExecStart=" + hack + " --idle ${DOMINOES_IDLE}"}},
    };
    for (const auto& [file, line] : GetParam().lines) {
        expected[file].push_back(line);
    }
    for (const auto& [file, lines] : expected) {
        const std::string text = ReadFile((root / file.substr(1)).string());
        for (const std::string& line : lines) {
            EXPECT_TRUE(HasLine(text, line)) << file << " has no line '" << line << "':\n" << text;
        }
    }

    // Every path of the program in the manual page is the package's.
    const CommandResult page =
        Execute({"gzip", "-dc", (root / "usr/share/man/man6/dominoes.6x.gz").string()}, {}, 60.0);
    ASSERT_EQ(page.status, 0) << page.err;
    std::string rest = page.out;
    std::size_t named = 0;
    for (std::size_t at; (at = rest.find(hack)) != std::string::npos; ++named) {
        rest.erase(at, hack.size());
    }
    EXPECT_GT(named, 0u) << "the manual page never names " << hack;
    EXPECT_EQ(rest.find("xscreensaver/dominoes"), std::string::npos)
        << "the manual page names the program elsewhere than " << hack;
}

TEST_P(PackageFormat, RefreshesXScreenSaversListWhenInstalledAndRemoved)
{
    if (GetParam().name != "rpm") {
        GTEST_SKIP() << "only Fedora's XScreenSaver keeps its list in hacks.conf.d";
    }
    const CommandResult scripts =
        Execute({"rpm", "-qp", "--qf", "%{POSTIN}\n--\n%{POSTUN}\n", package}, {}, 60.0);
    ASSERT_EQ(scripts.status, 0) << scripts.err;
    const std::size_t split = scripts.out.find("\n--\n");
    ASSERT_NE(split, std::string::npos) << scripts.out;
    for (const std::string& script : {scripts.out.substr(0, split), scripts.out.substr(split)}) {
        EXPECT_NE(script.find("update-xscreensaver-hacks || :"), std::string::npos) << scripts.out;
    }
}

// systemd-rpm-macros' scriptlets for the user unit: the presets decide on
// installing, and it is off for everyone once removed.
TEST_P(PackageFormat, LeavesTheUserUnitToThePresetsAndTurnsItOffWhenRemoved)
{
    if (GetParam().name != "rpm") {
        GTEST_SKIP() << "Arch's packages leave user units to the user";
    }
    const CommandResult scripts = Execute({"rpm", "-qp", "--qf", "%{POSTIN}\n--\n%{PREUN}\n", package}, {}, 60.0);
    ASSERT_EQ(scripts.status, 0) << scripts.err;
    const std::size_t split = scripts.out.find("\n--\n");
    ASSERT_NE(split, std::string::npos) << scripts.out;
    EXPECT_NE(scripts.out.substr(0, split).find("systemctl --no-reload --global preset dominoes-idle.service"),
              std::string::npos)
        << scripts.out;
    EXPECT_NE(scripts.out.substr(split).find("systemctl --no-reload --global disable dominoes-idle.service"),
              std::string::npos)
        << scripts.out;
}

#ifdef RPMLINT
// Debian's rpmlint finds no error but two of its defaults that Fedora's
// configuration does not share.
TEST_P(PackageFormat, RpmlintFindsNoErrorButDebiansDefaults)
{
    if (GetParam().name != "rpm") {
        GTEST_SKIP() << "rpmlint reads RPMs";
    }
    const std::set<std::string> defaults = {
        "no-signature",  // a package is signed when it is published, not by its build
        "no-group-tag",  // Fedora dropped the Group tag
    };
    const CommandResult lint = Execute({RPMLINT, package}, {}, 120.0);
    for (const std::string& line : Lines(lint.out)) {
        const std::size_t at = line.find(": E: ");
        if (at == std::string::npos) {
            continue;
        }
        std::istringstream words(line.substr(at + 5));
        std::string tag;
        words >> tag;
        EXPECT_EQ(defaults.count(tag), 1u) << line;
    }
    EXPECT_NE(lint.out.find("errors,"), std::string::npos) << "rpmlint gave no summary: " << lint.out << lint.err;
}
#endif

TEST_P(PackageFormat, PackagedProgramDrawsTheDominoesHeadless)
{
    const fs::path root = Unpacked();
    const std::string picture = folder + "/picture.png";
    const CommandResult run =
        Execute({(root / GetParam().hackDir.substr(1) / "dominoes").string(), "--frames", "1", "--size", "64x40",
                 "--output", picture},
                {"DISPLAY", "WAYLAND_DISPLAY"}, 120.0);
    ASSERT_EQ(run.status, 0) << "the packaged program failed: " << run.err;
    EXPECT_EQ(WhatTheDominoesLack(ReadRgbPng(picture)), "");
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageFormat, ::testing::ValuesIn(Formats()),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

}  // namespace

// Each package's notices against what the program and its modules hold of
// others' code, as the build's own commands show it: every static library
// linked from outside the build (its copyright holders and its licence's
// text, from the Debian copyright file of the package that installed it),
// and every Wayland protocol definition that wayland-scanner turned into
// code (the holders and the licence its <copyright> names). The Debian
// package keeps its notices in /usr/share/doc/dominoes/copyright, the RPM
// and the Arch package in /usr/share/licenses/dominoes/. The RPM and Arch
// packages are built from the same sources with the same CMake rules as this
// build, so its commands stand for theirs.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

// One run of spaces for every run of white space, so that text re-wrapped
// into a copyright file's indented lines still matches.
std::string Squeezed(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// A Debian copyright file's text without its paragraph markers: a lone " ."
// is an empty line there.
std::string PlainCopyright(const std::string& text)
{
    return std::regex_replace(text, std::regex("\n \\.\n"), "\n\n");
}

// What one part built into the program must have in the notices.
struct Part {
    std::string name;
    std::vector<std::string> holders;    // "2017 Drew DeVault"
    std::vector<std::string> texts;      // the licence's paragraphs
    std::vector<std::string> licences;   // a copyright file's "License: X"
};

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// The build's commands for the program and its modules.
std::string BuildCommands()
{
    const CommandResult commands = Execute(
        {NINJA, "-C", BUILD_DIR, "-t", "commands", "dominoes", "dominoes_idle", "dominoes_windows"}, {}, 60.0);
    EXPECT_EQ(commands.status, 0) << commands.err;
    return commands.out;
}

// The paragraph of a Debian copyright file whose first line is `first`, up
// to the next empty line.
std::string Paragraph(const std::string& copyright, const std::string& first)
{
    const std::size_t at = copyright.find("\n\n" + first + "\n");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t end = copyright.find("\n\n", at + 2);
    return copyright.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
}

// A static library of the system: the holders and licence of the "Files: *"
// paragraph of its package's copyright file, with that licence's text.
Part StaticLibrary(const std::string& path)
{
    Part part{path, {}, {}, {}};
    const CommandResult owner = Execute({"dpkg-query", "-S", path}, {}, 60.0);
    EXPECT_EQ(owner.status, 0) << "no package installed " << path << ": " << owner.err;
    const std::string package = owner.out.substr(0, owner.out.find_first_of(":,"));
    const std::string copyright = ReadFile("/usr/share/doc/" + package + "/copyright");
    const std::string files = Paragraph(copyright, "Files: *");
    EXPECT_FALSE(files.empty()) << package << "'s copyright file has no 'Files: *' paragraph";
    std::smatch match;
    const std::string holders = std::regex_search(files, match, std::regex("Copyright:((.|\n )*)")) ? match[1].str() : "";
    std::istringstream lines(holders);
    for (std::string line; std::getline(lines, line);) {
        if (!Squeezed(line).empty()) {
            part.holders.push_back(Squeezed(line));
        }
    }
    EXPECT_FALSE(part.holders.empty()) << package << "'s copyright file names no holder: " << files;
    if (std::regex_search(files, match, std::regex("\nLicense: ([^\n]+)"))) {
        const std::string licence = "License: " + match[1].str();
        part.licences.push_back(licence);
        const std::string text = Paragraph(copyright, licence);
        EXPECT_FALSE(text.empty()) << package << "'s copyright file has no text for " << licence;
        part.texts.push_back(Squeezed(PlainCopyright(text)));
    }
    return part;
}

// A protocol definition: the holders and the licence in its <copyright>,
// plain text or SPDX tags.
Part Protocol(const std::string& path)
{
    Part part{path, {}, {}, {}};
    const std::string xml = ReadFile(path);
    const std::size_t start = xml.find("<copyright>");
    const std::size_t end = xml.find("</copyright>");
    EXPECT_NE(start, std::string::npos) << path << " has no <copyright>";
    if (start == std::string::npos || end == std::string::npos) {
        return part;
    }
    std::string block = xml.substr(start + 11, end - start - 11);
    block = std::regex_replace(block, std::regex("<!\\[CDATA\\[|\\]\\]>"), "");
    // Which SPDX licence names stand for which copyright-file paragraph.
    const std::map<std::string, std::string> spdx = {{"LGPL-2.1-or-later", "License: LGPL-2.1+"}};
    std::string paragraph;
    std::istringstream lines(block + "\n\n");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, std::regex("^\\s*(Copyright ©|SPDX-FileCopyrightText:)\\s*(.*)$"))) {
            part.holders.push_back(Squeezed(match[2].str()));
        } else if (std::regex_search(line, match, std::regex("SPDX-License-Identifier:\\s*(\\S+)"))) {
            const auto known = spdx.find(match[1].str());
            EXPECT_NE(known, spdx.end()) << path << ": no copyright-file name for " << match[1].str();
            if (known != spdx.end()) {
                part.licences.push_back(known->second);
            }
        } else if (!Squeezed(line).empty()) {
            paragraph += line + "\n";
        } else if (!paragraph.empty()) {
            part.texts.push_back(Squeezed(paragraph));
            paragraph.clear();
        }
    }
    EXPECT_FALSE(part.holders.empty()) << path << " names no holder";
    EXPECT_FALSE(part.texts.empty() && part.licences.empty()) << path << " names no licence";
    return part;
}

// Every part of others' code that the build puts into the program or its
// modules.
std::vector<Part> BuiltInParts()
{
    const std::string commands = BuildCommands();
    const std::string build = fs::weakly_canonical(BUILD_DIR).string() + "/";
    std::set<std::string> libraries, protocols;
    const std::vector<std::string> words = Words(commands);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() > 2 && word.ends_with(".a") && word.front() == '/' &&
            fs::weakly_canonical(word).string().rfind(build, 0) != 0) {
            libraries.insert(fs::weakly_canonical(word).string());
        }
        if (word.ends_with("wayland-scanner") && i + 2 < words.size() && words[i + 1] == "private-code") {
            protocols.insert(fs::weakly_canonical(words[i + 2]).string());
        }
    }
    std::vector<Part> parts;
    for (const std::string& library : libraries) {
        parts.push_back(StaticLibrary(library));
    }
    for (const std::string& protocol : protocols) {
        parts.push_back(Protocol(protocol));
    }
    return parts;
}

struct Format {
    std::string name;
    std::string package;  // the package file, or the folder holding the one package
    std::string extension;
    std::string noticesDir;  // where the package keeps its notices
};

void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

std::vector<Format> Formats()
{
    std::vector<Format> formats = {{"deb", DOMINOES_DEB, ".deb", "usr/share/doc/dominoes"}};
#ifdef RPM_FOLDER
    formats.push_back({"rpm", RPM_FOLDER, ".rpm", "usr/share/licenses/dominoes"});
#endif
#ifdef ARCH_FOLDER
    formats.push_back({"arch", ARCH_FOLDER, ".pkg.tar.zst", "usr/share/licenses/dominoes"});
#endif
    return formats;
}

std::string PackageFile(const Format& format)
{
    if (!fs::is_directory(format.package)) {
        return fs::exists(format.package) ? format.package : "";
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(format.package)) {
        if (entry.path().string().ends_with(format.extension)) {
            found.push_back(entry.path().string());
        }
    }
    return found.size() == 1 ? found.front() : "";
}

class PackageNotices : public ::testing::TestWithParam<Format> {
protected:
    void TearDown() override
    {
        if (!folder.empty()) {
            RemoveTree(folder);
        }
    }

    // The text of every notice file the package holds.
    std::string Notices()
    {
        const std::string package = PackageFile(GetParam());
        EXPECT_FALSE(package.empty()) << "no single " << GetParam().extension << " package at "
                                      << GetParam().package;
        folder = MakeTempFolder();
        const CommandResult unpack =
            GetParam().name == "deb" ? Execute({"dpkg-deb", "-x", package, folder}, {}, 120.0)
                                     : Execute({"bsdtar", "-xf", package, "-C", folder}, {}, 120.0);
        EXPECT_EQ(unpack.status, 0) << "cannot unpack " << package << ": " << unpack.err;
        std::string text;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(fs::path(folder) / GetParam().noticesDir, error)) {
            if (entry.path().filename() != "changelog.gz") {
                text += ReadFile(entry.path().string()) + "\n";
            }
        }
        return text;
    }

    std::string folder;
};

TEST_P(PackageNotices, CreditEveryPartBuiltIntoTheProgram)
{
    const std::vector<Part> parts = BuiltInParts();
    // libyuv and the protocols at least: a build whose commands show none
    // is not read right.
    ASSERT_GE(parts.size(), 2u) << "the build's commands show no part of others' code";
    const std::string raw = Notices();
    ASSERT_FALSE(raw.empty()) << "the package holds no notices in /" << GetParam().noticesDir;
    const std::string notices = Squeezed(PlainCopyright(raw));
    for (const Part& part : parts) {
        for (const std::string& holder : part.holders) {
            EXPECT_NE(notices.find(holder), std::string::npos) << part.name << ": no notice of " << holder;
        }
        for (const std::string& text : part.texts) {
            EXPECT_NE(notices.find(text), std::string::npos) << part.name << ": its licence's text is missing:\n"
                                                             << text;
        }
        for (const std::string& licence : part.licences) {
            EXPECT_NE(raw.find("\n" + licence + "\n "), std::string::npos)
                << part.name << ": no paragraph '" << licence << "' with its text";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageNotices, ::testing::ValuesIn(Formats()),
                         [](const ::testing::TestParamInfo<Format>& info) { return info.param.name; });

}  // namespace

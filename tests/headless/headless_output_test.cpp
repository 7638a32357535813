// The dominoes program's pictures and video stream without a display: what
// happens to whatever stands at the output path, termination signals during a
// run, and the YUV4MPEG2 stream on standard output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "child_process.h"
#include "rgb_png.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string program = DOMINOES_PROGRAM;

// A PNG file as written to the end: the signature first, the IEND chunk last.
bool CompletePng(const std::string& bytes)
{
    // The length is passed because the text begins with zero bytes, at which a plain C string
    // would end. The 12 bytes are the chunk's length (0), its name and its checksum, 4 each.
    static const std::string end("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // The size is checked first so that the subtraction cannot wrap on a short or empty file. The
    // signature is 8 bytes long, and its letters start at byte 1.
    return bytes.size() > 8 + end.size() && bytes.compare(1, 3, "PNG") == 0 &&
           bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
}

// Sorted, because a directory is listed in no particular order and the tests compare whole lists.
// Hidden names are included, so a temporary file left behind shows up as well.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Single quotes keep the shell from expanding anything in the text. The text must not contain a
// single quote itself, which would end them early.
std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The program run by the shell with a file size limit of a few KiB, and the
// signal that the limit would send ignored: every file write beyond the limit
// then fails with EFBIG, as on a full disk.
ChildProcess SpawnWithSmallFileLimit(const std::string& output)
{
    // An ignored signal stays ignored across exec, so the trap has to come first; without it the
    // limit would kill the program instead of making its write fail. With exec the program takes
    // the shell's process, and the exit status is its own.
    const std::string command = "trap '' XFSZ; ulimit -f 4; exec " + Quoted(program) +
                                " --size 640x400 --output " + Quoted(output);
    return Spawn({"/bin/sh", "-c", command}, {"DISPLAY"});
}

TEST(HeadlessOutput, FailedWritesLeaveWhatStoodAtThePathAndRemoveOnlyTheirNewFile)
{
    const std::string folder = MakeTempFolder();
    const std::string previous = "the previous picture";
    {
        // The unnamed streams close at the end of their statements, so the contents are in the
        // files before the program starts.
        std::ofstream(folder + "/out.png") << previous;
        std::ofstream(folder + "/target.png") << previous;
        // The target is relative to the link's folder, and the check below expects exactly this
        // text back from the link.
        fs::create_symlink("target.png", folder + "/link.png");
    }
    for (const char* name : {"out.png", "link.png"}) {
        ChildProcess child = SpawnWithSmallFileLimit(folder + "/" + name);
        EXPECT_EQ(WaitForExit(child, 60.0), 1) << name << "; it said: " << ReadFile(child.stderrPath);
        const std::string said = ReadFile(child.stderrPath);
        // Just the folder is looked for, so the message for link.png may name either the link or
        // the file it leads to.
        EXPECT_NE(said.find("cannot write " + folder + "/"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        Stop(child);
    }
    EXPECT_EQ(ReadFile(folder + "/out.png"), previous);
    EXPECT_EQ(ReadFile(folder + "/target.png"), previous);
    ASSERT_TRUE(fs::is_symlink(folder + "/link.png"));
    EXPECT_EQ(fs::read_symlink(folder + "/link.png"), "target.png");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"link.png", "out.png", "target.png"}))
        << "a new file was left behind";

    // Written in full, the picture replaces the previous one; through a
    // symlink it replaces the file the link leads to, as before.
    for (const char* name : {"out.png", "link.png"}) {
        // The same picture size as in the failing runs, now without the limit, which shows that
        // the limit was what made those fail.
        ChildProcess child = Spawn({program, "--size", "640x400", "--output", folder + "/" + name}, {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 60.0), 0) << ReadFile(child.stderrPath);
        Stop(child);
    }
    EXPECT_TRUE(CompletePng(ReadFile(folder + "/out.png")));
    EXPECT_TRUE(CompletePng(ReadFile(folder + "/target.png")));
    EXPECT_TRUE(fs::is_symlink(folder + "/link.png"));
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"link.png", "out.png", "target.png"}));
    RemoveTree(folder);
}

// Written off the drawing thread, a failed picture still ends the run at
// that frame: the frames before it whole, none after it, nothing half written.
// Any name the file system takes works, though the hidden new file beside
// it would be longer; a longer one is refused as the file system refuses it.
TEST(HeadlessOutput, FileNamesUpToTheLongestTheFolderTakes)
{
    const std::string folder = MakeTempFolder();
    const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 20);
    // Builds a name of exactly `bytes` bytes: 'a' repeated, then the ending. `bytes` must not be
    // less than the ending's length, or the subtraction wraps; the assertion on `longest` above
    // keeps the shortest name at 8 bytes or more.
    const auto nameOf = [](std::size_t bytes, const std::string& end) { return std::string(bytes - end.size(), 'a') + end; };
    // With a limit of 255 bytes these are 242, 243, 244, 254 and 255: three neighbouring lengths
    // about a dozen below the limit, then the last two that fit.
    for (const long bytes : {longest - 13, longest - 12, longest - 11, longest - 1, longest}) {
        const std::string name = nameOf(static_cast<std::size_t>(bytes), ".png");
        ChildProcess child = Spawn({program, "--size", "160x100", "--output", folder + "/" + name}, {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 60.0), 0) << bytes << " bytes: " << ReadFile(child.stderrPath);
        Stop(child);
        EXPECT_TRUE(CompletePng(ReadFile(folder + "/" + name))) << bytes << " bytes";
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{name}) << bytes << " bytes";
        // Removed so that the next round's listing holds nothing but its own picture.
        fs::remove(folder + "/" + name);
    }
    // Every frame, numbered: "aaa...a0001.png" at the longest.
    const std::string pattern = nameOf(static_cast<std::size_t>(longest), "%04d.png");
    // "%04d.png" and the "0001.png" it turns into are both 8 bytes, so the pattern and the names
    // made from it have the same length, right at the limit.
    ChildProcess every = Spawn({program, "--frames", "3", "--size", "160x100", "--output", folder + "/" + pattern},
                               {"DISPLAY"});
    EXPECT_EQ(WaitForExit(every, 60.0), 0) << ReadFile(every.stderrPath);
    Stop(every);
    const std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2].size(), static_cast<std::size_t>(longest));
    EXPECT_TRUE(CompletePng(ReadFile(folder + "/" + files[2])));
    RemoveTree(folder);

    const std::string tooLong = MakeTempFolder();
    // One byte over the limit, in an empty folder of its own, so that the listing below shows
    // whatever the refused run leaves.
    ChildProcess refused = Spawn(
        {program, "--size", "160x100", "--output", tooLong + "/" + nameOf(static_cast<std::size_t>(longest + 1), ".png")},
        {"DISPLAY"});
    EXPECT_EQ(WaitForExit(refused, 60.0), 1) << ReadFile(refused.stderrPath);
    EXPECT_NE(ReadFile(refused.stderrPath).find("File name too long"), std::string::npos)
        << ReadFile(refused.stderrPath);
    Stop(refused);
    EXPECT_EQ(FilesIn(tooLong), std::vector<std::string>{}) << "a new file was left behind";
    RemoveTree(tooLong);
}

// A POSIX access list as the kernel keeps it: the file's owner rw, user
// `user` rw, the group r, mask rw, others nothing.
std::string AccessListGiving(uid_t user)
{
    std::string list;
    const auto add = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            list.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        }
    };
    add(2, 4);   // version
    for (const auto& [tag, permissions, id] : std::initializer_list<std::tuple<int, int, std::uint32_t>>{
             {0x01, 6, ~0u}, {0x02, 6, user}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 0, ~0u}}) {
        add(static_cast<std::uint32_t>(tag), 2);
        add(static_cast<std::uint32_t>(permissions), 2);
        add(id, 4);
    }
    return list;
}

std::string AccessListOf(const std::string& path)
{
    char list[256];
    const ssize_t bytes = getxattr(path.c_str(), "system.posix_acl_access", list, sizeof list);
    return bytes > 0 ? std::string(list, static_cast<std::size_t>(bytes)) : std::string();
}

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// The program run as the unprivileged user, with no other groups.
std::vector<std::string> AsNobody(std::vector<std::string> args)
{
    args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return args;
}

// A picture over an existing file: its owner, group, mode and access list
// stay as they were (they used to be those of a new file of the process).
TEST(HeadlessOutput, AReplacedFileKeepsItsOwnerGroupModeAndAccessList)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the files another owner";
    }
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        gid_t group;
        bool accessList;
    };
    const std::string folder = MakeTempFolder();
    const Case cases[] = {{"private.png", 0600, 0, 0, false},
                          {"nobodys.png", 0640, Nobody, NoGroup, false},
                          {"shared.png", 0664, 0, NoGroup, false},
                          {"listed.png", 0660, Nobody, 0, true},
                          {"0002.png", 0600, Nobody, NoGroup, false}};   // a frame of the numbered run
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        std::ofstream(path) << "the previous picture";
        ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.accessList) {
            const std::string list = AccessListGiving(Nobody);
            if (setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) != 0) {
                std::printf("note: no access lists on this file system (%s)\n", std::strerror(errno));
            }
        }
    }
    const std::string listed = AccessListOf(folder + "/listed.png");
    for (const Case& c : cases) {
        const bool numbered = std::string(c.name) == "0002.png";
        ChildProcess child = Spawn({program, "--frames", numbered ? "3" : "1", "--size", "160x100", "--output",
                                    folder + "/" + (numbered ? "%04d.png" : c.name)},
                                   {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 60.0), 0) << c.name << ": " << ReadFile(child.stderrPath);
        Stop(child);
        const std::string path = folder + "/" + c.name;
        struct stat after{};
        ASSERT_EQ(stat(path.c_str(), &after), 0) << c.name;
        EXPECT_TRUE(CompletePng(ReadFile(path))) << c.name;
        EXPECT_EQ(after.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(after.st_uid, c.owner) << c.name;
        EXPECT_EQ(after.st_gid, c.group) << c.name;
        if (c.accessList) {
            EXPECT_EQ(AccessListOf(path), listed) << c.name;
        }
    }
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"0001.png", "0002.png", "0003.png", "listed.png",
                                                         "nobodys.png", "private.png", "shared.png"}));
    RemoveTree(folder);
}

// Another user's file that this one may write, where no file can be made
// (a read-only folder) or none renamed over it (a sticky one): written in
// place, as a shell's `>` writes it; it used to be refused.
TEST(HeadlessOutput, AWritableFileWhereNoneCanBeReplacedIsWrittenInPlace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the program as another user";
    }
    const std::string top = MakeTempFolder();
    ASSERT_EQ(chmod(top.c_str(), 0755), 0);
    for (const mode_t folderMode : {mode_t{01777}, mode_t{0555}}) {
        const std::string folder = top + (folderMode == 01777 ? "/sticky" : "/read-only");
        fs::create_directory(folder);
        const std::string path = folder + "/still.png";
        std::ofstream(path) << "the previous picture";
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chmod(folder.c_str(), folderMode), 0);
        struct stat before{};
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        ChildProcess child = Spawn(AsNobody({program, "--size", "160x100", "--output", path}), {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 60.0), 0) << folder << ": " << ReadFile(child.stderrPath);
        Stop(child);
        struct stat after{};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_TRUE(CompletePng(ReadFile(path))) << folder;
        EXPECT_EQ(after.st_ino, before.st_ino) << folder << ": not written in place";
        EXPECT_EQ(after.st_uid, 0u) << folder;
        EXPECT_EQ(after.st_mode & 07777, 0666u) << folder;
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"still.png"}) << folder;
    }
    RemoveTree(top);
}

// A folder the user cannot write to is refused before anything is drawn,
// as a missing one is; it used to be found only once every frame was drawn.
TEST(HeadlessOutput, AnUnwritableFolderIsRefusedBeforeTheFirstFrame)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the program as another user";
    }
    const std::string folder = MakeTempFolder();
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    for (const char* output : {"%05d.png", "still.png"}) {
        ChildProcess child = Spawn(
            AsNobody({program, "--frames", "20000", "--size", "320x200", "--output", folder + "/" + output}),
            {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, StuckSeconds), 2) << output << ": " << ReadFile(child.stderrPath);
        const std::string said = ReadFile(child.stderrPath);
        Stop(child);
        EXPECT_NE(said.find("cannot write in the folder '" + folder + "': Permission denied"), std::string::npos)
            << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{});
    RemoveTree(folder);
}

// The largest size under an address space limit (ulimit -v, in KiB): one
// line and a status, never an abort or a core. A still of 16384x16384 needs
// 3 GiB for its buffers and picture: below that it is refused before
// anything is drawn (status 2); a little above, the check passes but the
// graphics driver's own memory does not fit, and an allocation fails later
// (status 1). Both used to end in an uncaught std::bad_alloc (status 134).
TEST(HeadlessOutput, SizesTheMemoryCannotHoldEndWithOneLine)
{
#ifdef DOMINOES_SANITIZED
    GTEST_SKIP() << "the address sanitizer's shadow memory takes no address space limit";
#endif
    struct Case {
        const char* limitKiB;
        const char* frames;
        const char* output;
        int status;
        const char* says;
    };
    const std::string folder = MakeTempFolder();
    for (const Case& c : {Case{"3000000", "1", "still.png", 2, "cannot be held: they need 3.0 GiB"},
                          Case{"3000000", "3", "%d.png", 2, "cannot be held"},
                          Case{"4200000", "1", "still.png", 1, "out of memory"}}) {
        const std::string command = std::string("ulimit -c 0; ulimit -v ") + c.limitKiB + "; exec " +
                                    Quoted(program) + " --frames " + c.frames + " --size 16384x16384 --output " +
                                    Quoted(folder + "/" + c.output);
        ChildProcess child = Spawn({"/bin/sh", "-c", command}, {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 120.0), c.status) << c.limitKiB << " KiB: " << ReadFile(child.stderrPath);
        const std::string said = ReadFile(child.stderrPath);
        Stop(child);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{}) << c.limitKiB << " KiB";
    }
    RemoveTree(folder);
}

TEST(HeadlessOutput, AFailedPictureEndsAnEveryFrameRunAtItsFrame)
{
    const std::string folder = MakeTempFolder();
    fs::create_directory(folder + "/0003.png");   // no picture can replace a folder
    ChildProcess child =
        Spawn({program, "--frames", "50", "--size", "320x200", "--output", folder + "/%04d.png"}, {"DISPLAY"});
    EXPECT_EQ(WaitForExit(child, 60.0), 1) << ReadFile(child.stderrPath);
    const std::string said = ReadFile(child.stderrPath);
    Stop(child);
    // Comparing the whole text also shows that nothing was reported for a later frame.
    EXPECT_EQ(said, "dominoes: cannot write " + folder + "/0003.png: it is a folder\n");
    // The 0003.png in this list is the folder made above. No 0004.png stands beside it, although
    // the run was asked for 50 frames.
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));
    EXPECT_TRUE(CompletePng(ReadFile(folder + "/0001.png")));
    EXPECT_TRUE(CompletePng(ReadFile(folder + "/0002.png")));
    RemoveTree(folder);
}

TEST(HeadlessOutput, DevicesAndPipesAreWrittenStraightIntoAndNeverRemoved)
{
    const std::string folder = MakeTempFolder();

    // A pipe: the reader gets the whole picture.
    const std::string pipe = folder + "/pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // The program is started before the pipe has a reader, because opening the reading end below
    // blocks until a writer has opened the other one.
    ChildProcess writer = Spawn({program, "--size", "160x100", "--output", pipe}, {"DISPLAY"});
    std::string received;
    {
        std::ifstream reader(pipe, std::ios::binary);   // opens once the writer does
        std::stringstream bytes;
        // Reads until the writer closes its end. This has to come before the wait for its exit: a
        // picture larger than the pipe's capacity would leave the program waiting for a reader
        // while the test waits for the program.
        bytes << reader.rdbuf();
        received = bytes.str();
    }
    EXPECT_EQ(WaitForExit(writer, 60.0), 0) << ReadFile(writer.stderrPath);
    Stop(writer);
    EXPECT_TRUE(CompletePng(received));
    EXPECT_TRUE(fs::is_fifo(pipe));

    // A device that is always full (the one /dev/full is); making one needs
    // root, as removing /dev/full did.
    const std::string full = folder + "/full";
    // The node is the test's own, so a program that wrongly removed its output would not take the
    // system's /dev/full with it. Where the node cannot be made, the case is left out with a note
    // and the test does not fail.
    if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
        std::printf("note: the device case is left out: cannot make a device node here (%s)\n",
                    std::strerror(errno));
    } else {
        ChildProcess child = Spawn({program, "--size", "160x100", "--output", full}, {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 60.0), 1) << ReadFile(child.stderrPath);
        EXPECT_NE(ReadFile(child.stderrPath).find("No space left"), std::string::npos)
            << ReadFile(child.stderrPath);
        Stop(child);
        EXPECT_TRUE(fs::is_character_file(full)) << "the device was removed";
    }
    // The pipe is there in either case, and the device where it could be made.
    EXPECT_EQ(FilesIn(folder).size(), fs::exists(full) ? 2u : 1u) << "a new file was left behind";
    RemoveTree(folder);
}

TEST(HeadlessOutput, TerminationSignalsEndTheRunWithOnlyCompletePictures)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string folder = MakeTempFolder();
        ChildProcess child = Spawn(
            {program, "--frames", "1000000", "--size", "640x400", "--output", folder + "/%06d.png"}, {"DISPLAY"});
        const double start = NowSeconds();
        while (FilesIn(folder).size() < 4 && SecondsSince(start) < 60.0) {
            Pause(5ms);
        }
        Signal(child, signal);
        EXPECT_EQ(WaitForExit(child, StuckSeconds), 128 + signal) << strsignal(signal) << "; it said: "
                                                                  << ReadFile(child.stderrPath);
        EXPECT_EQ(ReadFile(child.stderrPath), "") << strsignal(signal);
        Stop(child);

        const std::vector<std::string> files = FilesIn(folder);
        ASSERT_GE(files.size(), 3u) << strsignal(signal);
        for (std::size_t i = 0; i < files.size(); ++i) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%06zu.png", i + 1);
            EXPECT_EQ(files[i], expected) << strsignal(signal) << ": the pictures are not frames 1 to N";
            EXPECT_TRUE(CompletePng(ReadFile(folder + "/" + files[i])))
                << strsignal(signal) << ": " << files[i] << " is cut short";
        }
        RemoveTree(folder);
    }

    // The stream, its frames read on another thread while the next are
    // drawn: a signal mid-run ends it the same way, whatever was in reading.
    for (const int delayMs : {300, 500, 700}) {
        ChildProcess child =
            Spawn({program, "--frames", "1000000", "--size", "1280x800", "--output", "-"}, {"DISPLAY"}, "/dev/null");
        Pause(std::chrono::milliseconds(delayMs));
        Signal(child, SIGTERM);
        EXPECT_EQ(WaitForExit(child, StuckSeconds), 128 + SIGTERM) << "after " << delayMs << " ms; it said: "
                                                                   << ReadFile(child.stderrPath);
        Stop(child);
    }

    // One still over a previous one, the signal landing at different moments
    // of the run: the path holds the previous picture or the new one, whole.
    const std::string folder = MakeTempFolder();
    const std::string still = folder + "/still.png";
    std::ofstream(still) << "the previous picture";
    for (const int delayMs : {0, 40, 80, 120, 160, 200, 240}) {
        ChildProcess child = Spawn({program, "--size", "1280x800", "--output", still}, {"DISPLAY"});
        Pause(std::chrono::milliseconds(delayMs));
        Signal(child, SIGTERM);
        const std::optional<int> status = WaitForExit(child, StuckSeconds);
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << "after " << delayMs << " ms; it said: "
                                                            << ReadFile(child.stderrPath);
        Stop(child);
        const std::string bytes = ReadFile(still);
        EXPECT_TRUE(bytes == "the previous picture" || CompletePng(bytes)) << "after " << delayMs << " ms";
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"still.png"}) << "after " << delayMs << " ms";
    }
    RemoveTree(folder);
}

// Whether a thread of the process is in a system call that waits on a FIFO's
// reader: the open itself, or the poll between tries.
bool WaitsInOpenOrPoll(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // With an error code passed, a process that has already gone gives an empty listing and not an
    // exception, and the answer is then false.
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        long number = -1;
        // The first field is the number of the system call that the thread is blocked in. A
        // running thread has a word there instead, which cannot be read as a number and so matches
        // none of the calls below.
        std::ifstream(task.path() / "syscall") >> number;
        // Some architectures have no poll call of their own but just ppoll, hence the condition
        // around the third comparison.
        if (number == SYS_openat || number == SYS_ppoll
#ifdef SYS_poll
            || number == SYS_poll
#endif
        ) {
            return true;
        }
    }
    return false;
}

// Until the process has waited a while in such a call (seen three times in a
// row, so that a passing open of a library does not count).
void WaitUntilItWaitsForAReader(const ChildProcess& child)
{
    const double start = NowSeconds();
    // A look that finds no waiting thread sets the count back to 0, so yes, no, yes counts as 1
    // and not as 2. After 60 seconds the loop gives up without a failure and leaves the verdict to
    // the caller's checks.
    for (int seen = 0; seen < 3 && SecondsSince(start) < 60.0; Pause(20ms)) {
        seen = WaitsInOpenOrPoll(child.pid) ? seen + 1 : 0;
    }
}

// A FIFO at the path with nobody reading it: the run waits for a reader, and
// every termination signal ends that wait.
TEST(HeadlessOutput, SignalsEndAWaitForAPipesReader)
{
    struct Case {
        const char* output;
        const char* fifo;
        const char* frames;
    };
    // In the first case the run waits at its only frame. In the second, frame 1 goes to an
    // ordinary file and the run comes to wait at frame 2, in the middle of its five.
    for (const Case& c : {Case{"still.png", "still.png", "1"}, Case{"%d.png", "2.png", "5"}}) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const std::string folder = MakeTempFolder();
            ASSERT_EQ(mkfifo((folder + "/" + c.fifo).c_str(), 0600), 0);
            ChildProcess child = Spawn(
                {program, "--frames", c.frames, "--size", "160x100", "--output", folder + "/" + c.output},
                {"DISPLAY"});
            WaitUntilItWaitsForAReader(child);
            Signal(child, signal);
            const double start = NowSeconds();
            EXPECT_EQ(WaitForExit(child, StuckSeconds), 128 + signal)
                << c.output << ", " << strsignal(signal) << "; it said: " << ReadFile(child.stderrPath);
            // The time is printed for information; the check is that the program ends within
            // StuckSeconds.
            PrintSeconds(std::string("ended by ") + strsignal(signal), SecondsSince(start));
            EXPECT_EQ(ReadFile(child.stderrPath), "") << c.output << ", " << strsignal(signal);
            Stop(child);
            EXPECT_TRUE(fs::is_fifo(folder + "/" + c.fifo));
            // 1.png is the frame finished before the wait in the second case. Another name would
            // be a file that the ended run should have removed.
            for (const std::string& file : FilesIn(folder)) {
                EXPECT_TRUE(file == c.fifo || file == "1.png") << file << " was left behind";
            }
            RemoveTree(folder);
        }
    }
}

// A path naming one of the program's own descriptors is written through it,
// as the shell set it up: `>> log` appends, and the file stays the same one.
TEST(HeadlessOutput, OwnDescriptorsAreWrittenThroughAsTheShellOpenedThem)
{
    struct Case {
        const char* output;
        const char* redirect;
    };
    // Descriptors 5 and 7 exist just because the shell opens them for the run, so the program has
    // to write to ones it did not open itself. The /dev/fd and /proc/self/fd paths are two ways to
    // name the same thing.
    for (const Case& c : {Case{"/dev/stdout", ">>"}, Case{"/dev/stderr", "2>>"}, Case{"/dev/fd/1", ">>"},
                          Case{"/proc/self/fd/1", ">>"}, Case{"/dev/fd/5", "5>>"}, Case{"/proc/self/fd/7", "7>>"}}) {
        const std::string folder = MakeTempFolder();
        const std::string log = folder + "/log.txt";
        const std::string before = "what the log held\n";
        std::ofstream(log) << before;
        struct stat original{};
        ASSERT_EQ(stat(log.c_str(), &original), 0);
        // For descriptor 5 the command ends in "--output /dev/fd/5 5>> '<folder>/log.txt'". The
        // shell opens the log for appending before the program takes its place.
        const std::string command = "exec " + Quoted(program) + " --size 160x100 --output " + c.output + " " +
                                    c.redirect + " " + Quoted(log);
        ChildProcess child = Spawn({"/bin/sh", "-c", command}, {"DISPLAY"});
        EXPECT_EQ(WaitForExit(child, 60.0), 0) << c.output << ": " << ReadFile(child.stderrPath);
        Stop(child);
        const std::string bytes = ReadFile(log);
        EXPECT_EQ(bytes.substr(0, before.size()), before) << c.output << ": the log was replaced";
        // The signature has to follow the old text directly and the last chunk has to end the
        // file. In the standard error case this also catches a message before or after the
        // picture, since it would land in the same log.
        EXPECT_TRUE(bytes.size() > before.size() && CompletePng(bytes.substr(before.size())))
            << c.output << ": the picture was not appended";
        struct stat after{};
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        // A file renamed over the log could hold the same bytes, but it would have another inode
        // number.
        EXPECT_EQ(after.st_ino, original.st_ino) << c.output << ": another file took the log's place";
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"log.txt"}) << c.output;
        RemoveTree(folder);
    }
}

// --- The video stream.

// BT.601, limited range, computed in full precision.
double Luma(double r, double g, double b) { return 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255; }
// The three factors add up to 0, so a grey pixel gives exactly 128. Full blue gives 128 + 112 =
// 240, the top of the range.
double Cb(double r, double g, double b) { return 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255; }
// Again the factors add up to 0. Full red gives 240, and full green with full blue gives 128 - 112
// = 16, the bottom of the range.
double Cr(double r, double g, double b) { return 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255; }

TEST(HeadlessStream, HeaderAndPlanesMatchThePngOfTheSameFrame)
{
    // Odd sides: the last chroma column and row cover one pixel's width.
    const int width = 161;
    const int height = 101;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string folder = MakeTempFolder();
    // The third argument is the file that receives standard output, where "-" sends the stream.
    ChildProcess stream = Spawn({program, "--frames", "3", "--size", size, "--output", "-"}, {"DISPLAY"},
                                folder + "/stream.y4m");
    ASSERT_EQ(WaitForExit(stream, 60.0), 0) << ReadFile(stream.stderrPath);
    EXPECT_EQ(ReadFile(stream.stderrPath), "");
    Stop(stream);
    // The output name has no number pattern, so this run writes one picture, that of its last
    // frame. It is compared with the third frame of the stream.
    ChildProcess png = Spawn({program, "--frames", "3", "--size", size, "--output", folder + "/3.png"}, {"DISPLAY"});
    ASSERT_EQ(WaitForExit(png, 60.0), 0) << ReadFile(png.stderrPath);
    Stop(png);

    const std::string bytes = ReadFile(folder + "/stream.y4m");
    const std::string header = "YUV4MPEG2 W161 H101 F100:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
    ASSERT_EQ(bytes.substr(0, header.size()), header);
    // Rounded up, so that an odd last column or row gets a chroma sample too: 161 by 101 pixels
    // give 81 by 51 samples.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    // 161 * 101 = 16261 bytes of luma and 2 * 81 * 51 = 8262 of chroma make 24523 a frame. With
    // the 6 bytes of "FRAME\n" before it, a frame takes 24529.
    const std::size_t planes = std::size_t{width} * height + 2 * std::size_t{chromaWidth} * chromaHeight;
    ASSERT_EQ(bytes.size(), header.size() + 3 * (6 + planes)) << "three frames and nothing else";
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(bytes.substr(header.size() + frame * (6 + planes), 6), "FRAME\n") << "frame " << frame + 1;
    }

    const RgbPicture picture = ReadRgbPng(folder + "/3.png");
    ASSERT_EQ(picture.width, width);
    // Skips the header, two whole frames and the third frame's marker: 2 * 24529 + 6 = 49064 bytes
    // after the header. The Cb and Cr planes follow the luma without padding.
    const auto* y = reinterpret_cast<const std::uint8_t*>(bytes.data()) + header.size() + 2 * (6 + planes) + 6;
    const std::uint8_t* cb = y + std::size_t{width} * height;
    const std::uint8_t* cr = cb + std::size_t{chromaWidth} * chromaHeight;
    auto rgb = [&](int px, int py, int channel) { return picture.rgb[(static_cast<std::size_t>(py) * width + px) * 3 + channel]; };
    double worstLuma = 0;
    double worstChroma = 0;
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            const double expected = Luma(rgb(px, py, 0), rgb(px, py, 1), rgb(px, py, 2));
            worstLuma = std::max(worstLuma, std::abs(y[py * width + px] - expected));
        }
    }
    for (int cy = 0; cy < chromaHeight; ++cy) {
        for (int cx = 0; cx < chromaWidth; ++cx) {
            double sum[3] = {};
            int n = 0;
            // The 2x2 block is cut off at the picture's edge. In the last column (cx = 80) px
            // takes just the value 160, so n is 2, and in the bottom right corner it is 1.
            // Dividing by a fixed 4 would darken those edges.
            for (int py = 2 * cy; py < std::min(2 * cy + 2, height); ++py) {
                for (int px = 2 * cx; px < std::min(2 * cx + 2, width); ++px, ++n) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += rgb(px, py, c);
                    }
                }
            }
            // The conversion is linear apart from its rounding, so averaging the colours first
            // gives the same chroma as averaging the chroma of the single pixels.
            const double r = sum[0] / n, g = sum[1] / n, b = sum[2] / n;
            const std::size_t at = static_cast<std::size_t>(cy) * chromaWidth + cx;
            worstChroma = std::max({worstChroma, std::abs(cb[at] - Cb(r, g, b)), std::abs(cr[at] - Cr(r, g, b))});
        }
    }
    // Rounding: one step of 8-bit integer arithmetic; for chroma also the
    // 8-bit coefficients and the block average taken a pair at a time,
    // rounded each time (the stream's stated bound: within 2).
    EXPECT_LE(worstLuma, 1.0);
    EXPECT_LE(worstChroma, 2.0);
    RemoveTree(folder);
}

TEST(HeadlessStream, AClosedPipeEndsTheRunWithStatus1AndOneMessage)
{
    const std::string folder = MakeTempFolder();
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Opened before the program starts: with O_NONBLOCK this succeeds without a writer, and the
    // writer's open then finds a reader. O_CLOEXEC keeps the program from inheriting the reading
    // end; with a copy of its own, the pipe would still have a reader after the close below and
    // would not break.
    const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ChildProcess child =
        Spawn({program, "--frames", "1000000", "--size", "160x100", "--output", "-"}, {"DISPLAY"}, pipe);
    std::string received;
    char buffer[4096];
    const double start = NowSeconds();
    // A frame of 160x100 takes 24006 bytes with its marker, so 64 KiB are reached within the third
    // frame and the pipe closes in the middle of the stream.
    while (received.size() < 64 * 1024 && SecondsSince(start) < 60.0) {
        // 0 means that no writer has the pipe open yet, and -1 that it is empty for now. Both lead
        // to another try until the time is up.
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, static_cast<std::size_t>(got));
        } else {
            Pause(1ms);
        }
    }
    close(reader);
    EXPECT_EQ(received.rfind("YUV4MPEG2 W160 H100 ", 0), 0u);
    EXPECT_EQ(WaitForExit(child, 30.0), 1) << "not ended by the closed pipe, or killed by SIGPIPE; it said: "
                                           << ReadFile(child.stderrPath);
    const std::string said = ReadFile(child.stderrPath);
    Stop(child);
    EXPECT_NE(said.find("cannot write to standard output"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    RemoveTree(folder);
}

// A reader that takes nothing: the stream fills the pipe and waits, and a
// termination signal still ends the run at once, with no message.
TEST(HeadlessStream, SignalsEndAWaitForAReaderThatDoesNotRead)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string folder = MakeTempFolder();
        const std::string pipe = folder + "/pipe";
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // The capacity is asked for because it can differ between systems. With the usual 64 KiB
        // the loop below waits for 65536 - 4096 = 61440 bytes.
        const int capacity = fcntl(reader, F_GETPIPE_SZ);
        ChildProcess child =
            Spawn({program, "--frames", "1000000", "--size", "160x100", "--output", "-"}, {"DISPLAY"}, pipe);
        int waiting = 0;
        const double start = NowSeconds();
        // Full, but for the part of a page that a short write left.
        const int full = capacity - 4096;
        // FIONREAD tells how many bytes are waiting without taking them out, so the pipe stays
        // full and the writer stays stuck.
        while ((ioctl(reader, FIONREAD, &waiting) != 0 || waiting < full) && SecondsSince(start) < 60.0) {
            Pause(2ms);
        }
        EXPECT_GE(waiting, full) << "the pipe never filled";
        // Gives the program time to reach the write that has to wait, so that the signal arrives
        // during that wait.
        Pause(100ms);
        Signal(child, signal);
        EXPECT_EQ(WaitForExit(child, StuckSeconds), 128 + signal) << strsignal(signal) << "; it said: "
                                                                  << ReadFile(child.stderrPath);
        EXPECT_EQ(ReadFile(child.stderrPath), "") << strsignal(signal);
        Stop(child);
        // The reading end stays open until the program has ended. Closed earlier, it would end the
        // run as a broken pipe, with status 1 and a message, and not through the signal.
        close(reader);
        RemoveTree(folder);
    }
}

TEST(HeadlessStream, ATerminalIsRefusedBeforeDrawing)
{
    int terminal = -1;
    int side = -1;
    ASSERT_EQ(openpty(&terminal, &side, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    // Standard output is the terminal side of the pair, opened by its name; what the program
    // writes there can be read from `terminal`.
    ChildProcess child = Spawn({program, "--frames", "1000000", "--size", "160x100", "--output", "-"}, {"DISPLAY"},
                               ttyname(side));
    close(side);
    // Status 2 sets a refused output apart from a write that failed, which gives 1. With a million
    // frames asked for, a program that began to draw would not end in time.
    EXPECT_EQ(WaitForExit(child, StuckSeconds), 2) << ReadFile(child.stderrPath);
    const std::string said = ReadFile(child.stderrPath);
    Stop(child);
    EXPECT_NE(said.find("standard output is a terminal"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // Nothing should be waiting there, and a blocking read could then hang the test. Without
    // blocking, read returns -1 or 0 when no output arrived.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    char shown[64];
    EXPECT_LE(read(terminal, shown, sizeof shown), 0) << "something reached the terminal";
    close(terminal);
}

TEST(HeadlessStream, FfmpegTakesTheStreamWithNoOptions)
{
    // Both tools are needed, and a machine without them skips the test instead of failing it.
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/install-deps.sh installs it)";
    }
    const std::string folder = MakeTempFolder();
    const std::string video = folder + "/dominoes.mp4";
    // No format, size or rate is given for the input, so ffmpeg has to take them from the stream's
    // header. The shell reports the status of the last command, ffmpeg's; a program that stopped
    // early would show in the frame count below.
    const std::string command = Quoted(program) + " --frames 20 --size 160x100 --output - | timeout 60 ffmpeg " +
                                "-nostdin -loglevel error -i - " + Quoted(video);
    ChildProcess child = Spawn({"/bin/sh", "-c", command}, {"DISPLAY"});
    ASSERT_EQ(WaitForExit(child, 90.0), 0) << ReadFile(child.stderrPath);
    Stop(child);
    const std::string probe = folder + "/probe";
    // With -count_frames the video is decoded and its frames are counted, so the number does not
    // rest on what the file says about itself.
    ChildProcess ffprobe = Spawn({"timeout", "30", "ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                  "v:0", "-show_entries", "stream=width,height,nb_read_frames,r_frame_rate", "-of",
                                  "csv=p=0", video},
                                 {}, probe);
    ASSERT_EQ(WaitForExit(ffprobe, 40.0), 0) << ReadFile(ffprobe.stderrPath);
    Stop(ffprobe);
    // ffprobe prints the fields in an order of its own, not as they were asked for: width, height,
    // rate, frames. 100/1 is the F100:1 of the stream's header, and 20 the frames asked for.
    EXPECT_EQ(ReadFile(probe), "160,100,100/1,20\n");
    RemoveTree(folder);
}

}  // namespace

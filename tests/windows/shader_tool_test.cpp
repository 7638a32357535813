// The build's shader tool under Wine: a damaged container stops the build
// with one line.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "wine_process.h"

namespace {

TEST(ShaderTool, ADamagedContainerFailsWithOneLine)
{
    const std::string folder = MakeTempFolder();
    const std::string damaged = folder + "/domino.ps";
    {
        std::ifstream in(std::string(WINDOWS_TREE) + "/shaders/dxbc/domino.ps", std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty());
        // Flips one bit of the middle byte: the length stays the same, so only the checksum over
        // the contents can tell.
        bytes[bytes.size() / 2] ^= 0x10;
        // The unnamed stream closes at the end of this statement, so the whole file is on disk
        // before the tool opens it.
        std::ofstream(damaged, std::ios::binary) << bytes;
    }
    const std::string tool = WindowsProgram("platform/windows/compile_shader.exe");
    // The undamaged file must pass first, or the failure below would not show that the flipped bit
    // caused it.
    const CommandResult good = Execute(
        WineCommand(":0", tool, {"--check", "Z:" + std::string(WINDOWS_TREE) + "/shaders/dxbc/domino.ps"}));
    EXPECT_EQ(good.status, 0) << good.err;
    const CommandResult bad = Execute(WineCommand(":0", tool, {"--check", "Z:" + damaged}));
    RemoveTree(folder);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(SaverLines(bad.err), "compile_shader: Z:" + damaged +
                                       ": not a sound shader container: the checksum does not match its contents\n");
}

}  // namespace

// The shader containers the Windows build compiled, and the check that
// guards them: each sound one passes (the checksum computed here is the
// compiler's), each kind of damage is found.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/windows/shader_tool/dxbc_container.h"
#include "wine_process.h"

namespace {

// A file that cannot be opened gives an empty vector instead of an error, so the callers check
// what they got.
std::vector<std::uint8_t> ReadShader(const char* name)
{
    std::ifstream in(std::string(WINDOWS_TREE) + "/shaders/dxbc/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    // Lowest byte first: 0x40000000 is stored as 00 00 00 40. The caller makes sure that four
    // bytes exist from `at` on.
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t GetWord(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Copying avoids a misaligned read. The bytes are taken in the machine's own order, which
    // matches PutWord on a little-endian machine.
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

TEST(DxbcContainer, TheBuildsShadersAreSound)
{
    for (const char* name : {"domino.vs", "domino.ps"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> container = ReadShader(name);
        // Stops at a missing or cut-off file before its contents are judged.
        ASSERT_GT(container.size(), 100u);
        EXPECT_EQ(CheckDxbcContainer(container), "");
        std::printf("%s: %zu bytes\n", name, container.size());
    }
}

TEST(DxbcContainer, FindsEveryKindOfDamage)
{
    const std::vector<std::uint8_t> sound = ReadShader("domino.ps");
    // The undamaged file has to pass first, or a problem found below might be its own and not the
    // damage's.
    ASSERT_EQ(CheckDxbcContainer(sound), "");
    // Byte 32 holds the offset of chunk 0, right after the chunk count at byte 28.
    const std::uint32_t firstChunk = GetWord(sound, 32);
    // The lambdas capture nothing and so convert to plain function pointers, which is why the
    // first chunk's offset is handed in as a parameter. Of the two bad offsets, the container's
    // size is the first one past the end, and 8 falls inside the header.
    const struct {
        const char* what;
        void (*damage)(std::vector<std::uint8_t>&, std::uint32_t firstChunk);
        bool resign;   // the checksum made right again, so only the damage is there
        const char* found;
    } cases[] = {
        {"a flipped bit", [](auto& c, auto) { c[c.size() / 2] ^= 0x10; }, false,
         "the checksum does not match its contents"},
        {"a flipped bit in the checksum", [](auto& c, auto) { c[7] ^= 0x01; }, false,
         "the checksum does not match its contents"},
        {"a byte cut off", [](auto& c, auto) { c.pop_back(); }, false, "its size field says"},
        {"the magic", [](auto& c, auto) { c[0] = 'X'; }, false, "no DXBC magic"},
        {"too short", [](auto& c, auto) { c.resize(16); }, false, "too short for a container (16 bytes)"},
        {"a chunk offset past the end", [](auto& c, auto) { PutWord(c, 32, static_cast<std::uint32_t>(c.size())); },
         true, "chunk 0 starts outside it"},
        {"a chunk offset in the header", [](auto& c, auto) { PutWord(c, 32, 8); }, true, "chunk 0 starts outside it"},
        {"a chunk size past the end",
         [](auto& c, std::uint32_t first) { PutWord(c, first + 4, static_cast<std::uint32_t>(c.size())); }, true,
         "runs past its end"},
        {"a chunk count too large", [](auto& c, auto) { PutWord(c, 28, 0x40000000); }, true, "its chunk count"},
        {"no STAT chunk",
         [](auto& c, auto) {
             // Looks at each byte position, aligned or not. Adding 4 to `at`, not taking it from
             // the size, keeps the unsigned comparison from wrapping.
             for (std::size_t at = 0; at + 4 <= c.size(); ++at) {
                 if (std::memcmp(&c[at], "STAT", 4) == 0) {
                     std::memcpy(&c[at], "XXXX", 4);
                 }
             }
         },
         true, "no STAT chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so damage does not add up.
        std::vector<std::uint8_t> damaged = sound;
        c.damage(damaged, firstChunk);
        if (c.resign) {
            ASSERT_TRUE(ResignDxbcContainer(damaged));
        }
        const std::string problem = CheckDxbcContainer(damaged);
        // `found` is only a part of the message, which leaves room for details such as sizes; an
        // empty result fails here too.
        EXPECT_NE(problem.find(c.found), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

}  // namespace

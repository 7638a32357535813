/*
 * Scans GLSL source as plain text, line by line, to tell its flavour, list its vertex inputs and
 * adapt its depth range; there is no preprocessing or full parse. Declarations are therefore
 * recognised only when each stands on a line of its own. For the depth change the source is not
 * edited but described as four pieces to be joined in order. Two of those pieces point into the
 * caller's text, which must outlive their use.
 */
#include "platform/gfx/shader_source.h"

#include <charconv>

namespace gfx {

namespace {

// Finds the first line with "#version" in its first column; empty if there is none. The result is
// a view into `source`, which WrapForClipDepth relies on to work out an offset.
std::string_view VersionLine(std::string_view source)
{
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) {
            end = source.size();
        }
        std::string_view line = source.substr(start, end - start);
        if (line.starts_with("#version")) {
            return source.substr(start, end - start);
        }
        // For a last line without a newline this steps to one past the size, which ends the loop.
        start = end + 1;
    }
    return {};
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // The carriage return is cut too, so lines ending in CR LF still end with ";" for ParseInput.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::uint32_t ComponentsOf(std::string_view type)
{
    if (type == "float") {
        return 1;
    }
    if (type == "vec2") {
        return 2;
    }
    if (type == "vec3") {
        return 3;
    }
    if (type == "vec4") {
        return 4;
    }
    // Any other type, such as mat4 or ivec4, gives 0, which ParseInput marks as not valid.
    return 0;
}

// Parses one declaration "[layout(location = N)] in TYPE NAME;"; false if the
// line is not an input declaration.
bool ParseInput(std::string_view line, VertexInput* input, bool* valid)
{
    line = Trim(line);
    bool hasLocation = false;
    std::uint32_t location = 0;
    if (line.starts_with("layout(")) {
        const std::size_t close = line.find(')');
        if (close == std::string_view::npos) {
            return false;
        }
        // 7 is the length of "layout(": in "layout(location = 2)" the bracket closes at 19,
        // leaving the 12 characters "location = 2".
        const std::string_view qualifier = line.substr(7, close - 7);
        const std::size_t equals = qualifier.find('=');
        if (qualifier.find("location") != std::string_view::npos && equals != std::string_view::npos) {
            // Trimmed because from_chars does not skip leading spaces.
            const std::string_view number = Trim(qualifier.substr(equals + 1));
            const auto result = std::from_chars(number.data(), number.data() + number.size(), location);
            hasLocation = result.ec == std::errc{};
        }
        line = Trim(line.substr(close + 1));
    }
    if (!line.starts_with("in ") || !line.ends_with(";")) {
        return false;
    }
    // Drops "in " and the semicolon: "in vec3 pos;" has 12 characters, of which the 8 of "vec3
    // pos" remain.
    line = Trim(line.substr(3, line.size() - 4));
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    input->name = Trim(line.substr(space + 1));
    input->location = location;
    input->components = ComponentsOf(line.substr(0, space));
    *valid = hasLocation && input->components != 0;
    // True even when *valid is false, so that FindVertexInputs rejects the shader instead of
    // passing over an input it can't describe.
    return true;
}

// Starts with a newline because the piece before it stops short of the one ending the "#version"
// line.
constexpr std::string_view RenameMain = "\n#define main gfx_vertex_main\n";
// Maps depth 0..w to the -w..w that GL clips to by default: with w = 4, z = 0 becomes -4, 1
// becomes -2 and 4 stays 4. The #undef comes first so that this main is the real entry point.
constexpr std::string_view CallMainThenMapDepth =
    "\n#undef main\n"
    "void main()\n"
    "{\n"
    "    gfx_vertex_main();\n"
    "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n"
    "}\n";

}  // namespace

bool IsEsSource(std::string_view source)
{
    const std::string_view line = VersionLine(source);
    return line.find(" es") != std::string_view::npos;
}

int FindVertexInputs(std::string_view source, VertexInput* inputs, int capacity)
{
    int count = 0;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) {
            end = source.size();
        }
        VertexInput input{};
        bool valid = false;
        if (ParseInput(source.substr(start, end - start), &input, &valid)) {
            // One bad declaration, or one more than `capacity`, fails the whole call, though
            // entries already written stay in `inputs`.
            if (!valid || count == capacity) {
                return -1;
            }
            inputs[count++] = input;
        }
        start = end + 1;
    }
    return count;
}

bool WrapForClipDepth(std::string_view source, ClipDepthFixup* fixup)
{
    const std::string_view version = VersionLine(source);
    if (version.empty()) {
        return false;
    }
    // Everything up to the end of the "#version" line must stay first.
    const std::size_t head = static_cast<std::size_t>(version.data() + version.size() - source.data());
    fixup->strings[0] = source.data();
    // Lengths are given since this piece has no terminating null: a source opening with "#version
    // 330 core" has a head of 17, and piece 2 starts at the newline after it.
    fixup->lengths[0] = static_cast<int>(head);
    fixup->strings[1] = RenameMain.data();
    fixup->lengths[1] = static_cast<int>(RenameMain.size());
    fixup->strings[2] = source.data() + head;
    fixup->lengths[2] = static_cast<int>(source.size() - head);
    fixup->strings[3] = CallMainThenMapDepth.data();
    fixup->lengths[3] = static_cast<int>(CallMainThenMapDepth.size());
    fixup->count = 4;
    return true;
}

}  // namespace gfx

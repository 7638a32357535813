// The build's shader compiler: HLSL to a DXBC container by the platform's own
// compiler (D3DCompile of d3dcompiler_47.dll, loaded at run time so that any
// system that has it serves; under Wine, Wine's), checked before it is written.
//
//   compile_shader PROFILE SOURCE OUTPUT    compile entry point main
//   compile_shader --check FILE             check a container only
//
// Failures: one line on standard error, status 1; bad arguments status 2.

#include <windows.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/windows/shader_tool/dxbc_container.h"

namespace {

// Gives back the exit status, so a caller can report and leave with one return statement.
int Fail(const std::string& what)
{
    std::fprintf(stderr, "compile_shader: %s\n", what.c_str());
    return 1;
}

bool ReadBytes(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // Stream buffer iterators take the bytes raw, so whitespace is kept. An empty file counts as
    // read and gives an empty vector.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The compiler's messages on one line.
std::string OneLine(const char* text, std::size_t size)
{
    // The size may count a final null, so trailing nulls go along with the line breaks:
    // "error\r\n\0" becomes "error".
    std::string line(text, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '\0')) {
        line.pop_back();
    }
    // Each inner break character becomes one space, so "\r\n" leaves two.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

int Check(const std::string& path)
{
    std::vector<std::uint8_t> container;
    if (!ReadBytes(path, container)) {
        return Fail("cannot read " + path);
    }
    // The checker answers with an empty string when it finds nothing wrong.
    const std::string problem = CheckDxbcContainer(container);
    return problem.empty() ? 0 : Fail(path + ": not a sound shader container: " + problem);
}

int Compile(const std::string& profile, const std::string& sourcePath, const std::string& outputPath)
{
    std::vector<std::uint8_t> source;
    if (!ReadBytes(sourcePath, source)) {
        return Fail("cannot read " + sourcePath);
    }
    const HMODULE compiler = LoadLibraryA("d3dcompiler_47.dll");
    if (compiler == nullptr) {
        return Fail("d3dcompiler_47.dll cannot be loaded");
    }
    const auto compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DCompile")));
    if (compile == nullptr) {
        return Fail("d3dcompiler_47.dll has no D3DCompile");
    }
    ID3DBlob* code = nullptr;
    ID3DBlob* messages = nullptr;
    // The path is passed only as the name shown in messages. No macros and no include handler are
    // given, so a source with an #include does not compile.
    const HRESULT result = compile(source.data(), source.size(), sourcePath.c_str(), nullptr, nullptr, "main",
                                   profile.c_str(), D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
    std::string said;
    // Warnings can come with a success as well; the blob is released either way, but its text is
    // printed only on failure.
    if (messages != nullptr) {
        said = OneLine(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
        messages->Release();
    }
    // The compiler's own words are preferred; the hex code stands in when it gave none.
    if (FAILED(result) || code == nullptr) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lx", static_cast<unsigned long>(result));
        return Fail(sourcePath + " (" + profile + "): " + (said.empty() ? std::string("failed, ") + hex : said));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
    // A copy, so that the blob can be released before the checks and their early returns.
    const std::vector<std::uint8_t> container(bytes, bytes + code->GetBufferSize());
    code->Release();

    // Checked before the output is opened, so an unsound container leaves an existing output file
    // untouched.
    const std::string problem = CheckDxbcContainer(container);
    if (!problem.empty()) {
        return Fail(sourcePath + ": the compiler's container is not sound: " + problem);
    }
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(container.data()), static_cast<std::streamsize>(container.size()));
    // Closing flushes the last bytes, and a full disk may show only then, so the stream is tested
    // after it. A partial file is removed lest the build take it for a finished one.
    out.close();
    if (!out) {
        std::remove(outputPath.c_str());
        return Fail("cannot write " + outputPath);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // argc counts the program name, so 3 means two arguments.
    if (argc == 3 && std::string(argv[1]) == "--check") {
        return Check(argv[2]);
    }
    if (argc == 4) {
        return Compile(argv[1], argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: compile_shader PROFILE SOURCE OUTPUT | compile_shader --check FILE\n");
    return 2;
}

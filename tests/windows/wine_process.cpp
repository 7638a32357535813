/*
 * Builds and runs command lines that go through the toolchain script into Wine, and filters what
 * comes back. WineCommand sets the environment and the X display for one program, and StartWine
 * spawns that command without waiting. WaitForWineServerEnd uses the same prefix, so it waits for
 * the server those programs shared.
 */
#include "wine_process.h"

#include <sstream>

std::vector<std::string> WineCommand(const std::string& display, const std::string& program,
                                     const std::vector<std::string>& args)
{
    // The empty override keeps Wine from loading mscoree and mshtml, so it does not offer to
    // install Mono or Gecko.
    std::vector<std::string> command = {"bash",
                                        WINDOWS_TOOLCHAIN,
                                        "run",
                                        "env",
                                        "WINEPREFIX=" WINE_PREFIX,
                                        "WINEDEBUG=-all",
                                        "WINEDLLOVERRIDES=mscoree,mshtml=",
                                        "DISPLAY=" + display,
                                        WINE64,
                                        program};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

ChildProcess StartWine(const std::string& display, const std::string& program, const std::vector<std::string>& args,
                       const std::string& stdoutPath)
{
    return Spawn(WineCommand(display, program, args), {}, stdoutPath);
}

bool WaitForWineServerEnd(double seconds)
{
    // The server's -w option blocks until it has ended; running out of time must not give status
    // 0.
    const CommandResult wait =
        Execute({"bash", WINDOWS_TOOLCHAIN, "run", "env", "WINEPREFIX=" WINE_PREFIX, WINESERVER, "-w"}, {}, seconds);
    return wait.status == 0;
}

std::string WindowsProgram(const std::string& name)
{
    return std::string(WINDOWS_TREE) + "/" + name;
}

std::string SaverLines(const std::string& stderrText)
{
    std::istringstream in(stderrText);
    std::string ours;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();   // the C runtime's text mode on Windows
        }
        // Searching backwards from position 0 can match only at the start, so a prefix further
        // along a line does not count.
        if (line.rfind("dominoes: ", 0) == 0 || line.rfind("compile_shader: ", 0) == 0) {
            ours += line + "\n";
        }
    }
    return ours;
}

#include "platform/program/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/common/build_id.h"
#include "platform/common/failure.h"
#include "platform/common/printable.h"
#include "platform/idle/idle_module.h"
#include "platform/program/program_path.h"
#include "platform/program/window_module.h"

#ifndef DOMINOES_MODULES_FROM_PROGRAM
#error "DOMINOES_MODULES_FROM_PROGRAM is the way from the installed program's folder to its modules'"
#endif

namespace {

// The folder this program was started from, with its trailing slash.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string program(path, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

// The module's entry point in `found`, or the failure (about `what`) when
// the module is not there, cannot be loaded or is not of this program's build.
Failure LoadModuleEntry(const char* file, const char* entry, const char* what, void*& found)
{
    const std::string folder = ProgramFolder();
    const std::string installed = folder + DOMINOES_MODULES_FROM_PROGRAM "/";
    const std::string candidates[] = {folder + file, installed + file};
    for (const std::string& path : candidates) {
        if (folder.empty() || access(path.c_str(), F_OK) != 0) {
            continue;
        }
        // RTLD_NOW: a module that does not fit this program fails here, with
        // a message, not at its first call. RTLD_LOCAL: its libraries stay
        // out of the scope every later library's symbols are looked up in.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            return Cannot(std::string("cannot load ") + what + ": " + Printable(why != nullptr ? why : path.c_str()));
        }
        // A module of another build (an upgrade half done, a program left
        // from before it) may expect other options, or another program.
        const auto* id = static_cast<const char*>(dlsym(module, BuildIdSymbol));
        if (id == nullptr || std::strcmp(id, DominoesBuildId) != 0) {
            return Cannot(std::string("cannot load ") + what + ": " + Printable(path) + " is of another build than " +
                          "this program (build id " + (id != nullptr ? Printable(id) : std::string("none")) +
                          ", the program's " + DominoesBuildId + "); install them together");
        }
        found = dlsym(module, entry);   // the module stays loaded to the process's end
        if (found == nullptr) {
            return Cannot(std::string("cannot load ") + what + ": " + Printable(path) + " has no " + entry);
        }
        return {};
    }
    return Cannot(std::string("cannot load ") + what + ": no " + file + " in " + Printable(folder) + " nor in " +
                  Printable(installed));
}

// What a module's entry returns: its status, its line said by the module.
Failure Ended(int status)
{
    return {status, {}};
}

}  // namespace

Failure RunIdleWatcherModule(unsigned seconds, const char* argv0)
{
    // Found now, while the file at hand is still the one at its path.
    const std::string program = ProgramPathToStartAgain(argv0);
    if (program.empty()) {
        return Cannot("cannot tell where this program is, to start the saver from it");
    }
    void* entry = nullptr;
    if (Failure failed = LoadModuleEntry(IdleModuleFile, IdleModuleEntry, "the idle watcher", entry); failed) {
        return failed;
    }
    return Ended(reinterpret_cast<IdleModuleEntryFunction>(entry)(seconds, program.c_str()));
}

Failure RunWindowModule(const SaverOptions& options)
{
    void* entry = nullptr;
    if (Failure failed = LoadModuleEntry(WindowModuleFile, WindowModuleEntry, "the window systems' hosts", entry);
        failed) {
        return failed;
    }
    return Ended(reinterpret_cast<WindowModuleEntryFunction>(entry)(&options));
}

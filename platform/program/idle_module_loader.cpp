#include "platform/program/idle_module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/common/printable.h"
#include "platform/idle/idle_module.h"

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

}  // namespace

int RunIdleWatcherModule(unsigned seconds)
{
    const std::string folder = ProgramFolder();
    const std::string installed = folder + DOMINOES_MODULES_FROM_PROGRAM "/";
    const std::string candidates[] = {folder + IdleModuleFile, installed + IdleModuleFile};
    for (const std::string& path : candidates) {
        if (folder.empty() || access(path.c_str(), F_OK) != 0) {
            continue;
        }
        // RTLD_NOW: a module that does not fit this program fails here, with
        // a message, not at its first call.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            Complain("cannot load the idle watcher: " + Printable(why != nullptr ? why : path.c_str()));
            return 1;
        }
        const auto entry = reinterpret_cast<IdleModuleEntryFunction>(dlsym(module, IdleModuleEntry));
        if (entry == nullptr) {
            Complain("cannot load the idle watcher: " + Printable(path) + " has no " + IdleModuleEntry);
            return 1;
        }
        return entry(seconds);   // the module stays loaded to the process's end
    }
    Complain(std::string("cannot load the idle watcher: no ") + IdleModuleFile + " in " + Printable(folder) +
             " nor in " + Printable(installed));
    return 1;
}

// The module's resources: the table the build generates from the resource
// script, searched by type and name.

#include "platform/winapi/resources.h"

#include <windows.h>

#include <cstring>

namespace {

// The one module: the program itself.
int programModule;

bool Same(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

HMODULE WINAPI GetModuleHandle(LPCSTR moduleName)
{
    return moduleName == nullptr ? &programModule : nullptr;
}

HRSRC WINAPI FindResource(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (module != &programModule) {
        return nullptr;
    }
    for (std::size_t i = 0; i < moduleResources.count; ++i) {
        const ResourceEntry& entry = moduleResources.entries[i];
        if (Same(entry.name, name) && Same(entry.type, type)) {
            return &entry;
        }
    }
    return nullptr;
}

HGLOBAL WINAPI LoadResource(HMODULE /*module*/, HRSRC resource)
{
    return resource;
}

const void* WINAPI LockResource(HGLOBAL loaded)
{
    return loaded != nullptr ? loaded->bytes : nullptr;
}

DWORD WINAPI SizeofResource(HMODULE /*module*/, HRSRC resource)
{
    return resource != nullptr ? static_cast<DWORD>(resource->size) : 0;
}

/*
 * Takes the place of FindResource in the test program's link: a lookup whose name and type both
 * match the stored pair gets null, and other lookups go on to the real function.
 */
#include "tests/render/hidden_resource.h"

#include <windows.h>

#include <cstring>

namespace {

const char* hiddenName = nullptr;
const char* hiddenType = nullptr;

bool Same(const char* a, const char* b)
{
    // Null matches nothing, so no lookup is hidden while no pair is stored.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

// The linker's wrap option makes these names from the mangled symbol, which encodes the parameter
// types, so a changed signature needs changed labels.
HRSRC RealFindResource(HMODULE, LPCSTR, LPCSTR) __asm__("__real__Z12FindResourcePvPKcS1_");
HRSRC WrappedFindResource(HMODULE, LPCSTR, LPCSTR) __asm__("__wrap__Z12FindResourcePvPKcS1_");
HRSRC WrappedFindResource(HMODULE module, LPCSTR name, LPCSTR type)
{
    if (Same(name, hiddenName) && Same(type, hiddenType)) {
        return nullptr;
    }
    return RealFindResource(module, name, type);
}

void HideResourceForTesting(const char* name, const char* type)
{
    // Only the pointers are kept, so the strings must outlive the hiding.
    hiddenName = name;
    hiddenType = type;
}

void ShowAllResources()
{
    hiddenName = nullptr;
    hiddenType = nullptr;
}

#include "tests/gfx/gfx_faults.h"

#include "platform/gfx/desktop_context.h"
#include "platform/gfx/internal.h"

namespace gfx::test {
namespace {

int liveObjects[static_cast<int>(ObjectKind::Count)] = {};

struct Faults {
    int failCall = 0;  // fail the create call with this number (1-based, counted from the last arming)
    HRESULT failCode = S_OK;
    int callsSinceArmed = 0;
    int createCalls = 0;
    int glVersionLimit = 0;
};
Faults faults;

}  // namespace

void FailCreateCall(int n, HRESULT code)
{
    faults.failCall = n;
    faults.failCode = code;
    faults.callsSinceArmed = 0;
}

int CreateCallCount()
{
    return faults.createCalls;
}

void LimitGlVersion(int majorTimesTenPlusMinor)
{
    faults.glVersionLimit = majorTimesTenPlusMinor;
}

void ResetHooks()
{
    faults = Faults{};
}

int LiveObjectCount(ObjectKind kind)
{
    return liveObjects[static_cast<int>(kind)];
}

}  // namespace gfx::test

// What the link puts in place of the layer's points (the --wrap options in
// tests/gfx/CMakeLists.txt name them, mangled).
extern "C" {

bool __wrap__ZN3gfx19CreateCallGoesAheadEPi(HRESULT* failure)
{
    using gfx::test::faults;
    ++faults.createCalls;
    if (faults.failCall > 0 && ++faults.callsSinceArmed == faults.failCall) {
        faults.failCall = 0;
        *failure = faults.failCode;
        return false;
    }
    return true;
}

void __wrap__ZN3gfx11CountObjectENS_10ObjectKindEi(gfx::ObjectKind kind, int change)
{
    gfx::test::liveObjects[static_cast<int>(kind)] += change;
}

bool __wrap__ZN3gfx14VersionAllowedENS_9GlVersionE(gfx::GlVersion version)
{
    const int limit = gfx::test::faults.glVersionLimit;
    return limit == 0 || version.major * 10 + version.minor <= limit;
}

}

// A point the tests' link wraps (desktop_context.h): every version is asked
// for here.

#include "platform/gfx/desktop_context.h"

namespace gfx {

bool VersionAllowed(GlVersion /*version*/)
{
    return true;
}

}  // namespace gfx

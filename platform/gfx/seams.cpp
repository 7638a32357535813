// The points the tests' link wraps (internal.h): nothing to do here.

#include "platform/gfx/internal.h"

namespace gfx {

bool CreateCallGoesAhead(HRESULT* /*failure*/)
{
    return true;
}

void CountObject(ObjectKind /*kind*/, int /*change*/) {}

}  // namespace gfx

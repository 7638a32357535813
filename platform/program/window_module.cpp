/*
 * Forwards the module's C entry to RunInWindow; options must not be null.
 */
#include "platform/program/window_module.h"

#include "platform/program/window_hosts.h"

extern "C" int DominoesShowSaver(const SaverOptions* options)
{
    return RunInWindow(*options);
}

#include "platform/program/window_module.h"

#include "platform/common/failure.h"
#include "platform/program/window_hosts.h"

extern "C" int DominoesShowSaver(const SaverOptions* options)
{
    return Report(RunInWindow(*options));   // the module's entry says its failure
}

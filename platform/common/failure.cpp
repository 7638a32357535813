/*
 * Makes failures for set-up code to hand up, and turns one into its printed line and exit status.
 */
#include "platform/common/failure.h"

#include <utility>

#include "platform/common/printable.h"

Failure Cannot(std::string line)
{
    return {1, std::move(line)};
}

Failure BadInput(std::string problem)
{
    return {2, std::move(problem)};
}

int Report(const Failure& failure)
{
    // An empty line prints nothing, but the status still returns.
    if (!failure.line.empty()) {
        Complain(failure.status == 2 ? failure.line + " (see 'dominoes --help')" : failure.line);
    }
    return failure.status;
}

void Tell(std::string_view line)
{
    Complain(line);
}

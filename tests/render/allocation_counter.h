#pragma once

// Counts the program's own heap allocations (operator new) while armed, to
// check that a frame allocates nothing. The driver's allocations are not seen.

namespace allocation_counter {

void Start();
// Allocations since Start.
long Stop();

}  // namespace allocation_counter

// Giving memory the process has freed back to the system.
#pragma once

namespace vintrax::platform {

// Hands the free pages the allocator keeps back to the system, where it can:
// a phase that freed many large blocks from several threads' heaps would
// otherwise leave them counted against the process until it ends. A hint:
// nothing the process holds moves.
void ReturnFreeMemory();

}  // namespace vintrax::platform

// What the stand-in host's exported functions are doing, for tests and tools
// that must tell the host's own work from the plug-in's.
#pragma once

#include "hostsim/hostsim_export.h"

namespace vintrax::hostsim {

// True while one of the exported host functions that may allocate runs on
// this thread (those that never allocate leave it as it is).
VINTRAX_HOSTSIM_API bool InHostFunction() noexcept;

// Calls of exported host functions in this process so far that ran out of
// memory and so did not finish their work (the document stays consistent, but
// may not be what the caller asked for).
VINTRAX_HOSTSIM_API long long HostFunctionFailures() noexcept;

}  // namespace vintrax::hostsim

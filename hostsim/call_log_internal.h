// The host functions' side of the call log.
#pragma once

#include "hostsim/call_log.h"

namespace vintrax::hostsim {

// Appends one call to the record while recording is on; does nothing otherwise.
// A call that cannot be recorded counts as a failed host function call.
void LogCall(HostFunctionSlot op, const void* target, int arg = 0, const void* other = nullptr,
             const void* result = nullptr) noexcept;

}  // namespace vintrax::hostsim

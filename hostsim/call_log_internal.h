// The host functions' side of the call log.
#pragma once

#include <atomic>

#include "hostsim/call_log.h"

namespace vintrax::hostsim {

// Read on every host call: while the log is off, a call costs one relaxed load
// and no function call, as the plug-in makes several calls per vertex.
extern std::atomic<bool> g_callLogOn;

void RecordCall(HostFunctionSlot op, const void* target, int arg, const void* other, const void* result) noexcept;

// Appends one call to the record while recording is on; does nothing otherwise.
// A call that cannot be recorded counts as a failed host function call.
inline void LogCall(HostFunctionSlot op, const void* target, int arg = 0, const void* other = nullptr,
                    const void* result = nullptr) noexcept {
    if (g_callLogOn.load(std::memory_order_relaxed)) RecordCall(op, target, arg, other, result);
}

}  // namespace vintrax::hostsim

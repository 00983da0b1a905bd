// The exported host functions' side of host_call_state.h.
#pragma once

#include "hostsim/host_call_state.h"

namespace vintrax::hostsim {

// Marks the thread as inside a host function for the scope's life.
class HostFunctionScope {
public:
    HostFunctionScope() noexcept;
    ~HostFunctionScope();
    HostFunctionScope(const HostFunctionScope&) = delete;
    HostFunctionScope& operator=(const HostFunctionScope&) = delete;
};

// Counts one host function call that could not finish.
void RecordHostFunctionFailure() noexcept;

}  // namespace vintrax::hostsim

// The exported host functions' side of host_call_state.h.
#pragma once

#include "hostsim/host_call_state.h"

namespace vintrax::hostsim {

// Host functions running on this thread. Every host call touches it, several
// per vertex: constinit spares a call to make sure it is made, and where the
// model is the initial-exec one (the stand-in host is loaded with the program,
// never later) a call to find it.
#if defined(__GNUC__) && defined(__ELF__)
extern thread_local constinit int t_hostFunctionDepth __attribute__((tls_model("initial-exec")));
#else
extern thread_local constinit int t_hostFunctionDepth;
#endif

// Marks the thread as inside a host function for the scope's life.
class HostFunctionScope {
public:
    HostFunctionScope() noexcept { ++t_hostFunctionDepth; }
    ~HostFunctionScope() { --t_hostFunctionDepth; }
    HostFunctionScope(const HostFunctionScope&) = delete;
    HostFunctionScope& operator=(const HostFunctionScope&) = delete;
};

// Counts one host function call that could not finish.
void RecordHostFunctionFailure() noexcept;

}  // namespace vintrax::hostsim

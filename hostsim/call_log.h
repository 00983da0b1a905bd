// A switchable record of the host functions the plug-in calls, so tests can check
// which operations run, in which order, and which never run on a path.
#pragma once

#include <vector>

#include "host/host_function_table.h"
#include "hostsim/hostsim_export.h"

namespace vintrax::hostsim {

// One call: the function, by its slot in the host function table (its name is
// kHostFunctionNames[op]); the handle it was made on (document, object or
// material); its first integer argument (index, vertex, face, flags; 0 when
// there is none); for MQObj_Merge the source object (else null); and for
// MQObj_Clone, in `result`, the new object.
struct HostCall {
    HostFunctionSlot op;
    const void* target;
    int arg;
    const void* other;
    const void* result;
};

// Starts (clearing any earlier record) or stops recording.
VINTRAX_HOSTSIM_API void StartCallLog();
VINTRAX_HOSTSIM_API std::vector<HostCall> StopCallLog();

}  // namespace vintrax::hostsim

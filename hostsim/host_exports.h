// The host functions the plug-in calls, as this module exports them, declared
// from the one list in host/host_function_list.h. Tests and tools may call them
// directly to see exactly what the plug-in sees. None of them throws.
#pragma once

#include "host/host_function_list.h"
#include "host/host_types.h"
#include "hostsim/hostsim_export.h"

#define VINTRAX_HOSTSIM_DECLARE(name, result, parameters, arguments) \
    VINTRAX_HOST_EXPORT result VINTRAX_CALL name parameters noexcept;
VINTRAX_FOR_EACH_CALLED_HOST_FUNCTION(VINTRAX_HOSTSIM_DECLARE)
#undef VINTRAX_HOSTSIM_DECLARE

// Function-pointer types of the 22 host functions the plug-in calls, named
// <name>Proc, as host/host_function_list.h gives them.
#pragma once

#include "host/host_function_list.h"
#include "host/host_types.h"

extern "C" {

#define VINTRAX_HOST_PROC_TYPE(name, result, parameters, arguments) typedef result(VINTRAX_CALL* name##Proc) parameters;
VINTRAX_FOR_EACH_CALLED_HOST_FUNCTION(VINTRAX_HOST_PROC_TYPE)
#undef VINTRAX_HOST_PROC_TYPE

}  // extern "C"

// MQObj_Freeze flags: every flag below the sign bit.
constexpr int kFreezeAll = 0x7FFFFFFF;

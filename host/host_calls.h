// Typed calls into the host through the bound function table, one per called
// host function, under the host's own names.
//
// The clone update reaches the document only through these. They do not test the
// slots: the command runs only once HostFunctionsCallable() holds.
#pragma once

#include "host/host_function_table.h"

namespace vintrax::host {

template <typename Proc>
inline Proc Slot(HostFunctionSlot slot) {
    return reinterpret_cast<Proc>(g_hostFunctions.slots[slot]);
}

#define VINTRAX_HOST_TYPED_CALL(name, result, parameters, arguments) \
    inline result name parameters { return Slot<name##Proc>(kHost_##name) arguments; }
VINTRAX_FOR_EACH_CALLED_HOST_FUNCTION(VINTRAX_HOST_TYPED_CALL)
#undef VINTRAX_HOST_TYPED_CALL

}  // namespace vintrax::host

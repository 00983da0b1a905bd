#include <malloc.h>

#include "platform/free_memory.h"

namespace vintrax::platform {

// The C runtime's heap gives whole free regions back by itself; what it keeps
// is merged and returned here.
void ReturnFreeMemory() { _heapmin(); }

}  // namespace vintrax::platform

#include "platform/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vintrax::platform {

void ReturnFreeMemory() {
#if defined(__GLIBC__)
    // Also the free pages inside each thread's heap, not only at its top.
    malloc_trim(0);
#endif
}

}  // namespace vintrax::platform

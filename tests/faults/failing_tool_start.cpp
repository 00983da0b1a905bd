// Linked into a test build of vintrax-update beside its own entry point: from
// the start of main, the n-th allocation fails, n from VINTRAX_FAIL_ALLOCATION
// (unset or 0: none), and the failure is announced on standard error.
#include <cstdlib>

#include "tests/faults/failing_allocator.h"

extern "C" void VintraxTestBuildStart() {
    const char* failAt = std::getenv("VINTRAX_FAIL_ALLOCATION");
    vintrax::testing::StartAllocationFaults(vintrax::testing::AllocationScope::kEverywhere,
                                            failAt != nullptr ? std::atoll(failAt) : 0, true);
}

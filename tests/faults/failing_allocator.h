// Global operator new and delete for fault tests (SQLite's method): every
// allocation in a chosen scope is counted, and the n-th one fails, so a loop
// over n = 1, 2, ... fails each allocation of a run in turn. Linked into a test
// executable, the replacement serves every module of the process, the plug-in
// loaded with dlopen included.
#pragma once

namespace vintrax::testing {

enum class AllocationScope {
    kPlugin,      // outside the stand-in host's exported functions
    kHost,        // inside them
    kEverywhere,  // the whole process, every thread
};

struct AllocationCounts {
    long long counted = 0;         // allocations in scope since the start
    bool failed = false;           // the chosen one came, and failed
    long long liveInScope = 0;     // blocks allocated in scope since the start, not yet freed
    long long liveSinceStart = 0;  // blocks allocated anywhere since the start, not yet freed
};

// Starts counting (from zero); the `failAt`-th allocation in scope fails (0:
// none does). With `announce`, the failure is written to standard error.
void StartAllocationFaults(AllocationScope scope, long long failAt, bool announce = false);
// Stops counting and failing; the counts and the live blocks stay readable.
void StopAllocationFaults();
AllocationCounts CurrentAllocationCounts();

}  // namespace vintrax::testing

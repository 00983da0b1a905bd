/*
 * Keeps a per-thread depth of running host functions and a process-wide count of host calls that
 * ran out of memory.
 */
#include <atomic>

#include "hostsim/host_call_state_internal.h"

namespace vintrax::hostsim {
namespace {

// A plain tally, so relaxed atomic ordering is enough.
std::atomic<long long> g_failures{0};

}  // namespace

thread_local constinit int t_hostFunctionDepth = 0;

bool InHostFunction() noexcept { return t_hostFunctionDepth > 0; }

void RecordHostFunctionFailure() noexcept { g_failures.fetch_add(1, std::memory_order_relaxed); }

long long HostFunctionFailures() noexcept { return g_failures.load(std::memory_order_relaxed); }

}  // namespace vintrax::hostsim

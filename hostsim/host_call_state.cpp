#include <atomic>

#include "hostsim/host_call_state_internal.h"

namespace vintrax::hostsim {
namespace {

thread_local int t_depth = 0;
std::atomic<long long> g_failures{0};

}  // namespace

HostFunctionScope::HostFunctionScope() noexcept { ++t_depth; }
HostFunctionScope::~HostFunctionScope() { --t_depth; }

bool InHostFunction() noexcept { return t_depth > 0; }

void RecordHostFunctionFailure() noexcept { g_failures.fetch_add(1, std::memory_order_relaxed); }

long long HostFunctionFailures() noexcept { return g_failures.load(std::memory_order_relaxed); }

}  // namespace vintrax::hostsim

#include "hostsim/call_log.h"

#include <atomic>
#include <mutex>

#include "hostsim/call_log_internal.h"
#include "hostsim/host_call_state_internal.h"

namespace vintrax::hostsim {

namespace {

// On, calls from several threads (a benchmark driving documents in parallel)
// must not tear the record.
std::mutex g_recordMutex;
std::vector<HostCall>& Record() {
    static std::vector<HostCall> record;
    return record;
}

}  // namespace

std::atomic<bool> g_callLogOn{false};

void StartCallLog() {
    const std::lock_guard<std::mutex> lock(g_recordMutex);
    Record().clear();
    g_callLogOn.store(true, std::memory_order_relaxed);
}

std::vector<HostCall> StopCallLog() {
    const std::lock_guard<std::mutex> lock(g_recordMutex);
    g_callLogOn.store(false, std::memory_order_relaxed);
    std::vector<HostCall> taken;
    taken.swap(Record());
    return taken;
}

void RecordCall(HostFunctionSlot op, const void* target, int arg, const void* other, const void* result) noexcept {
    const std::lock_guard<std::mutex> lock(g_recordMutex);
    if (!g_callLogOn.load(std::memory_order_relaxed)) return;
    try {
        Record().push_back(HostCall{op, target, arg, other, result});
    } catch (...) {
        // A record with a call missing would mislead whoever reads it.
        RecordHostFunctionFailure();
    }
}

}  // namespace vintrax::hostsim

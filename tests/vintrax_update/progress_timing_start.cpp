// Linked into a test build of vintrax-update beside its own entry point: the
// progress line's start delay and interval in milliseconds come from
// VINTRAX_PROGRESS_START_MS and VINTRAX_PROGRESS_INTERVAL_MS, so a test sees
// the line without a run long enough for a user to.
#include <chrono>
#include <cstdlib>

#include "tools/vintrax-update/progress.h"

namespace {

std::chrono::milliseconds FromEnvironment(const char* name, long fallback) {
    const char* value = std::getenv(name);
    return std::chrono::milliseconds(value != nullptr ? std::atol(value) : fallback);
}

}  // namespace

extern "C" void VintraxTestBuildStart() {
    vintrax::update::SetProgressTimingForTests(FromEnvironment("VINTRAX_PROGRESS_START_MS", 1500),
                                               FromEnvironment("VINTRAX_PROGRESS_INTERVAL_MS", 250));
}

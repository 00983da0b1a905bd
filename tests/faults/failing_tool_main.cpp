// vintrax-update as built for fault tests: from the start of main, the n-th
// allocation fails, n from VINTRAX_FAIL_ALLOCATION (unset or 0: none), and
// the failure is announced on standard error. Otherwise as main_posix.cpp.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/faults/failing_allocator.h"
#include "tools/vintrax-update/tool.h"

int main(int argc, char** argv) {
    const char* failAt = std::getenv("VINTRAX_FAIL_ALLOCATION");
    vintrax::testing::StartAllocationFaults(vintrax::testing::AllocationScope::kEverywhere,
                                            failAt != nullptr ? std::atoll(failAt) : 0, true);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments;
    try {
        arguments.assign(argv + 1, argv + argc);
    } catch (const std::bad_alloc&) {
        std::fputs("vintrax-update: out of memory\n", stderr);
        return 2;
    }
    return vintrax::objtool::RunTool(arguments);
}

// vintrax-update: runs the vintrax plug-in's "Update Clones" on OBJ scenes,
// loading the library exactly as the modeller does.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/descriptors.h"
#include "tools/vintrax-update/tool.h"

// Defined only in the test builds of the tool, which start their fault
// injection at this point: after the runtime's own start-up, before the tool's.
extern "C" void VintraxTestBuildStart() __attribute__((weak));

int main(int argc, char** argv) {
    // Before anything is opened: which descriptors the caller handed over.
    vintrax::platform::RecordDescriptorsAtStart();
    if (VintraxTestBuildStart != nullptr) VintraxTestBuildStart();
    // A closed pipe on standard output is a failed write, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    // So is a write past the file-size limit (ulimit -f): the write fails with
    // EFBIG, and the run says so, cleans up and ends as after any failed write.
    std::signal(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // No fast bins: a scene of many objects is millions of small blocks, and
    // each one freed is merged with its free neighbours at once rather than
    // left in a bin that every later large request would sweep again.
    mallopt(M_MXFAST, 0);
    // Memory freed at the top of the heap stays for the next rebuild instead
    // of going back to the system and coming back as fresh pages (a merged
    // clone's storage, freed right after use, is often there). Setting this
    // fixes the size from which blocks are mapped on their own, which glibc
    // would otherwise raise as large blocks are freed: raised here at once.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
    vintrax::update::LeaveDocumentToExit();
    std::vector<std::string> arguments;
    try {
        arguments.assign(argv + 1, argv + argc);
    } catch (const std::bad_alloc&) {
        std::fputs("vintrax-update: out of memory\n", stderr);
        return 2;
    }
    return vintrax::update::RunTool(arguments);
}

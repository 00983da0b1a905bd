// Linked into a test build of vintrax-update: at the moment named by
// VINTRAX_PAUSE_AT the tool stops itself (SIGSTOP), so that a test waiting for
// the stop can change its files at exactly that moment and then let it go on.
#include <csignal>
#include <cstdlib>
#include <cstring>

extern "C" void VintraxTestPause(const char* point) {
    const char* at = std::getenv("VINTRAX_PAUSE_AT");
    if (at != nullptr && std::strcmp(at, point) == 0) std::raise(SIGSTOP);
}

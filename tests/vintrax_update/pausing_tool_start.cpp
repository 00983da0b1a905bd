// Linked into a test build of vintrax-update: at the moment named by
// VINTRAX_PAUSE_AT the tool stops itself (SIGSTOP), so that a test waiting for
// the stop can change its files at exactly that moment and then let it go on.
// At the moment named by VINTRAX_STAY_AT the thread that gets there stays for
// good, while the rest of the process goes on: as if an interrupt had come
// just then. "replace" names every time the tool gets there, "replace#2"
// only the second.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool Names(const char* moment, const char* point, std::atomic<int>& reached) {
    if (moment == nullptr) return false;
    const char* count = std::strchr(moment, '#');
    const std::size_t length = count != nullptr ? static_cast<std::size_t>(count - moment) : std::strlen(moment);
    if (std::strlen(point) != length || std::strncmp(moment, point, length) != 0) return false;
    return count == nullptr || reached.fetch_add(1) + 1 == std::atoi(count + 1);
}

}  // namespace

extern "C" void VintraxTestPause(const char* point) {
    static std::atomic<int> stops{0};
    static std::atomic<int> stays{0};
    if (Names(std::getenv("VINTRAX_PAUSE_AT"), point, stops)) ::raise(SIGSTOP);
    if (Names(std::getenv("VINTRAX_STAY_AT"), point, stays)) {
        for (;;) ::pause();
    }
}

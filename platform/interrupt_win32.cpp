// Windows calls a console control handler on a thread of its own, so the last
// words are made there as any other text is. The process then ends with the
// status the system's own handler gives a program ended by Ctrl-C.
#include <windows.h>

#include <mutex>

#include "platform/interrupt.h"

namespace vintrax::platform {

struct InterruptWatch::State {
    bool installed = false;
    static void Speak(InterruptWatch& watch) { watch.Speak(); }
};

namespace {

std::mutex g_watchLock;
InterruptWatch* g_watch = nullptr;

// A program started with Ctrl-C ignored is not called for it: it goes on.
BOOL WINAPI EndOnInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // Kept to the end: the watch cannot go away while its words are made.
    g_watchLock.lock();
    if (g_watch == nullptr) {
        g_watchLock.unlock();
        return FALSE;
    }
    InterruptWatch::State::Speak(*g_watch);
    // Nothing else runs, no clean-up on threads stopped anywhere: as a signal
    // ends a process on Linux.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

InterruptWatch::InterruptWatch(std::size_t files, LastWords lastWords)
    : count_(files),
      fates_(std::make_unique<std::atomic<FileFate>[]>(files)),
      found_(files),
      lastWords_(std::move(lastWords)),
      state_(std::make_unique<State>()) {
    {
        const std::lock_guard<std::mutex> lock(g_watchLock);
        g_watch = this;
    }
    state_->installed = SetConsoleCtrlHandler(EndOnInterrupt, TRUE) != 0;
}

InterruptWatch::~InterruptWatch() {
    if (state_->installed) SetConsoleCtrlHandler(EndOnInterrupt, FALSE);
    const std::lock_guard<std::mutex> lock(g_watchLock);
    g_watch = nullptr;
}

}  // namespace vintrax::platform

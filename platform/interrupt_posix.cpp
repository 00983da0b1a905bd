// The watched signals are blocked in every thread, and one thread takes them
// with sigwaitinfo: what follows is ordinary code, free to lock and to
// allocate, which a signal handler is not. The process then dies by the same
// signal, with its default action, as it would have without the watch.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "platform/interrupt.h"

namespace vintrax::platform {

struct InterruptWatch::State {
    sigset_t watched{};
    sigset_t previousMask{};
    int anyWatched = 0;
    std::mutex mutex;
    bool ending = false;
    std::thread thread;
};

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void DieBy(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// The signal that ends the run, or 0 once the watch itself ends.
int AwaitInterrupt(InterruptWatch::State& s) {
    for (;;) {
        siginfo_t info{};
        if (::sigwaitinfo(&s.watched, &info) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        // The watch's end wakes this thread with a signal from this very
        // process; any other is the user's, even one that comes meanwhile.
        const bool wakeUp = info.si_pid == ::getpid();
        const std::lock_guard<std::mutex> lock(s.mutex);
        return wakeUp && s.ending ? 0 : info.si_signo;
    }
}

}  // namespace

InterruptWatch::InterruptWatch(std::size_t files, LastWords lastWords)
    : count_(files),
      fates_(std::make_unique<std::atomic<FileFate>[]>(files)),
      found_(files),
      lastWords_(std::move(lastWords)),
      state_(std::make_unique<State>()) {
    State& s = *state_;
    sigemptyset(&s.watched);
    for (const int signal : kSignals) {
        // Ignored by whoever started the run (nohup), a signal stays ignored.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        sigaddset(&s.watched, signal);
        s.anyWatched = signal;
    }
    if (s.anyWatched == 0) return;
    ::pthread_sigmask(SIG_BLOCK, &s.watched, &s.previousMask);
    try {
        s.thread = std::thread([this] {
            if (const int signal = AwaitInterrupt(*state_); signal != 0) {
                Speak();
                DieBy(signal);
            }
        });
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &s.previousMask, nullptr);
    }
}

InterruptWatch::~InterruptWatch() {
    State& s = *state_;
    if (!s.thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.ending = true;
    }
    ::pthread_kill(s.thread.native_handle(), s.anyWatched);
    // An interrupt being handled never lets this return: the process ends first.
    s.thread.join();
    // A signal that came too late for the watch is delivered now, as usual.
    ::pthread_sigmask(SIG_SETMASK, &s.previousMask, nullptr);
}

}  // namespace vintrax::platform

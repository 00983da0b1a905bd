// Ending a run on the user's interrupt so that the user learns what it did:
// Ctrl-C, SIGTERM or SIGHUP (on Windows Ctrl-C, Ctrl-Break or a closed
// console) is taken on a thread of its own, never in a signal handler, so the
// last words may be made as any other text is.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace vintrax::platform {

// What became of one file the run writes, as an interrupt finds it.
enum class FileFate : unsigned char {
    kLeftAsItWas,  // not reached, failed, or interrupted before its replacement
    kWritten,      // replaced, or written whole
    kUnchanged,    // looked at, and its bytes were already right
    kCutShort,     // written directly (standard output, a pipe) and not to the end
};

// While one lives, an interrupt removes the process's temporary files (see
// StopReplacements), calls `lastWords` with the fate of each of `files`, and
// ends the process by that same signal, so a calling shell loop stops too (on
// Windows: with exit status 0xC000013A, as the system's own Ctrl-C ends a
// program). A signal the caller ignores (nohup's SIGHUP) stays ignored.
//
// Construct it before any other thread starts: the signals are blocked in
// every thread but its own, which they inherit. Without a thread to spare it
// watches nothing, and a signal ends the run as before, removing the
// temporary files all the same.
class InterruptWatch {
public:
    using LastWords = std::function<void(const std::vector<FileFate>& fates)>;
    InterruptWatch(std::size_t files, LastWords lastWords);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // A file put in place must be marked from ReplaceOptions::onReplaced, which
    // runs under the lock an interrupt takes first: then the last words never
    // call a replaced file untouched, nor the reverse.
    void Mark(std::size_t file, FileFate fate) noexcept;

    struct State;  // the platform's own

private:
    // On the interrupt, just before the process ends.
    void Speak() noexcept;

    std::size_t count_;
    std::unique_ptr<std::atomic<FileFate>[]> fates_;
    std::vector<FileFate> found_;  // made in advance: the interrupt may come when memory has run out
    LastWords lastWords_;
    std::unique_ptr<State> state_;
};

}  // namespace vintrax::platform

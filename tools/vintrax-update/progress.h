// A one-line progress indicator on standard error for long runs: only on a
// terminal, and only once the work has taken more than a moment.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/console.h"

namespace vintrax::update {

// What a run of one file is doing; with several files at once the line gives
// files and bytes instead.
enum class Phase { kReading, kUpdating, kWriting };

class Progress {
public:
    // Shows nothing unless `enabled` (the caller knows -q and --report=json)
    // and standard error is a terminal. `totalBytes`: the inputs' sizes added
    // up, or -1 when one has no size before it is read (standard input).
    Progress(bool enabled, int files, std::int64_t totalBytes);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void FileDone() { filesDone_.fetch_add(1, std::memory_order_relaxed); }
    void SetPhase(Phase phase) { phase_.store(phase, std::memory_order_relaxed); }
    // Bytes of input read so far; the reader adds as it goes.
    std::atomic<std::uint64_t>& BytesRead() { return bytesRead_; }
    // Bytes of scene written so far.
    std::atomic<std::uint64_t>& BytesWritten() { return bytesWritten_; }

private:
    void Show();

    int files_;
    std::int64_t totalBytes_;
    std::atomic<int> filesDone_{0};
    std::atomic<Phase> phase_{Phase::kReading};
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<std::uint64_t> bytesWritten_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

// Blanks the line, if it is shown, and shows it no more: standard error is
// then free for a last word from any thread.
void EndProgressLine();

// For the tests' build of the tool only: how long a run goes before the line
// first shows, and how often it changes, so that a test can see the line
// without a long run. The tool itself never calls it.
void SetProgressTimingForTests(std::chrono::milliseconds startDelay, std::chrono::milliseconds interval);

}  // namespace vintrax::update

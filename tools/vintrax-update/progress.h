// A one-line progress indicator on standard error for long runs: only on a
// terminal, and only once the work has taken more than a moment.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/console.h"

namespace vintrax::vintrax_update {

class Progress {
public:
    // Shows nothing unless `enabled` (the caller knows -q and --report=json)
    // and standard error is a terminal.
    Progress(bool enabled, int files);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void FileDone() { filesDone_.fetch_add(1, std::memory_order_relaxed); }
    // Bytes of input read so far; the reader adds as it goes.
    std::atomic<std::uint64_t>& BytesRead() { return bytesRead_; }

private:
    void Show();

    int files_;
    std::atomic<int> filesDone_{0};
    std::atomic<std::uint64_t> bytesRead_{0};
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread thread_;
};

}  // namespace vintrax::vintrax_update

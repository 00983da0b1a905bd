#include "tools/vintrax-update/progress.h"

#include <chrono>
#include <cstdio>

namespace vintrax::vintrax_update {

using platform::StandardErrorIsTerminal;
namespace {

// Quick runs print nothing; a line that flickers past helps nobody.
constexpr auto kQuietStart = std::chrono::milliseconds(1500);
constexpr auto kInterval = std::chrono::milliseconds(250);

}  // namespace

Progress::Progress(bool enabled, int files) : files_(files) {
    if (!enabled || !StandardErrorIsTerminal()) return;
    try {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_.wait_for(lock, kQuietStart, [this] { return stopping_; })) return;
            do {
                Show();
            } while (!stop_.wait_for(lock, kInterval, [this] { return stopping_; }));
        });
    } catch (...) {
        // Without a thread to spare there is no progress line; the work goes on.
    }
}

Progress::~Progress() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
    // Blank the line rather than rely on terminal escape codes, which not every
    // console understands.
    if (shown_) std::fprintf(stderr, "\r%60s\r", "");
}

// Takes no memory: the work the line reports on may be using it all.
void Progress::Show() {
    char line[96];
    const double megabytes = static_cast<double>(bytesRead_.load(std::memory_order_relaxed)) / 1e6;
    if (files_ > 1) {
        std::snprintf(line, sizeof line, "vintrax-update: %d of %d files, %.1f MB read",
                      filesDone_.load(std::memory_order_relaxed), files_, megabytes);
    } else {
        std::snprintf(line, sizeof line, "vintrax-update: %.1f MB read", megabytes);
    }
    std::fprintf(stderr, "\r%-59.59s", line);
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace vintrax::vintrax_update

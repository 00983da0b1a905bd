#include "tools/vintrax-update/progress.h"

#include <cstdio>

namespace vintrax::update {

using platform::StandardErrorIsTerminal;
namespace {

// Quick runs print nothing; a line that flickers past helps nobody.
std::chrono::milliseconds startDelay{1500};
std::chrono::milliseconds interval{250};

// The line's width: short enough for an 80-column terminal, blanked at the end.
constexpr int kWidth = 72;

// The one line on standard error, shared with whoever has the last word.
std::mutex lineMutex;
bool lineShown = false;
bool lineEnded = false;

// Blank the line rather than rely on terminal escape codes, which not every
// console understands. Called with lineMutex held.
void BlankLine() {
    if (lineShown) std::fprintf(stderr, "\r%*s\r", kWidth, "");
    lineShown = false;
}

int Percent(std::uint64_t done, std::int64_t total) {
    if (total <= 0) return 100;
    const auto percent = static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
    return percent < 100 ? percent : 100;
}

}  // namespace

void SetProgressTimingForTests(std::chrono::milliseconds delay, std::chrono::milliseconds every) {
    startDelay = delay;
    interval = every;
}

Progress::Progress(bool enabled, int files, std::int64_t totalBytes) : files_(files), totalBytes_(totalBytes) {
    if (!enabled || !StandardErrorIsTerminal()) return;
    try {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            // No delay means the line shows at least once, however soon the
            // run ends: a run that beat this thread to the lock still shows it.
            if (startDelay.count() > 0 && stop_.wait_for(lock, startDelay, [this] { return stopping_; })) return;
            do {
                Show();
            } while (!stop_.wait_for(lock, interval, [this] { return stopping_; }));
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
    const std::lock_guard<std::mutex> lock(lineMutex);
    BlankLine();
}

void EndProgressLine() {
    const std::lock_guard<std::mutex> lock(lineMutex);
    BlankLine();
    lineEnded = true;
}

// Takes no memory: the work the line reports on may be using it all.
void Progress::Show() {
    char line[128];
    const std::uint64_t read = bytesRead_.load(std::memory_order_relaxed);
    const double readMB = static_cast<double>(read) / 1e6;
    const double totalMB = static_cast<double>(totalBytes_) / 1e6;
    const bool known = totalBytes_ >= 0;
    const int filesDone = filesDone_.load(std::memory_order_relaxed);
    if (files_ > 1 && known) {
        std::snprintf(line, sizeof line, "vintrax-update: %d of %d files, %.1f of %.1f MB read (%d%%)", filesDone,
                      files_, readMB, totalMB, Percent(read, totalBytes_));
    } else if (files_ > 1) {
        std::snprintf(line, sizeof line, "vintrax-update: %d of %d files, %.1f MB read", filesDone, files_, readMB);
    } else if (const Phase phase = phase_.load(std::memory_order_relaxed); phase == Phase::kReading) {
        if (known) {
            std::snprintf(line, sizeof line, "vintrax-update: reading, %.1f of %.1f MB (%d%%)", readMB, totalMB,
                          Percent(read, totalBytes_));
        } else {
            std::snprintf(line, sizeof line, "vintrax-update: reading, %.1f MB", readMB);
        }
    } else if (phase == Phase::kUpdating) {
        if (known) {
            std::snprintf(line, sizeof line, "vintrax-update: updating, %.1f of %.1f MB read", readMB, totalMB);
        } else {
            std::snprintf(line, sizeof line, "vintrax-update: updating, %.1f MB read", readMB);
        }
    } else {
        // The scene written is about as large as the input, seldom exactly;
        // past the input's size there is no telling how much is left.
        const std::uint64_t written = bytesWritten_.load(std::memory_order_relaxed);
        const double writtenMB = static_cast<double>(written) / 1e6;
        if (known && written <= static_cast<std::uint64_t>(totalBytes_)) {
            const int percent = Percent(written, totalBytes_);
            std::snprintf(line, sizeof line, "vintrax-update: writing, %.1f of about %.1f MB (%d%%)", writtenMB,
                          totalMB, percent < 99 ? percent : 99);
        } else {
            std::snprintf(line, sizeof line, "vintrax-update: writing, %.1f MB", writtenMB);
        }
    }
    const std::lock_guard<std::mutex> lock(lineMutex);
    if (lineEnded) return;
    std::fprintf(stderr, "\r%-*.*s", kWidth, kWidth, line);
    std::fflush(stderr);
    lineShown = true;
}

}  // namespace vintrax::update

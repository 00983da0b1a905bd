#include "tools/vintrax-update/progress.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace vintrax::objtool {
namespace {

// Quick runs print nothing; a line that flickers past helps nobody.
constexpr auto kQuietStart = std::chrono::milliseconds(1500);
constexpr auto kInterval = std::chrono::milliseconds(250);

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

Progress::Progress(bool enabled, int files) : files_(files) {
    if (!enabled || !StandardErrorIsTerminal()) return;
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stop_.wait_for(lock, kQuietStart, [this] { return stopping_; })) return;
        do {
            Show();
        } while (!stop_.wait_for(lock, kInterval, [this] { return stopping_; }));
    });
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

void Progress::Show() {
    std::string line = "vintrax-update: ";
    if (files_ > 1)
        line +=
            std::to_string(filesDone_.load(std::memory_order_relaxed)) + " of " + std::to_string(files_) + " files, ";
    line += Megabytes(bytesRead_.load(std::memory_order_relaxed)) + " read";
    std::fprintf(stderr, "\r%-59.59s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace vintrax::objtool

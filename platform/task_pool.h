// One pool of worker threads for everything the tool does in parallel: files,
// and parts of one file. Whoever waits for a group of tasks runs queued tasks
// meanwhile, so groups may nest (a file's task splitting its own work) without
// asking the machine for more threads than the pool has.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vintrax::platform {

class TaskPool {
public:
    // More would only crowd the machine: the work splits into no more parts.
    static constexpr int kMostThreads = 64;

    // `threads` in all, the caller of Run included, at most kMostThreads; 1
    // runs everything on the caller. Fewer when the system cannot start that many.
    explicit TaskPool(int threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    int Threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs every task, on any of the pool's threads, and returns when all have
    // finished. If tasks throw, the first exception (in task order) is thrown
    // here once all have finished.
    void Run(std::vector<std::function<void()>> tasks);

private:
    struct Group;
    struct Item {
        std::function<void()> task;
        Group* group;
        std::size_t index;
    };

    void Work();
    void Stop() noexcept;
    static void Execute(Item& item);
    void RunFirst(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace vintrax::platform

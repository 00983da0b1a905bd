#include "platform/task_pool.h"

namespace vintrax::platform {

struct TaskPool::Group {
    std::size_t remaining = 0;
    std::vector<std::exception_ptr> errors;
};

TaskPool::TaskPool(int threads) {
    if (threads > kMostThreads) threads = kMostThreads;
    try {
        workers_.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
        for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
        // The system has no more threads (or memory) to give: the work gets done
        // by those there are, the caller's own at least.
    }
}

TaskPool::~TaskPool() { Stop(); }

void TaskPool::Stop() noexcept {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void TaskPool::Execute(Item& item) {
    try {
        item.task();
    } catch (...) {
        item.group->errors[item.index] = std::current_exception();
    }
}

// Takes the first queued task and runs it, without holding the lock meanwhile.
void TaskPool::RunFirst(std::unique_lock<std::mutex>& lock) {
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Execute(item);
    lock.lock();
    --item.group->remaining;
    changed_.notify_all();
}

void TaskPool::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        RunFirst(lock);
    }
}

void TaskPool::Run(std::vector<std::function<void()>> tasks) {
    Group group;
    group.remaining = tasks.size();
    group.errors.resize(tasks.size());
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        try {
            for (std::size_t i = 0; i < tasks.size(); ++i) queue_.push_back({std::move(tasks[i]), &group, i});
        } catch (...) {
            // Out of memory while queueing: take back what this group queued (it
            // is all at the back, and nobody has taken it yet under the lock).
            while (!queue_.empty() && queue_.back().group == &group) queue_.pop_back();
            throw;
        }
    }
    changed_.notify_all();

    std::unique_lock<std::mutex> lock(mutex_);
    while (group.remaining > 0) {
        if (queue_.empty()) {
            changed_.wait(lock, [&] { return group.remaining == 0 || !queue_.empty(); });
            continue;
        }
        // Help with whatever is queued, this group's tasks or another's.
        RunFirst(lock);
    }
    lock.unlock();
    for (const std::exception_ptr& error : group.errors) {
        if (error) std::rethrow_exception(error);
    }
}

}  // namespace vintrax::platform

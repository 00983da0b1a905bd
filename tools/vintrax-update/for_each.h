// Work on many independent items, shared out on the tool's one pool of threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/task_pool.h"

namespace vintrax::update {

// Runs work(k) for k in [0, count), in parts on the pool when there is one.
template <typename Work>
void ForEach(platform::TaskPool* pool, std::size_t count, Work work) {
    if (pool == nullptr || pool->Threads() < 2 || count < 2) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    const std::size_t parts = std::min(count, static_cast<std::size_t>(pool->Threads()) * 4);
    std::vector<std::function<void()>> tasks;
    tasks.reserve(parts);
    for (std::size_t p = 0; p < parts; ++p) {
        tasks.emplace_back([&, p] {
            for (std::size_t k = count * p / parts; k < count * (p + 1) / parts; ++k) work(k);
        });
    }
    pool->Run(std::move(tasks));
}

}  // namespace vintrax::update

#include "platform/task_pool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vintrax::platform {
namespace {

// Files run as tasks and split their own work into tasks on the same pool: a
// waiting task must help rather than block, or one thread (or two, with two
// files each waiting) would wait for ever.
TEST(TaskPool, NestedGroupsFinishOnAnyNumberOfThreads) {
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        TaskPool pool(threads);
        std::atomic<int> leaves{0};
        std::vector<std::function<void()>> files;
        for (int file = 0; file < 6; ++file) {
            files.emplace_back([&] {
                std::vector<std::function<void()>> parts(8, [&] { leaves.fetch_add(1); });
                pool.Run(std::move(parts));
            });
        }
        pool.Run(std::move(files));
        EXPECT_EQ(leaves.load(), 48);
    }
}

TEST(TaskPool, TheFirstFailureInTaskOrderIsThrownOnceAllHaveRun) {
    TaskPool pool(2);
    std::atomic<int> ran{0};
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.emplace_back([&ran, i] {
            ran.fetch_add(1);
            if (i == 1 || i == 3) throw std::runtime_error("task " + std::to_string(i));
        });
    }
    try {
        pool.Run(std::move(tasks));
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task 1");
    }
    EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace vintrax::platform

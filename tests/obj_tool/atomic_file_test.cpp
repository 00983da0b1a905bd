// The temporary-file watch must respect how the caller set up its signals.
#include "tools/vintrax-update/atomic_file.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>

#include "tests/support/files.h"

namespace vintrax::objtool {
namespace {

extern "C" void CallersOwnHandler(int) {}

TEST(AtomicFile, LeavesTheCallersSignalHandlingAsItFoundIt) {
    const std::string target = ::testing::TempDir() + "atomic_file_signals.obj";
    struct sigaction original {};
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &original), 0);
    struct sigaction own {};
    own.sa_handler = CallersOwnHandler;
    ASSERT_EQ(sigaction(SIGTERM, &own, nullptr), 0);
    // Under nohup SIGHUP is ignored: a hang-up during the write must neither kill
    // the run nor lose the file.
    signal(SIGHUP, SIG_IGN);
    {
        AtomicFile file(target);
        raise(SIGHUP);
        file.Write("o kept\n");
        file.Commit();
    }
    EXPECT_EQ(vintrax::testing::ReadFile(target), "o kept\n");

    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &CallersOwnHandler);

    sigaction(SIGHUP, &original, nullptr);
    signal(SIGTERM, SIG_DFL);
    unlink(target.c_str());
}

}  // namespace
}  // namespace vintrax::objtool

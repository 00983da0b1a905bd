// The temporary-file watch must respect how the caller set up its signals.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>

#include "tests/support/files.h"

namespace vintrax::platform {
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

// A FIFO stands for every target that is not a regular file (-o /dev/null
// above all): renaming a new file over it would replace the device for every
// other program, so the bytes must go into it instead.
TEST(AtomicFile, WritesIntoATargetThatIsNoRegularFile) {
    const std::string fifo = ::testing::TempDir() + "atomic_file_fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading first, without blocking, so that opening it for
    // writing does not block either.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        AtomicFile file(fifo);
        file.Write("o through\n");
        file.Commit();
    }
    char received[64] = {};
    const ssize_t got = read(reader, received, sizeof received - 1);
    close(reader);
    struct stat after {};
    ASSERT_EQ(lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(std::string(received, got > 0 ? static_cast<std::size_t>(got) : 0), "o through\n");
    unlink(fifo.c_str());
}

}  // namespace
}  // namespace vintrax::platform

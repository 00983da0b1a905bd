// vintrax-update --in-place killed at random moments: the file is always the
// input or the whole update, and temporary files do not pile up. Run both with
// O_TMPFILE and as on a file system without it, where temporary files have
// names from the start.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/large_scene.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temporary_folder.h"

namespace vintrax {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildRun;
using testing::ReadFile;
using testing::WriteFile;

struct Mode {
    const char* what;
    std::vector<std::string> environment;
};

const Mode kModes[] = {
    {"anonymous temporary files", {}},
    {"named temporary files",
     {"LD_PRELOAD=" VINTRAX_NO_TMPFILE_PRELOAD,
      // A sanitizer runtime must otherwise come first among the libraries.
      "ASAN_OPTIONS=verify_asan_link_order=0"}},
};

class KillTest : public testing::TemporaryFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TemporaryFolderTest::SetUp());
        work_ = dir_ / "work";
        fs::create_directory(work_);
    }

    std::vector<std::string> Command(const std::string& file) const {
        return {VINTRAX_UPDATE_TOOL, "-q", "--in-place", (work_ / file).string()};
    }

    // How long an update of `input` in scene.obj takes, the quicker of two
    // runs (the first may pay for a cold cache). Leaves the update there.
    long long MicrosecondsOfAnUpdate(const std::string& input, const ChildOptions& options) const {
        long long quickest = 0;
        for (int run = 0; run < 2; ++run) {
            WriteFile(work_ / "scene.obj", input);
            const auto start = std::chrono::steady_clock::now();
            const ChildRun full = testing::RunChild(Command("scene.obj"), dir_, options);
            const long long took =
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(full.status, 0) << full.err;
            quickest = run == 0 ? took : std::min(quickest, took);
        }
        return quickest;
    }

    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".vintrax-") != std::string::npos) names.push_back(name);
        }
        return names;
    }

    fs::path work_;
};

TEST_F(KillTest, AKilledRunLeavesTheInputOrTheWholeUpdate) {
    if (testing::kSanitized) GTEST_SKIP() << "driven by timing: the native build runs it";
    const std::string input = testing::LargeScene();
    const fs::path scene = work_ / "scene.obj";
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.what);
        ChildOptions options;
        options.environment = mode.environment;
        const long long duration = MicrosecondsOfAnUpdate(input, options);
        const std::string updated = ReadFile(scene);
        ASSERT_GT(updated.size(), 5 * input.size());

        // Fixed seed: the same moments each time, as far as the machine's speed
        // allows. A busy machine makes the timed run a poor guide, so a run that
        // ends before its kill narrows the window, and rounds go on until
        // enough kills have landed.
        std::mt19937 random(20240611);
        long long window = duration;
        int killed = 0;
        int tornOrLost = 0;
        int leftBehind = 0;
        for (int round = 0; round < 400 && killed < 40; ++round) {
            WriteFile(scene, input);
            const pid_t child = testing::StartChild(Command("scene.obj"), dir_, options);
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<long long>(0, window)(random)));
            ::kill(child, SIGKILL);
            const bool landed = testing::FinishChild(child, dir_).status == 128 + SIGKILL;
            killed += landed ? 1 : 0;
            if (!landed) window = window * 9 / 10;
            const std::string now = ReadFile(scene);
            if (now != input && now != updated) ++tornOrLost;
            leftBehind += TemporaryFiles().empty() ? 0 : 1;
        }
        EXPECT_EQ(tornOrLost, 0);
        EXPECT_GE(killed, 20) << "too few kills landed in a run to show anything";
        std::printf("%s: %d kills survived, %d temporary files left behind\n", mode.what, killed, leftBehind);
        // Named from the start, a temporary file outlives most kills during the write.
        if (!mode.environment.empty()) {
            EXPECT_GT(leftBehind, 0) << "the named temporary files were not used";
        }

        // A run after the kills removes what they left behind.
        WriteFile(scene, input);
        EXPECT_EQ(testing::RunChild(Command("scene.obj"), dir_, options).status, 0);
        EXPECT_EQ(ReadFile(scene), updated);
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
}

// A run removes the temporary files that runs which ended left behind, and only
// those: the exact name shape, its user's own, and locked by no live run
// (whatever its process id or PID namespace). Never a file that merely looks
// alike, nor one of a run still going (here: this test holds the lock).
TEST_F(KillTest, ALaterRunRemovesOnlyAbandonedTemporaryFiles) {
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {".vintrax-00ff00ff00ff00ff.tmp", true},    {".vintrax-0123456789abcdef.tmp", false},  // held below
        {".notes.vintrax-99996-aa.tmp", false},  // a user's, in the shape of an older name
        {".vintrax-00FF00FF00FF00FF.tmp", false},   {".vintrax-00ff.tmp", false},
        {".vintrax-00ff00ff00ff00ff.obj", false},   {"vintrax-00ff00ff00ff00ff.tmp", false},
        {".vintrax-00ff00ff00ff00ff00.tmp", false},
    };
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(mode.what);
        // A run that writes looks for them (an unchanged file is not written).
        WriteFile(work_ / "scene.obj", "o s\nv 0 0 0\nf 1\no vintrax[s]\n");
        for (const Case& c : cases) WriteFile(work_ / c.name, "kept?");
        const int held = ::open((work_ / cases[1].name).c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // Another user's, when there can be another user.
        const fs::path foreign = work_ / ".vintrax-aaaaaaaaaaaaaaaa.tmp";
        WriteFile(foreign, "theirs");
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(foreign.c_str(), 54321, 54321), 0);
        }
        ChildOptions options;
        options.environment = mode.environment;
        const ChildRun run = testing::RunChild(Command("scene.obj"), dir_, options);
        ::close(held);
        EXPECT_EQ(run.status, 0) << run.err;
        for (const Case& c : cases) EXPECT_EQ(fs::exists(work_ / c.name), !c.removed) << c.name;
        EXPECT_EQ(fs::exists(foreign), root);
        fs::remove(foreign);
    }
}

// SIGTERM (and SIGINT, SIGHUP) while a named temporary file exists: it goes
// with the run, and the target keeps its permission bits however it ends.
TEST_F(KillTest, TerminatedRunsRemoveTheirNamedTemporaryFile) {
    const std::string input = testing::LargeScene();
    const fs::path scene = work_ / "scene.obj";
    WriteFile(scene, input);
    ::chmod(scene.c_str(), 0640);
    ChildOptions options;
    options.environment = kModes[1].environment;
    std::mt19937 random(7);
    long long window = MicrosecondsOfAnUpdate(input, options);
    WriteFile(scene, input);
    int stopped = 0;
    for (int round = 0; round < 200 && (round < 20 || stopped <= 5); ++round) {
        const int signal = round % 3 == 0 ? SIGINT : round % 3 == 1 ? SIGTERM : SIGHUP;
        const pid_t child = testing::StartChild(Command("scene.obj"), dir_, options);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long long>(0, window)(random)));
        ::kill(child, signal);
        const ChildRun run = testing::FinishChild(child, dir_);
        stopped += run.status == 128 + signal ? 1 : 0;
        // As above: a run that ended first narrows the window.
        if (run.status == 0) window = window * 9 / 10;
        EXPECT_TRUE(run.status == 0 || run.status == 128 + signal) << run.status << run.err;
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << "round " << round;
        struct stat info {};
        ASSERT_EQ(::stat(scene.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        WriteFile(scene, input);
    }
    EXPECT_GT(stopped, 5);
}

}  // namespace
}  // namespace vintrax

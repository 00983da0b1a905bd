// vintrax-update under faults, as a user runs it: a separate process that runs
// out of memory at each of its allocations in turn.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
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

// A run needs about a thousand allocations; this only stops a runaway loop.
constexpr long long kMostAllocations = 100000;

// Marker faces, a clone whose source is missing and one held back (its source
// has no element), so that every part of the tool has work to do.
const std::string kScene =
    "mtllib scene.mtl\n"
    "o s\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 4\nvt 0.5 0.5\n"
    "usemtl vintraxMarker\nf 1/1 2/1 3/1 4/1\nusemtl body\nf 1 2 5\nf 2 3 5\n"
    "o vintrax[s] a\nv 10 0 0\nv 12 0 0\nv 12 2 0\nv 10 2 0\nusemtl vintraxMarker\nf 6 7 8 9\n"
    "o vintrax[gone]\nv 5 5 5\np 10\n"
    "o cloud\nv 1 1 1\no vintrax[cloud]\nv 3 3 3\np 12\n"
    "o vintrax[s] b\nv -1 -1 18\nv 1 1 22\nv 1 -1 18\nusemtl body\nf 13 14 15\n";

class ToolFaults : public testing::TemporaryFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TemporaryFolderTest::SetUp());
        work_ = dir_ / "work";
        fs::create_directory(work_);
    }

    // The folder the tool works in, file name -> bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(work_))
            files[entry.path().filename().string()] = ReadFile(entry.path());
        return files;
    }
    void Reset(const std::map<std::string, std::string>& files) const {
        for (const auto& entry : fs::directory_iterator(work_)) fs::remove_all(entry.path());
        for (const auto& [name, text] : files) WriteFile(work_ / name, text);
    }

    // `program` with `args`, file names in them taken as in the work folder.
    ChildRun RunIn(const char* program, const std::vector<std::string>& args, const ChildOptions& options) const {
        std::vector<std::string> command = {program};
        for (const std::string& arg : args) command.push_back(arg.front() == '-' ? arg : (work_ / arg).string());
        return testing::RunChild(command, dir_, options);
    }

    // The test build of the tool, failing at allocation `failAt` (0: none).
    ChildRun Run(const std::vector<std::string>& args, long long failAt, const std::string& input = "") const {
        std::vector<std::string> all = {"--jobs=1"};
        all.insert(all.end(), args.begin(), args.end());
        ChildOptions options;
        options.input = input;
        options.environment = {"VINTRAX_FAIL_ALLOCATION=" + std::to_string(failAt)};
        return RunIn(VINTRAX_FAILING_TOOL, all, options);
    }

    fs::path work_;
};

// Whether the announcement of the failure is in `err`; takes it out.
bool TakeAnnouncement(std::string& err, long long n) {
    const std::string line = "[test build: allocation " + std::to_string(n) + " fails]\n";
    const std::size_t at = err.find(line);
    if (at == std::string::npos) return false;
    err.erase(at, line.size());
    return true;
}

// Every allocation of a run fails in turn, until one is not needed. A run
// either ends as a run with all its memory does, or fails with exit status 2,
// saying why, with every file either as it was or as the full run writes it,
// nothing else in the folder (a page whole or not at all), and a file that
// failed left as it was.
TEST_F(ToolFaults, EachAllocationOfARunFailsInTurn) {
    struct Variant {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> inputs;  // scene files in the folder
        std::string standardInput;
    };
    const Variant variants[] = {
        {"in place, with the text report", {"--in-place", "scene.obj"}, {"scene.obj"}, ""},
        {"to another file, with the JSON report", {"--report=json", "-o", "out.obj", "scene.obj"}, {"scene.obj"}, ""},
        {"check", {"--check", "scene.obj"}, {"scene.obj"}, ""},
        {"several files in place", {"--in-place", "a.obj", "b.obj"}, {"a.obj", "b.obj"}, ""},
        {"check, with a page", {"--check", "--html", "page.html", "scene.obj"}, {"scene.obj"}, ""},
        {"standard input to standard output", {"-"}, {}, kScene},
    };
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.what);
        std::map<std::string, std::string> inputs;
        for (const std::string& name : variant.inputs) inputs[name] = kScene;
        Reset(inputs);
        const ChildRun full = Run(variant.args, 0, variant.standardInput);
        ASSERT_TRUE(full.status == 0 || full.status == 1) << full.err;
        const std::map<std::string, std::string> written = Files();

        long long n = 1;
        for (; n < kMostAllocations; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
            Reset(inputs);
            ChildRun run = Run(variant.args, n, variant.standardInput);
            const bool failed = TakeAnnouncement(run.err, n);
            const std::map<std::string, std::string> files = Files();
            if (!failed ||
                (run.status == full.status && run.out == full.out && run.err == full.err && files == written)) {
                EXPECT_EQ(run.status, full.status) << run.err;
                EXPECT_EQ(run.out, full.out);
                EXPECT_EQ(run.err, full.err);
                EXPECT_EQ(files, written);
                if (!failed) break;
                continue;
            }
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_TRUE(run.err.find("out of memory") != std::string::npos ||
                        run.err.find("the plug-in stopped before rebuilding") != std::string::npos)
                << run.err;
            bool someLeftAlone = inputs.empty();
            for (const auto& [name, text] : files) {
                const auto input = inputs.find(name);
                if (input == inputs.end()) {
                    // An output of its own, the page: whole (showing a file
                    // that failed, with its error), or not there.
                    if (written.count(name) == 0 || !text.starts_with("<!DOCTYPE html>\n") ||
                        !text.ends_with("</html>\n"))
                        ADD_FAILURE() << "a file that should not be there: " << name;
                    continue;
                }
                EXPECT_TRUE(text == input->second || text == written.at(name)) << name << " is damaged";
                someLeftAlone = someLeftAlone || text == input->second;
            }
            EXPECT_TRUE(someLeftAlone) << "the file that failed was written";
            // Standard output has the JSON report, whole, or nothing: no part of a scene.
            const bool wholeReport = run.out.starts_with("{\"version\":1,") && run.out.ends_with("}}\n");
            EXPECT_TRUE(run.out.empty() || (wholeReport && variant.args.front() == "--report=json")) << run.out;
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(n, 1);
        EXPECT_LT(n, kMostAllocations);
        std::printf("%s: %lld allocation points failed in turn\n", variant.what, n - 1);
    }
}

// A face with millions of corners on one line of hundreds of megabytes, whose
// indexes a rebuilt clone before it shifts: read, carried and written back.
TEST_F(ToolFaults, ALineOfHundredsOfMegabytesIsReadAndWrittenBack) {
    if (testing::kSanitized) GTEST_SKIP() << "gigabytes under the sanitizer; the native build runs it";
    const std::string small = "o s\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no vintrax[s]\nv 5 5 5\np 4\n";
    WriteFile(work_ / "small.obj", small);
    const ChildRun smallRun = RunIn(VINTRAX_UPDATE_TOOL, {"-q", "small.obj"}, {});
    ASSERT_EQ(smallRun.status, 0) << smallRun.err;

    // The clone goes from one vertex to three: every later index grows by 2.
    constexpr int kVertices = 1000000;
    constexpr int kCorners = 31000000;
    std::string big = "o big\n";
    char number[32];
    for (int v = 0; v < kVertices; ++v) {
        std::snprintf(number, sizeof number, "v %d 0 0\n", v % 1000);
        big += number;
    }
    std::string face = "f";
    std::string shifted = "f";
    for (int c = 0; c < kCorners; ++c) {
        const int index = 5 + c % kVertices;
        std::snprintf(number, sizeof number, " %d", index);
        face += number;
        std::snprintf(number, sizeof number, " %d", index + 2);
        shifted += number;
    }
    ASSERT_GT(face.size(), 200u << 20);
    WriteFile(work_ / "scene.obj", small + big + face + "\n");
    const ChildRun run = RunIn(VINTRAX_UPDATE_TOOL, {"-q", "--in-place", "scene.obj"}, {});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFile(work_ / "scene.obj") == smallRun.out + big + shifted + "\n");
}

// Memory that runs out for real, at whatever stage: the file too large to read
// at all, or enough to read it but not to update or write it. Every run either
// completes or fails as out of memory with the file as it was.
TEST_F(ToolFaults, RunningOutOfAddressSpaceFailsCleanly) {
    if (testing::kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit";
    const std::string input = testing::LargeScene();
    WriteFile(work_ / "scene.obj", input);
    ASSERT_EQ(RunIn(VINTRAX_UPDATE_TOOL, {"-q", "--in-place", "scene.obj"}, {}).status, 0);
    const std::string updated = ReadFile(work_ / "scene.obj");
    int outOfMemory = 0;
    int completed = 0;
    struct Limit {
        long megabytes;
        const char* jobs;  // with a second thread, glibc's malloc tries for an arena of its own
    };
    for (const Limit limit :
         {Limit{16, "--jobs=1"}, Limit{32, "--jobs=1"}, Limit{48, "--jobs=1"}, Limit{64, "--jobs=1"},
          Limit{96, "--jobs=1"}, Limit{128, "--jobs=1"}, Limit{256, "--jobs=1"}, Limit{32, "--jobs=2"},
          Limit{128, "--jobs=2"}, Limit{256, "--jobs=2"}}) {
        SCOPED_TRACE(std::to_string(limit.megabytes) + " MB, " + limit.jobs);
        WriteFile(work_ / "scene.obj", input);
        ChildOptions options;
        options.addressSpaceLimit = limit.megabytes << 20;
        const ChildRun run = RunIn(VINTRAX_UPDATE_TOOL, {"-q", limit.jobs, "--in-place", "scene.obj"}, options);
        const std::string now = ReadFile(work_ / "scene.obj");
        if (run.status == 0) {
            EXPECT_TRUE(now == updated);
            ++completed;
        } else {
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find("scene.obj: out of memory"), std::string::npos) << run.err;
            EXPECT_TRUE(now == input) << "the input was changed";
            ++outOfMemory;
        }
        EXPECT_EQ(Files().size(), 1u) << "a temporary file was left";
    }
    // A file larger than all the memory there is (sparse: it costs no disk).
    const fs::path scene = work_ / "scene.obj";
    WriteFile(scene, input);
    fs::resize_file(scene, 1ul << 30);
    struct stat before {};
    ASSERT_EQ(::stat(scene.c_str(), &before), 0);
    ChildOptions options;
    options.addressSpaceLimit = 256l << 20;
    const ChildRun run = RunIn(VINTRAX_UPDATE_TOOL, {"-q", "--in-place", "scene.obj"}, options);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("scene.obj: out of memory"), std::string::npos) << run.err;
    struct stat after {};
    ASSERT_EQ(::stat(scene.c_str(), &after), 0);
    EXPECT_TRUE(after.st_ino == before.st_ino && after.st_size == before.st_size &&
                after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
        << "the input was changed";
    EXPECT_EQ(Files().size(), 1u) << "a temporary file was left";
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(completed, 0);
}

}  // namespace
}  // namespace vintrax

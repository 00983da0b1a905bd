// Reading a file in chunks on several threads must not make it larger in
// memory: the material and group tables are shared, not copied per chunk.
// Peak sizes of the tool as a separate process; no timing.
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temporary_folder.h"

namespace vintrax::update {
namespace {

namespace fs = std::filesystem;

// About 32 MB, well above the size where reading splits into chunks: half of
// it the names of 1,000 groups of 20 KB, each its own, half geometry; every
// tenth part a clone of the one before.
std::string ManyLongGroupNames() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string text;
    text.reserve(34 << 20);
    long long base = 1;
    for (int part = 0; part < 1000; ++part) {
        text += part % 10 == 9 ? "o vintrax[part_" + std::to_string(part - 1) + "]\ng "
                               : "o part_" + std::to_string(part) + "\ng ";
        for (int i = 0; i < 20000; ++i) text += static_cast<char>(letter(random));
        text += "\n";
        for (int v = 0; v < 300; ++v) {
            text += "v " + std::to_string(part) + "." + std::to_string(v) + " " + std::to_string(v % 17) + ".25 " +
                    std::to_string(v % 5) + ".5\n";
        }
        for (int f = 0; f + 2 < 300; ++f) {
            text += "f " + std::to_string(base + f) + " " + std::to_string(base + f + 1) + " " +
                    std::to_string(base + f + 2) + "\n";
        }
        base += 300;
    }
    return text;
}

class ChunkMemory : public vintrax::testing::TemporaryFolderTest {};

TEST_F(ChunkMemory, ReadingOnEightThreadsNeedsNoMoreThanOnOne) {
    const fs::path scene = dir_ / "scene.obj";
    vintrax::testing::WriteFile(scene, ManyLongGroupNames());
    ASSERT_GT(fs::file_size(scene), 30u << 20);  // reading splits at 16 MB

    const auto peak = [&](const std::string& jobs) {
        const vintrax::testing::ChildRun run = vintrax::testing::RunChild(
            {VINTRAX_UPDATE_TOOL, "-q", "--check", jobs, "--plugin", VINTRAX_LIBRARY, scene.string()}, dir_);
        // Every clone is up to date or out of date: 0 or 1, never a failure.
        EXPECT_LE(run.status, 1) << run.err;
        return run.peakBytes;
    };
    const double one = peak("-j1");
    const double eight = peak("-j8");
    EXPECT_LE(eight, one * 1.2) << "peak at -j1: " << one / 1e6 << " MB, at -j8: " << eight / 1e6 << " MB";
}

}  // namespace
}  // namespace vintrax::update

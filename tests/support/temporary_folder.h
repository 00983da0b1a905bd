// A folder of each test's own, made fresh before the test and removed with
// everything in it after, so that no test sees another's files. POSIX only.
#pragma once

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace vintrax::testing {

class TemporaryFolderTest : public ::testing::Test {
protected:
    // `mode`: the folder's permission bits. Only its owner may enter it unless
    // a test needs other users to.
    explicit TemporaryFolderTest(mode_t mode = 0700) : mode_(mode) {}

    void SetUp() override {
        // Named after the suite: a folder a killed run leaves says whose it is.
        std::string name = "vintrax-";
        for (const char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
        dir_ = pattern;
        ASSERT_EQ(::chmod(dir_.c_str(), mode_), 0) << dir_;
    }

    void TearDown() override {
        if (dir_.empty()) return;
        std::error_code ignored;
        // A test may have taken the owner's own rights on the folder away.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    std::filesystem::path dir_;

private:
    mode_t mode_;
};

}  // namespace vintrax::testing

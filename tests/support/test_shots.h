#pragma once
// The pictures a test writes to be looked at after it failed (a window's pixels, the
// screen): each run of a test keeps them in a folder of its own beside the build,
// test-shots/<suite>.<test>-<process>[-<repeat>], so that runs side by side (the same test
// with and without a window manager, the shuffled whole binary beside its single tests)
// never overwrite each other's. A test that passes leaves no folder; one that fails has
// its folder named after its result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace orva::testing_util {

namespace shots {

// The repeat GoogleTest runs (--gtest_repeat), 0 for the first.
inline int& Repeat() {
    static int repeat = 0;
    return repeat;
}

inline std::string FolderOf(const ::testing::TestInfo& info) {
    std::string name = std::string(info.test_suite_name()) + "." + info.name();
    for (char& c : name)
        if (c == '/') c = '_';  // parameterised tests
    name += "-" + std::to_string(::getpid());
    if (Repeat() > 0) name += "-" + std::to_string(Repeat() + 1);
    return std::string(ORVA_BINARY_DIR) + "/test-shots/" + name;
}

// Removes the folder of a test that passed, names it after one that failed.
class Sweeper : public ::testing::EmptyTestEventListener {
    void OnTestIterationStart(const ::testing::UnitTest&, int iteration) override { Repeat() = iteration; }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const std::string folder = FolderOf(info);
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) return;
        if (info.result()->Failed()) {
            std::printf("[  SHOTS   ] %s.%s: the pictures it kept are in %s\n", info.test_suite_name(), info.name(),
                        folder.c_str());
            std::fflush(stdout);
        } else {
            std::filesystem::remove_all(folder, error);
        }
    }
};

inline const bool kSweeper = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Sweeper);
    return true;
}();

}  // namespace shots

// The folder of the running test's pictures, made when missing.
inline std::string ShotFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = info != nullptr ? shots::FolderOf(*info)
                                               : std::string(ORVA_BINARY_DIR) + "/test-shots/" +
                                                     std::to_string(::getpid());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

// Where the running test keeps the picture of that name.
inline std::string ShotPath(const std::string& name) { return ShotFolder() + "/" + name; }

}  // namespace orva::testing_util

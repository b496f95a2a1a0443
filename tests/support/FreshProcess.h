#pragma once

// The program's model state and its generator belong to the process and cannot be rewound.
// Under ctest every test has a process of its own; a run of the whole binary shares one, so a
// test that needs the load-time state hands itself to a new process when another test went
// first, and checks that process's outcome.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace freshprocess {

// Call once from every test's SetUp in the binary.
inline int& TestsStarted()
{
    static int started = 0;
    return started;
}

// True when the current test was run in a fresh process instead (its outcome is checked here).
inline bool RanInFreshProcess()
{
    if (TestsStarted() == 1) return false;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "'" + self + "' --gtest_filter=" + test->test_suite_name() + "." + test->name() + " 2>&1";
    std::string output;
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) {
        ADD_FAILURE() << "could not start " << command;
        return true;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr)
        output += buffer;
    EXPECT_EQ(::pclose(child), 0) << "in a fresh process:\n" << output;
    return true;
}

} // namespace freshprocess

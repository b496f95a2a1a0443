#pragma once

// State built once per process (the pixel format request) cannot be rewound. Under ctest every
// test has a process of its own; a run of the whole binary shares one, so a test that needs the
// load-time state hands itself to a new process when another test went first, and checks that
// process's outcome.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace freshprocess {

// The running test program's file and a shell command line that runs it.
inline std::string SelfCommand()
{
#if defined(_WIN32)
    return std::string("\"") + _pgmptr + "\"";
#else
    return "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "'";
#endif
}

inline FILE* OpenPipe(const std::string& Command)
{
#if defined(_WIN32)
    return ::_popen(Command.c_str(), "r");
#else
    return ::popen(Command.c_str(), "r");
#endif
}

inline int ClosePipe(FILE* Pipe)
{
#if defined(_WIN32)
    return ::_pclose(Pipe);
#else
    return ::pclose(Pipe);
#endif
}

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
    const std::string command =
        SelfCommand() + " --gtest_filter=" + test->test_suite_name() + "." + test->name() + " 2>&1";
    std::string output;
    FILE* child = OpenPipe(command);
    if (child == nullptr) {
        ADD_FAILURE() << "could not start " << command;
        return true;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, child) != nullptr)
        output += buffer;
    EXPECT_EQ(ClosePipe(child), 0) << "in a fresh process:\n" << output;
    return true;
}

} // namespace freshprocess

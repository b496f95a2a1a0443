#pragma once

// Child processes for the window tests: started in process groups of their own, their output
// captured, killed and reaped; and the small text helpers the harness reads their output with.

#include <functional>
#include <string>
#include <vector>

namespace windowtest {

// A hang guard for the X tools the harness runs; none takes more than a moment normally.
inline constexpr double ToolTimeoutSeconds = 60;

struct TLaunch {
    std::vector<std::string> Arguments;
    std::vector<std::string> Environment;
    std::string Directory;
    // Descriptors for the child's standard output and error; -1: /dev/null.
    int Stdout = -1;
    int Stderr = -1;
    // Given to the child as descriptor 3 when not -1.
    int Extra = -1;
};

// A launch of the command with the test's environment as BaseEnvironment gives it.
TLaunch Launching(std::vector<std::string> Arguments);
// Starts a child in a process group of its own (so it and its children can be killed
// together); returns its pid, or -1. A signal that ends the test (Ctrl+C, SIGTERM) kills every
// such group not yet reaped, and each child is sent SIGTERM if the test ends without that.
int Spawn(const TLaunch& Launch);
// waitpid for a child Spawn started (Wait false: WNOHANG); what it returns.
int Reap(int Pid, int* Status, bool Wait);
// The exit code of a finished child: its own, or 128 + the signal that ended it.
int ExitCodeOf(int Status);
// Kills a process group with Signal, then with SIGKILL if the leader has not gone after
// GraceSeconds; reaps the leader.
void KillAndReap(int Pid, int Signal, double GraceSeconds);
// Whether the child Pid has ended (and reaps it then).
bool Ended(int Pid);
// Reads from Fd until Done holds for what was read, the other end is closed or the timeout has
// passed (TimedOut then true).
std::string ReadUntil(int Fd, double TimeoutSeconds, const std::function<bool(const std::string&)>& Done,
                      bool* TimedOut = nullptr);
// Runs a command to completion, its standard output collected (standard error goes to the
// test's unless Launch says otherwise); killed after the timeout, ExitCode then -1.
std::string Capture(const TLaunch& Launch, int* ExitCode, double TimeoutSeconds = ToolTimeoutSeconds);

// The test's environment without the variables that would steer a child to another display.
std::vector<std::string> BaseEnvironment();
void SetVariable(std::vector<std::string>& Environment, const std::string& Name, const std::string& Value);
void UnsetVariable(std::vector<std::string>& Environment, const std::string& Name);

// Waits for Condition, polling; false if it did not hold within the timeout.
bool PollUntil(const std::function<bool()>& Condition, double TimeoutSeconds);

std::string ReadFile(const std::string& Path);
std::vector<std::string> SplitLines(const std::string& Text);
std::string Trim(const std::string& Text);
// The first window id among the lines of an X tool's output, 0 if none.
unsigned long FirstWindowId(const std::string& Output);
// A window id as the X tools write it (0x...).
std::string Hex(unsigned long Window);

} // namespace windowtest

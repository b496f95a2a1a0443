/*
 * Starts the pieces of a test desktop as child processes of one script and holds their pids until
 * they are killed. The private Start does the shared work: it launches the script, reads its
 * output until a line says "ready", and hands back the lines it printed. StartServer or Attach has
 * to come first, because the display stored there is what Start passes on to the window manager
 * and the compositor. The pieces share one temporary folder, which the destructor reads for logs
 * before deleting it.
 */
#include "DesktopSession.h"

#include "Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace windowtest {

namespace {

// weston is tried three times, each for up to 20 s.
constexpr double StartTimeoutSeconds = 90;

// The "=" is part of the comparison, so a longer name with the same beginning does not match.
// "DISPLAY=:7" asked for DISPLAY gives ":7"; without a matching line the result is empty.
std::string ValueOf(const std::vector<std::string>& Variables, const std::string& Name)
{
    for (const auto& line : Variables)
        if (line.rfind(Name + "=", 0) == 0) return line.substr(Name.size() + 1);
    return {};
}

} // namespace

TDesktopSession::TDesktopSession()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array. On failure
    // Directory_ stays empty, which Start reports as its error.
    char directory[] = "/tmp/starfield-desktop-XXXXXX";
    if (mkdtemp(directory) != nullptr) Directory_ = directory;
}

TDesktopSession::~TDesktopSession()
{
    // The window manager and the compositor are clients of the server, so they go first. A pid of
    // -1, for a piece not started or already killed, makes the call return at once.
    KillAndReap(CompositorPid_, SIGTERM, 2);
    KillAndReap(WindowManagerPid_, SIGTERM, 2);
    KillAndReap(ServerPid_, SIGTERM, 5);
    if (Directory_.empty()) return;
    if (::testing::Test::HasFailure() && !Why_.empty()) std::cerr << Why_ << "\n";
    // Logs reads the files in Directory_, so it has to run before the folder is removed.
    if (::testing::Test::HasFailure()) std::cerr << Logs();
    std::error_code error;
    std::filesystem::remove_all(Directory_, error);
}

bool TDesktopSession::Start(const std::vector<std::string>& Arguments, int& Pid,
                            std::vector<std::string>& Variables)
{
    if (Directory_.empty()) {
        Why_ = "cannot make a folder for the desktop's logs";
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        Why_ = "cannot make a pipe for " + Arguments.front();
        return false;
    }
    // The script's standard error gets a file per piece, such as xvfb.why. That extension keeps it
    // out of Logs, which takes .log files.
    const std::string errors = Directory_ + "/" + Arguments.front() + ".why";
    const int errorFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    TLaunch launch;
    launch.Arguments = {STARFIELD_DESKTOP_SCRIPT};
    launch.Arguments.insert(launch.Arguments.end(), Arguments.begin(), Arguments.end());
    launch.Environment = BaseEnvironment();
    // Empty while the server itself is being started. BaseEnvironment drops the caller's DISPLAY,
    // so later pieces depend on this line to find the server.
    if (!Display_.empty()) SetVariable(launch.Environment, "DISPLAY", Display_);
    SetVariable(launch.Environment, "DESKTOP_DIR", Directory_);
    launch.Stdout = pipeFds[1];
    launch.Stderr = errorFd;
    Pid = Spawn(launch);
    // With the parent's write end closed, a script that exits early gives end of file, and
    // ReadUntil returns then instead of sitting out the 90 seconds.
    close(pipeFds[1]);
    if (errorFd >= 0) close(errorFd);

    auto said = [](const std::string& Output) {
        const auto lines = SplitLines(Output);
        return std::find(lines.begin(), lines.end(), "ready") != lines.end();
    };
    const std::string output = ReadUntil(pipeFds[0], StartTimeoutSeconds, said);
    // ReadUntil also returns on end of file and on timeout, so the output is tested again.
    const bool ready = said(output);
    close(pipeFds[0]);
    if (!ready) {
        Why_ = Trim(ReadFile(errors));
        if (Why_.empty())
            Why_ = Arguments.front() + " did not start in " + std::to_string(StartTimeoutSeconds) + " s";
        // Resetting the pid after the kill keeps the destructor from signalling a number the
        // system may have given to another process.
        KillAndReap(Pid, SIGKILL, 1);
        Pid = -1;
        return false;
    }
    Variables = SplitLines(output);
    return true;
}

bool TDesktopSession::StartServer(int Width, int Height, int Depth, bool CoreFonts)
{
    // A 1280 by 1024 screen of depth 24 becomes the argument "1280x1024x24".
    std::vector<std::string> arguments{"xvfb", std::to_string(Width) + "x" + std::to_string(Height) + "x" +
                                                   std::to_string(Depth)};
    if (!CoreFonts) arguments.insert(arguments.end(), {"-fp", "built-ins"});
    std::vector<std::string> variables;
    if (!Start(arguments, ServerPid_, variables)) return false;
    Display_ = ValueOf(variables, "DISPLAY");
    return true;
}

// ServerPid_ stays -1 here, which is why neither the destructor nor KillServer ends a server that
// was attached to.
bool TDesktopSession::Attach(const std::string& Display)
{
    Display_ = Display;
    TLaunch launch = Launching({"/bin/sh", "-c", "xdpyinfo >/dev/null 2>&1"});
    // Launching starts from BaseEnvironment, which has no DISPLAY, so xdpyinfo must be given the
    // one to test.
    SetVariable(launch.Environment, "DISPLAY", Display);
    int code = 0;
    Capture(launch, &code);
    if (code != 0) Why_ = "no X server answers on " + Display;
    return code == 0;
}

bool TDesktopSession::StartWindowManager()
{
    std::vector<std::string> variables;
    return Start({"window-manager"}, WindowManagerPid_, variables);
}

bool TDesktopSession::StartCompositor(int Scale)
{
    std::vector<std::string> variables;
    if (!Start({"weston", std::to_string(Scale)}, CompositorPid_, variables)) return false;
    WaylandDisplay_ = ValueOf(variables, "WAYLAND_DISPLAY");
    RuntimeDirectory_ = ValueOf(variables, "XDG_RUNTIME_DIR");
    return true;
}

// Display_ keeps its value. The pids become -1 so that the destructor does not kill and wait for
// the same processes again.
void TDesktopSession::KillServer()
{
    KillAndReap(WindowManagerPid_, SIGKILL, 2);
    WindowManagerPid_ = -1;
    KillAndReap(ServerPid_, SIGKILL, 5);
    ServerPid_ = -1;
}

void TDesktopSession::KillCompositor(int Signal)
{
    KillAndReap(CompositorPid_, Signal, 5);
    CompositorPid_ = -1;
}

std::string TDesktopSession::Logs() const
{
    // The last lines of each, without the Xvfb's notes on display numbers it found taken (many
    // when many servers start at once), so that they do not push the test's own failure out of
    // a shortened report.
    constexpr std::size_t Shown = 25;
    std::string logs;
    std::error_code error;
    // With the error argument, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(Directory_, error)) {
        if (entry.path().extension() != ".log") continue;
        std::vector<std::string> lines = SplitLines(ReadFile(entry.path().string()));
        std::erase_if(lines, [](const std::string& Line) { return Line.rfind("_XSERVTrans", 0) == 0; });
        if (lines.empty()) continue;
        logs += "--- " + entry.path().filename().string() + " (its last lines) ---\n";
        // 60 lines start at index 35. The comparison guards the unsigned subtraction, which would
        // wrap around for fewer than 25 lines.
        for (std::size_t i = lines.size() > Shown ? lines.size() - Shown : 0; i < lines.size(); ++i)
            logs += lines[i] + "\n";
    }
    return logs;
}

} // namespace windowtest

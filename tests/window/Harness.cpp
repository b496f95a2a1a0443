#include "Harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

extern char** environ;

namespace windowtest {

namespace {

using TClock = std::chrono::steady_clock;

// How often conditions are polled.
constexpr auto PollInterval = std::chrono::milliseconds(20);
// A hang guard for the X tools the harness runs; none takes more than a moment normally.
constexpr double ToolTimeoutSeconds = 60;

// Waits for Condition, polling; false if it did not hold within the timeout.
bool PollUntil(const std::function<bool()>& Condition, double TimeoutSeconds)
{
    const auto deadline = TClock::now() + std::chrono::duration<double>(TimeoutSeconds);
    for (;;) {
        if (Condition()) return true;
        if (TClock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

// The test's environment without the variables that would steer a child to another display.
std::vector<std::string> BaseEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "SDL_VIDEODRIVER" ||
            name == "XAUTHORITY" || name.rfind("STARFIELD_PROBE_", 0) == 0)
            continue;
        result.push_back(text);
    }
    return result;
}

void SetVariable(std::vector<std::string>& Environment, const std::string& Name, const std::string& Value)
{
    for (auto& entry : Environment) {
        if (entry.rfind(Name + "=", 0) == 0) {
            entry = Name + "=" + Value;
            return;
        }
    }
    Environment.push_back(Name + "=" + Value);
}

void UnsetVariable(std::vector<std::string>& Environment, const std::string& Name)
{
    std::erase_if(Environment, [&Name](const std::string& Entry) { return Entry.rfind(Name + "=", 0) == 0; });
}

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

// Starts a child in a process group of its own (so it and its children can be killed
// together); returns its pid, or -1.
pid_t Spawn(const TLaunch& Launch)
{
    std::vector<char*> argv;
    for (const auto& argument : Launch.Arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : Launch.Environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(Launch.Stdout >= 0 ? Launch.Stdout : null, 1);
    dup2(Launch.Stderr >= 0 ? Launch.Stderr : null, 2);
    if (Launch.Extra >= 0) dup2(Launch.Extra, 3);
    if (!Launch.Directory.empty() && chdir(Launch.Directory.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// The exit code of a finished child: its own, or 128 + the signal that ended it.
int ExitCodeOf(int Status)
{
    if (WIFEXITED(Status)) return WEXITSTATUS(Status);
    if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
    return -1;
}

// Kills a process group with Signal, then with SIGKILL if the leader has not gone after
// GraceSeconds; reaps the leader.
void KillAndReap(pid_t Pid, int Signal, double GraceSeconds)
{
    if (Pid <= 0) return;
    kill(-Pid, Signal);
    int status = 0;
    const bool gone = PollUntil([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, GraceSeconds);
    if (!gone) {
        kill(-Pid, SIGKILL);
        waitpid(Pid, &status, 0);
    }
}

// Runs a command to completion, its standard output collected; killed after the timeout.
std::string Capture(const TLaunch& Launch, int* ExitCode, double TimeoutSeconds = ToolTimeoutSeconds)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (ExitCode != nullptr) *ExitCode = -1;
        return {};
    }
    TLaunch launch = Launch;
    launch.Stdout = pipeFds[1];
    if (launch.Stderr < 0) launch.Stderr = 2;
    const pid_t pid = Spawn(launch);
    close(pipeFds[1]);
    std::string output;
    const auto deadline = TClock::now() + std::chrono::duration<double>(TimeoutSeconds);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd entry{pipeFds[0], POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    int status = 0;
    if (timedOut) {
        std::cerr << "harness: killed after " << TimeoutSeconds << " s: " << Launch.Arguments.back() << "\n";
        kill(-pid, SIGKILL);
    }
    if (pid > 0) waitpid(pid, &status, 0);
    if (ExitCode != nullptr) *ExitCode = pid > 0 && !timedOut ? ExitCodeOf(status) : -1;
    return output;
}

std::string ShellOnDisplay(const std::string& Display, const std::string& Command, int* ExitCode)
{
    TLaunch launch;
    launch.Arguments = {"/bin/sh", "-c", Command};
    launch.Environment = BaseEnvironment();
    if (!Display.empty()) SetVariable(launch.Environment, "DISPLAY", Display);
    return Capture(launch, ExitCode);
}

std::string ReadFile(const std::string& Path)
{
    std::ifstream file(Path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::stringstream stream(Text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string Trim(const std::string& Text)
{
    const auto first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = Text.find_last_not_of(" \t\r\n");
    return Text.substr(first, last - first + 1);
}

// The first window id among the lines of xdotool's output, 0 if none.
unsigned long FirstWindowId(const std::string& Output)
{
    for (const auto& line : SplitLines(Output)) {
        const std::string id = Trim(line);
        if (id.empty()) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(id.c_str(), &end, 0);
        if (end != id.c_str() && value != 0) return value;
    }
    return 0;
}

// A PPM (P6, maxval 255) in memory; empty if it is not one.
TImage ParsePpm(const std::string& Data)
{
    TImage image;
    std::size_t at = 0;
    auto token = [&]() -> std::string {
        for (;;) {
            while (at < Data.size() && std::isspace(static_cast<unsigned char>(Data[at])) != 0)
                ++at;
            if (at < Data.size() && Data[at] == '#') {
                while (at < Data.size() && Data[at] != '\n')
                    ++at;
                continue;
            }
            break;
        }
        const std::size_t start = at;
        while (at < Data.size() && std::isspace(static_cast<unsigned char>(Data[at])) == 0)
            ++at;
        return Data.substr(start, at - start);
    };
    if (token() != "P6") return image;
    const int width = std::atoi(token().c_str());
    const int height = std::atoi(token().c_str());
    const int maxval = std::atoi(token().c_str());
    if (width <= 0 || height <= 0 || maxval != 255 || at >= Data.size()) return image;
    ++at; // the single white-space character before the pixels
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    if (Data.size() - at < size) return image;
    image.Width = width;
    image.Height = height;
    image.Rgb.assign(Data.begin() + static_cast<std::ptrdiff_t>(at),
                     Data.begin() + static_cast<std::ptrdiff_t>(at + size));
    return image;
}

TGeometry ParseXwininfo(const std::string& Output, int ExitCode)
{
    TGeometry geometry;
    if (ExitCode != 0) return geometry;
    bool sawWidth = false;
    for (const auto& raw : SplitLines(Output)) {
        const std::string line = Trim(raw);
        auto value = [&line](const char* Key, int& Into) {
            if (line.rfind(Key, 0) != 0) return false;
            Into = std::atoi(line.c_str() + std::strlen(Key));
            return true;
        };
        if (line.rfind("xwininfo: Window id:", 0) == 0) {
            const auto open = line.find('"');
            const auto close = line.rfind('"');
            if (open != std::string::npos && close > open)
                geometry.Name = line.substr(open + 1, close - open - 1);
        } else if (value("Absolute upper-left X:", geometry.X) ||
                   value("Absolute upper-left Y:", geometry.Y) || value("Height:", geometry.Height)) {
        } else if (value("Width:", geometry.Width)) {
            sawWidth = true;
        } else if (line.rfind("Map State:", 0) == 0) {
            geometry.Viewable = line.find("IsViewable") != std::string::npos;
        }
    }
    geometry.Valid = sawWidth;
    return geometry;
}

// The parent of a window, from xwininfo -children; 0 if unknown.
unsigned long ParentOf(const TXServer& Server, unsigned long Window, unsigned long* Root)
{
    int code = 0;
    const std::string output = Run(Server, "xwininfo -children -id " + Hex(Window), &code);
    if (code != 0) return 0;
    unsigned long parent = 0;
    for (const auto& raw : SplitLines(output)) {
        const std::string line = Trim(raw);
        auto idAfter = [&line](const char* Key) -> unsigned long {
            if (line.rfind(Key, 0) != 0) return 0;
            return std::strtoul(line.c_str() + std::strlen(Key), nullptr, 0);
        };
        if (const auto root = idAfter("Root window id:"); root != 0 && Root != nullptr) *Root = root;
        if (const auto value = idAfter("Parent window id:"); value != 0) parent = value;
    }
    return parent;
}

std::string CurrentTestName()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) return "harness";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

} // namespace

std::string ProbeExecutable()
{
    return STARFIELD_PROBE_EXECUTABLE;
}

std::string ShippedExecutable()
{
    return STARFIELD_SHIPPED_EXECUTABLE;
}

std::string AssetsDirectory()
{
    return STARFIELD_ASSETS_DIR;
}

TXServer::TXServer(TXServerOptions Options) : Options_(Options)
{
    if (!Options.Existing.empty()) {
        Display_ = Options.Existing;
        int code = 0;
        Run(*this, "xdpyinfo >/dev/null 2>&1", &code);
        Started_ = code == 0;
        if (!Started_) Why_ = "no X server answers on " + Display_;
        return;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        Why_ = "cannot make a pipe for Xvfb";
        return;
    }
    char logTemplate[] = "/tmp/starfield-xvfb-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    TLaunch launch;
    launch.Arguments = {"Xvfb",
                        "-displayfd",
                        "3",
                        "-screen",
                        "0",
                        std::to_string(Options.Width) + "x" + std::to_string(Options.Height) + "x" +
                            std::to_string(Options.Depth),
                        "-nolisten",
                        "tcp",
                        "-noreset"};
    launch.Environment = BaseEnvironment();
    launch.Stderr = logFd;
    launch.Extra = pipeFds[1];
    ServerPid_ = Spawn(launch);
    close(pipeFds[1]);

    std::string number;
    const auto deadline = TClock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) break;
        pollfd entry{pipeFds[0], POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[64];
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        number.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    const std::string serverLog = logFd >= 0 ? ReadFile(logTemplate) : "";
    if (logFd >= 0) {
        close(logFd);
        unlink(logTemplate);
    }
    number = Trim(number);
    if (ServerPid_ <= 0 || number.empty()) {
        Why_ = "Xvfb did not start (is it installed?)";
        if (!serverLog.empty()) Why_ += ": " + Trim(serverLog);
        KillAndReap(ServerPid_, SIGKILL, 1);
        ServerPid_ = -1;
        return;
    }
    Display_ = ":" + number;

    if (Options.WindowManager) {
        TLaunch wm;
        wm.Arguments = {"openbox", "--sm-disable"};
        wm.Environment = BaseEnvironment();
        SetVariable(wm.Environment, "DISPLAY", Display_);
        WindowManagerPid_ = Spawn(wm);
        // The window manager is ready once it has announced itself on the root window.
        bool exited = false;
        const bool ready = PollUntil(
            [this, &exited] {
                int status = 0;
                if (WindowManagerPid_ > 0 &&
                    waitpid(WindowManagerPid_, &status, WNOHANG) == WindowManagerPid_) {
                    exited = true;
                    WindowManagerPid_ = -1;
                    return true;
                }
                int code = 0;
                const auto output = Run(*this, "xprop -root _NET_SUPPORTING_WM_CHECK", &code);
                return code == 0 && output.find("window id") != std::string::npos;
            },
            20);
        if (WindowManagerPid_ <= 0 || !ready || exited) {
            Why_ = "openbox did not start on " + Display_ + (exited ? " (it exited; is it installed?)" : "");
            return;
        }
    }
    Started_ = true;
}

TXServer::~TXServer()
{
    KillAndReap(WindowManagerPid_, SIGTERM, 2);
    KillAndReap(ServerPid_, SIGTERM, 5);
}

std::string Run(const TXServer& Server, const std::string& Command, int* ExitCode)
{
    return ShellOnDisplay(Server.Display(), Command, ExitCode);
}

TProgram::TProgram(const TXServer& Server, TProgramOptions Options) : TProgram(&Server, std::move(Options)) {}

TProgram::TProgram(TProgramOptions Options) : TProgram(nullptr, std::move(Options)) {}

TProgram::TProgram(const TXServer* Server, TProgramOptions Options) : Server_(Server)
{
    char directory[] = "/tmp/starfield-window-test-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        ADD_FAILURE() << "cannot make a working directory";
        return;
    }
    Directory_ = directory;
    if (Options.WithStarBitmap) {
        std::error_code error;
        std::filesystem::copy_file(AssetsDirectory() + "/star.bmp", Directory_ + "/star.bmp", error);
        if (error) ADD_FAILURE() << "cannot copy " << AssetsDirectory() << "/star.bmp: " << error.message();
    }
    TLaunch launch;
    launch.Arguments = Options.Launcher;
    launch.Arguments.push_back(Options.Executable.empty() ? ProbeExecutable() : Options.Executable);
    launch.Arguments.insert(launch.Arguments.end(), Options.Arguments.begin(), Options.Arguments.end());
    launch.Environment = BaseEnvironment();
    if (Server_ != nullptr) SetVariable(launch.Environment, "DISPLAY", Server_->Display());
    SetVariable(launch.Environment, "STARFIELD_PROBE_LOG", LogPath());
    SetVariable(launch.Environment, "LP_NUM_THREADS", "1");
#if defined(STARFIELD_SANITIZED)
    // The GL driver and D-Bus leave allocations at exit (some in modules already unloaded, so
    // no suppression can name them); unless the test's runner says otherwise, leaks go unchecked.
    if (std::getenv("ASAN_OPTIONS") == nullptr)
        SetVariable(launch.Environment, "ASAN_OPTIONS", "detect_leaks=0");
#endif
    for (const auto& [name, value] : Options.Environment)
        SetVariable(launch.Environment, name, value);
    for (const auto& name : Options.Unset)
        UnsetVariable(launch.Environment, name);
    launch.Directory = Options.WorkingDirectory.empty() ? Directory_ : Options.WorkingDirectory;
    const int out =
        open((Directory_ + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err =
        open((Directory_ + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    launch.Stdout = out;
    launch.Stderr = err;
    Pid_ = Spawn(launch);
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    if (Pid_ <= 0) ADD_FAILURE() << "cannot start " << launch.Arguments[0];
}

TProgram::~TProgram()
{
    if (Pid_ > 0 && !ExitCode_) KillAndReap(Pid_, SIGKILL, 5);
    if (Directory_.empty()) return;
    if (::testing::Test::HasFailure()) {
        // Left in place for a look, and the essentials shown with the failure.
        std::cerr << "Program directory kept: " << Directory_
                  << "\n--- probe log (swap lines: the first, the last and their count) ---\n";
        const auto log = Log();
        const auto swaps = LinesWithPrefix(log, "swap ");
        bool firstSwap = true;
        for (const auto& line : log) {
            if (line.rfind("swap ", 0) != 0) {
                std::cerr << line << "\n";
            } else if (firstSwap) {
                std::cerr << line << "\n";
                firstSwap = false;
            }
        }
        if (swaps.size() > 1) std::cerr << swaps.back() << "\n";
        std::cerr << swaps.size() << " swaps\n--- stderr ---\n" << Stderr() << "---\n";
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(Directory_, error);
}

std::string TProgram::LogPath() const
{
    return Directory_ + "/probe.log";
}

std::vector<std::string> TProgram::Log() const
{
    std::string text = ReadFile(LogPath());
    // A line being written has no newline yet; it is left for the next read.
    const auto lastNewline = text.rfind('\n');
    text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    return SplitLines(text);
}

bool TProgram::WaitForLog(const std::function<bool(const std::vector<std::string>&)>& Predicate,
                          double TimeoutSeconds) const
{
    return PollUntil([&] { return Predicate(Log()); }, TimeoutSeconds);
}

bool TProgram::WaitForLogLine(const std::string& Prefix, double TimeoutSeconds) const
{
    return WaitForLog([&Prefix](const auto& Lines) { return CountPrefix(Lines, Prefix) > 0; },
                      TimeoutSeconds);
}

bool TProgram::WaitForMoreSwaps(long Count, double TimeoutSeconds) const
{
    const auto now = static_cast<long>(CountPrefix(Log(), "swap "));
    return WaitForLog(
        [now, Count](const auto& Lines) {
            return static_cast<long>(CountPrefix(Lines, "swap ")) >= now + Count;
        },
        TimeoutSeconds);
}

std::optional<int> TProgram::WaitForExit(double TimeoutSeconds)
{
    if (ExitCode_) return ExitCode_;
    if (Pid_ <= 0) return std::nullopt;
    PollUntil(
        [this] {
            int status = 0;
            if (waitpid(Pid_, &status, WNOHANG) != Pid_) return false;
            ExitCode_ = ExitCodeOf(status);
            return true;
        },
        TimeoutSeconds);
    return ExitCode_;
}

bool TProgram::Running()
{
    return !WaitForExit(0).has_value() && Pid_ > 0;
}

void TProgram::Signal(int Number) const
{
    if (Pid_ > 0 && !ExitCode_) kill(Pid_, Number);
}

std::string TProgram::Stderr() const
{
    return ReadFile(Directory_ + "/stderr.txt");
}

unsigned long TProgram::Window(double TimeoutSeconds) const
{
    if (Server_ == nullptr || Pid_ <= 0) return 0;
    unsigned long window = 0;
    PollUntil(
        [&] {
            window =
                FirstWindowId(Run(*Server_, "xdotool search --onlyvisible --pid " + std::to_string(Pid_)));
            return window != 0;
        },
        TimeoutSeconds);
    return window;
}

double TProgram::CpuSeconds() const
{
    const std::string stat = ReadFile("/proc/" + std::to_string(Pid_) + "/stat");
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::stringstream fields(stat.substr(paren + 2));
    // After the command come state (field 3) ... utime (14) and stime (15).
    std::vector<std::string> values;
    for (std::string value; fields >> value && values.size() < 13;)
        values.push_back(value);
    if (values.size() < 13) return -1;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(values[11]) + std::stod(values[12])) / ticks;
}

TGeometry Geometry(const TXServer& Server, unsigned long Window)
{
    int code = 0;
    const std::string output = Run(Server, "xwininfo -id " + Hex(Window), &code);
    return ParseXwininfo(output, code);
}

TGeometry FrameGeometry(const TXServer& Server, unsigned long Window)
{
    // The frame is the window's ancestor just below the root.
    unsigned long root = 0;
    unsigned long current = Window;
    for (int depth = 0; depth < 16; ++depth) {
        const unsigned long parent = ParentOf(Server, current, &root);
        if (parent == 0 || parent == root) break;
        current = parent;
    }
    return Geometry(Server, current);
}

std::vector<unsigned long> WindowsTitled(const TXServer& Server, const std::string& Title)
{
    std::vector<unsigned long> windows;
    const std::string quoted = "\"" + Title + "\":";
    for (const auto& raw : SplitLines(Run(Server, "xwininfo -root -tree"))) {
        const std::string line = Trim(raw);
        const auto space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, quoted.size(), quoted) != 0) continue;
        const unsigned long id = std::strtoul(line.c_str(), nullptr, 0);
        if (id != 0) windows.push_back(id);
    }
    return windows;
}

bool DismissBox(const TXServer& Server, const std::string& Title, double TimeoutSeconds)
{
    const auto deadline = TClock::now() + std::chrono::duration<double>(TimeoutSeconds);
    auto left = [&deadline] { return std::chrono::duration<double>(deadline - TClock::now()).count(); };
    std::vector<unsigned long> boxes;
    if (!PollUntil([&] { return !(boxes = WindowsTitled(Server, Title)).empty(); }, TimeoutSeconds))
        return false;
    // The box may not be listening for keys the moment it is mapped, so keep pressing until
    // it has gone.
    while (left() > 0) {
        for (const auto box : boxes)
            Run(Server, "xdotool key --window " + Hex(box) + " Return");
        if (PollUntil([&] { return WindowsTitled(Server, Title).empty(); },
                      std::min(1.0, std::max(0.0, left()))))
            return true;
        boxes = WindowsTitled(Server, Title);
    }
    return false;
}

bool RequestClose(const TXServer& Server, unsigned long Window)
{
    int code = 0;
    Run(Server, std::string("'") + STARFIELD_CLOSE_WINDOW_EXECUTABLE + "' " + Hex(Window), &code);
    return code == 0;
}

std::array<int, 3> TImage::Pixel(int X, int Y) const
{
    if (X < 0 || Y < 0 || X >= Width || Y >= Height) return {-1, -1, -1};
    const std::size_t at =
        (static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)) * 3;
    return {Rgb[at], Rgb[at + 1], Rgb[at + 2]};
}

void TImage::WritePpm(const std::string& Path) const
{
    std::ofstream file(Path, std::ios::binary);
    file << "P6\n" << Width << " " << Height << "\n255\n";
    file.write(reinterpret_cast<const char*>(Rgb.data()), static_cast<std::streamsize>(Rgb.size()));
}

void TImage::WritePng(const std::string& Path) const
{
    const std::string ppm = Path + ".ppm";
    WritePpm(ppm);
    TLaunch launch;
    launch.Arguments = {"convert", ppm, Path};
    launch.Environment = BaseEnvironment();
    int code = 0;
    Capture(launch, &code);
    if (code == 0) std::remove(ppm.c_str());
}

TImage Screenshot(const TXServer& Server)
{
    int code = 0;
    const std::string data = Run(Server, "import -window root -depth 8 ppm:-", &code);
    if (code != 0) return {};
    return ParsePpm(data);
}

TImage ReadPpm(const std::string& Path)
{
    return ParsePpm(ReadFile(Path));
}

std::string ArtifactPath(const std::string& Name)
{
    const std::filesystem::path directory = std::filesystem::current_path() / "window-artifacts";
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    return (directory / (CurrentTestName() + "-" + Name)).string();
}

std::vector<TSwap> Swaps(const std::vector<std::string>& Log)
{
    std::vector<TSwap> swaps;
    for (const auto& line : Log) {
        TSwap swap;
        if (std::sscanf(line.c_str(), "swap %ld spin=%f tilt=%f distance=%f mirror=%d", &swap.Number,
                        &swap.Spin, &swap.Tilt, &swap.Distance, &swap.Mirror) == 5)
            swaps.push_back(swap);
    }
    return swaps;
}

int CountLines(const std::vector<std::string>& Log, const std::string& Line)
{
    return static_cast<int>(std::count(Log.begin(), Log.end(), Line));
}

int CountPrefix(const std::vector<std::string>& Log, const std::string& Prefix)
{
    return static_cast<int>(std::count_if(
        Log.begin(), Log.end(), [&Prefix](const std::string& L) { return L.rfind(Prefix, 0) == 0; }));
}

std::vector<std::string> LinesWithPrefix(const std::vector<std::string>& Log, const std::string& Prefix)
{
    std::vector<std::string> lines;
    for (const auto& line : Log)
        if (line.rfind(Prefix, 0) == 0) lines.push_back(line);
    return lines;
}

TOtherWindow::TOtherWindow(const TXServer& Server, const std::string& Geometry) : Server_(Server)
{
    const std::string title = "starfield-other-" + std::to_string(getpid()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    TLaunch launch;
    launch.Arguments = {"xlogo", "-geometry", Geometry, "-title", title};
    launch.Environment = BaseEnvironment();
    SetVariable(launch.Environment, "DISPLAY", Server.Display());
    Pid_ = Spawn(launch);
    PollUntil(
        [&] {
            Window_ = FirstWindowId(Run(Server_, "xdotool search --onlyvisible --name '^" + title + "$'"));
            return Window_ != 0;
        },
        20);
}

TOtherWindow::~TOtherWindow()
{
    KillAndReap(Pid_, SIGTERM, 2);
}

void TOtherWindow::Focus() const
{
    if (Window_ != 0) Run(Server_, "xdotool windowfocus --sync " + Hex(Window_));
}

std::string Hex(unsigned long Window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", Window);
    return text;
}

std::string SwapPrefix(long Number)
{
    return "swap " + std::to_string(Number) + " ";
}

int PaintsBefore(const std::vector<std::string>& Log, long Number)
{
    int paints = 0;
    for (const auto& line : Log) {
        if (line.rfind(SwapPrefix(Number), 0) == 0) break;
        if (line == "handler OnPaint") ++paints;
    }
    return paints;
}

int Brightest(const std::array<int, 3>& Pixel)
{
    return std::max({Pixel[0], Pixel[1], Pixel[2]});
}

std::string Dump(const TImage& Image, const std::string& Name)
{
    const std::string path = ArtifactPath(Name + ".png");
    Image.WritePng(path);
    return path;
}

std::vector<TSwap> WaitUntilFrozen(const TProgram& Program)
{
    std::size_t count = Swaps(Program.Log()).size();
    for (int quiet = 0, round = 0; round < 100; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t now = Swaps(Program.Log()).size();
        quiet = now == count ? quiet + 1 : 0;
        count = now;
        if (quiet == 10) return Swaps(Program.Log());
    }
    return {};
}

double PixelsPerUnit(int ClientHeight)
{
    return ClientHeight / (2.0 * 15.0 * std::tan(22.5 * std::acos(-1.0) / 180.0));
}

} // namespace windowtest

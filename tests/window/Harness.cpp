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

// The environment of a client of the server's Wayland compositor.
std::vector<std::string> WaylandEnvironment(const TXServer& Server)
{
    std::vector<std::string> environment = BaseEnvironment();
    SetVariable(environment, "WAYLAND_DISPLAY", Server.WaylandDisplay());
    SetVariable(environment, "XDG_RUNTIME_DIR", Server.RuntimeDirectory());
    return environment;
}

// A top-level window as weston's scene graph shows it: its view's address (unique in the
// compositor, so it serves as the window's id), the client's process, the title and app id,
// and where it lies on the output, in the output's own units.
struct TView {
    unsigned long Id = 0;
    // Top-level windows are xdg_toplevel; the parts of a frame a client draws, wl_subsurface.
    std::string Role;
    int Pid = 0;
    std::string Title, AppId;
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The top-level windows and subsurfaces weston shows, from `weston-debug scene-graph`, topmost
// first. A view line reads: View 0 (role xdg_toplevel, PID 4985, surface ID 27, top-level
// window '' of starfield, 0x5596ae873520): and the next one: position: (167, 153) -> (815, 660).
std::vector<TView> AllViews(const TXServer& Server)
{
    std::vector<TView> views;
    const auto lines = SplitLines(RunWaylandClient(Server, "weston-debug scene-graph 2>/dev/null"));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string line = Trim(lines[i]);
        if (line.rfind("View ", 0) != 0) continue;
        TView view;
        if (const auto role = line.find("(role "); role != std::string::npos)
            view.Role = line.substr(role + 6, line.find(',', role) - role - 6);
        if (view.Role != "xdg_toplevel" && view.Role != "wl_subsurface" && view.Role != "wl_pointer-cursor")
            continue;
        if (const auto pid = line.find("PID "); pid != std::string::npos)
            view.Pid = std::atoi(line.c_str() + pid + 4);
        const auto comma = line.rfind(", 0x");
        if (comma == std::string::npos) continue;
        view.Id = std::strtoul(line.c_str() + comma + 2, nullptr, 16);
        const auto open = line.find("top-level window '");
        const auto of = line.rfind("' of ");
        if (open != std::string::npos && of != std::string::npos && of > open) {
            view.Title = line.substr(open + 18, of - open - 18);
            view.AppId = line.substr(of + 5, comma - of - 5);
        }
        if (std::sscanf(Trim(lines[i + 1]).c_str(), "position: (%d, %d) -> (%d, %d)", &view.Left, &view.Top,
                        &view.Right, &view.Bottom) != 4)
            continue;
        views.push_back(view);
    }
    return views;
}

// The top-level windows alone.
std::vector<TView> Views(const TXServer& Server)
{
    auto views = AllViews(Server);
    std::erase_if(views, [](const TView& View) { return View.Role != "xdg_toplevel"; });
    return views;
}

std::optional<TView> ViewOf(const TXServer& Server, unsigned long Window)
{
    for (const auto& view : Views(Server))
        if (view.Id == Window) return view;
    return std::nullopt;
}

// Presses the pointer button with Super held at the server's pixel X,Y and drags it by
// DX,DY: weston's move (button 1) or resize (button 3) of the window there.
void SuperDrag(const TXServer& Server, int Button, int X, int Y, int DX, int DY)
{
    auto at = [&](double Part) {
        return std::to_string(X + static_cast<int>(DX * Part)) + " " +
               std::to_string(Y + static_cast<int>(DY * Part));
    };
    const std::string button = std::to_string(Button);
    Run(Server, "xdotool " + Server.PointerTo(X, Y) + " keydown super mousedown " + button + " mousemove " +
                    at(0.5) + " sleep 0.1 mousemove " + at(1) + " sleep 0.1 mouseup " + button +
                    " keyup super");
}

} // namespace

void PrintTo(const TWindowSystem& System, std::ostream* Out)
{
    *Out << System.Name;
}

std::string SystemName(const ::testing::TestParamInfo<TWindowSystem>& Info)
{
    return Info.param.Name;
}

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
    // weston's window must fit on the screen with its output scaled.
    const int scale = Options.System.Wayland ? Options.System.Scale : 0;
    const int Width = std::max(Options.Width, 1280 * scale + 64);
    const int Height = std::max(Options.Height, 1024 * scale + 64);
    char logTemplate[] = "/tmp/starfield-xvfb-XXXXXX";
    const int logFd = mkstemp(logTemplate);
    TLaunch launch;
    launch.Arguments = {
        "Xvfb",
        "-displayfd",
        "3",
        "-screen",
        "0",
        std::to_string(Width) + "x" + std::to_string(Height) + "x" + std::to_string(Options.Depth),
        "-nolisten",
        "tcp",
        "-noreset"};
    if (!Options.CoreFonts) launch.Arguments.insert(launch.Arguments.end(), {"-fp", "built-ins"});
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
        // openbox announces itself before it manages windows, and a window mapped in between is
        // never managed: it stays unmapped, and SDL waits for ever for it to be mapped. The
        // first time openbox runs for a user it builds its font cache there, so on a fresh
        // machine that lasts seconds. It is ready once it takes a window of its own into its
        // client list; each try maps a new one, as a window it missed stays missed.
        int code = 0;
        Run(*this,
            "for try in $(seq 30); do xlogo -geometry 20x20+0+0 >/dev/null 2>&1 & logo=$!; managed=1; "
            "for i in 1 2 3 4 5 6 7 8 9 10; do "
            "if xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -q 'window id # 0x'; then managed=0; break; "
            "fi; "
            "sleep 0.1; done; kill $logo 2>/dev/null; wait $logo 2>/dev/null; "
            "[ $managed = 0 ] && exit 0; done; exit 1",
            &code);
        if (code != 0) {
            Why_ = "openbox on " + Display_ + " did not manage a window within 30 s";
            return;
        }
    }
    if (Options.System.Wayland) {
        // weston 10's shell client now and then fails as it starts, and weston quits: try again.
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            if (attempt > 0) {
                KillAndReap(CompositorPid_, SIGKILL, 2);
                CompositorPid_ = -1;
                std::error_code error;
                std::filesystem::remove_all(RuntimeDirectory_, error);
            }
            started = StartCompositor();
        }
        if (!started) return;
    }
    Started_ = true;
}

bool TXServer::StartCompositor()
{
    char runtime[] = "/tmp/starfield-wayland-XXXXXX";
    if (mkdtemp(runtime) == nullptr) {
        Why_ = "cannot make a runtime directory for weston";
        return false;
    }
    // mkdtemp makes it 0700, as Wayland clients insist.
    RuntimeDirectory_ = runtime;
    WaylandDisplay_ = "wayland-starfield";
    const std::string log = RuntimeDirectory_ + "/weston.log";
    TLaunch launch;
    launch.Arguments = {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + WaylandDisplay_,
                        "--width=1280", "--height=1024", "--idle-time=0",
                        "--scale=" + std::to_string(Options_.System.Scale),
                        // For weston-debug, which reads the scene graph.
                        "--debug", "--log=" + log};
    launch.Environment = BaseEnvironment();
    SetVariable(launch.Environment, "DISPLAY", Display_);
    SetVariable(launch.Environment, "XDG_RUNTIME_DIR", RuntimeDirectory_);
    CompositorPid_ = Spawn(launch);
    // Ready once its window is on the screen and it answers its clients.
    unsigned long window = 0;
    bool exited = false;
    const bool ready = PollUntil(
        [&] {
            int status = 0;
            if (CompositorPid_ > 0 && waitpid(CompositorPid_, &status, WNOHANG) == CompositorPid_) {
                exited = true;
                CompositorPid_ = -1;
                return true;
            }
            if (window == 0)
                window =
                    FirstWindowId(Run(*this, "xdotool search --onlyvisible --class '^Weston Compositor$'"));
            // Its shell client has made the background and the panel: a pointer entering
            // before that can bring the shell client down, and weston with it.
            const std::string graph = RunWaylandClient(*this, "weston-debug scene-graph 2>/dev/null");
            return window != 0 && graph.find("background for output") != std::string::npos &&
                   graph.find("panel for output") != std::string::npos;
        },
        20);
    if (!ready || exited) {
        Why_ = "weston did not start on " + Display_ + (exited ? " (it exited; is it installed?)" : "") +
               ": " + Trim(ReadFile(log));
        return false;
    }
    // Keys go to weston's window whichever window the pointer is in; the pointer waits in the
    // output's bottom right corner, out of the way.
    Run(*this, "xdotool windowfocus --sync " + Hex(window));
    Run(*this, "xdotool " + PointerTo(1280 * Options_.System.Scale - 1, 1024 * Options_.System.Scale - 1));
    // Still there a moment later: weston quits if its shell client fails as it starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    if (waitpid(CompositorPid_, &status, WNOHANG) == CompositorPid_) {
        CompositorPid_ = -1;
        Why_ = "weston quit as it started: " + Trim(ReadFile(log));
        return false;
    }
    return true;
}

std::string TXServer::PointerTo(int X, int Y) const
{
    const std::string there = "mousemove --sync " + std::to_string(X) + " " + std::to_string(Y);
    if (!Wayland()) return there;
    // weston's X11 backend moves its pointer by the X pointer's motion since the last event,
    // stopping at the output's edges, and puts it at the X pointer's place only as the pointer
    // enters its window: so the two drift apart. Leaving the window (the screen is wider) and
    // entering it again at the place puts weston's pointer exactly there.
    return "mousemove --sync " + std::to_string(1280 * Scale() + 32) + " 16 " + there;
}
void TXServer::KillCompositor(int Signal)
{
    KillAndReap(CompositorPid_, Signal, 5);
    CompositorPid_ = -1;
}

TXServer::~TXServer()
{
    KillAndReap(CompositorPid_, SIGTERM, 2);
    KillAndReap(WindowManagerPid_, SIGTERM, 2);
    KillAndReap(ServerPid_, SIGTERM, 5);
    if (!RuntimeDirectory_.empty()) {
        if (::testing::Test::HasFailure())
            std::cerr << "--- weston's log ---\n" << ReadFile(RuntimeDirectory_ + "/weston.log") << "---\n";
        std::error_code error;
        std::filesystem::remove_all(RuntimeDirectory_, error);
    }
}

void TXServer::Kill()
{
    KillAndReap(WindowManagerPid_, SIGKILL, 2);
    WindowManagerPid_ = -1;
    KillAndReap(ServerPid_, SIGKILL, 5);
    ServerPid_ = -1;
}

std::string Run(const TXServer& Server, const std::string& Command, int* ExitCode)
{
    return ShellOnDisplay(Server.Display(), Command, ExitCode);
}

std::string RunWaylandClient(const TXServer& Server, const std::string& Command, int* ExitCode)
{
    TLaunch launch;
    launch.Arguments = {"/bin/sh", "-c", Command};
    launch.Environment = WaylandEnvironment(Server);
    return Capture(launch, ExitCode);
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
    if (Options.Prepare) Options.Prepare(Directory_);
    TLaunch launch;
    launch.Arguments = Options.Launcher;
    launch.Arguments.push_back(Options.Executable.empty() ? ProbeExecutable() : Options.Executable);
    launch.Arguments.insert(launch.Arguments.end(), Options.Arguments.begin(), Options.Arguments.end());
    launch.Environment = BaseEnvironment();
    if (Server_ != nullptr && Server_->Wayland()) {
        launch.Environment = WaylandEnvironment(*Server_);
        SetVariable(launch.Environment, "SDL_VIDEODRIVER", "wayland");
    } else if (Server_ != nullptr) {
        SetVariable(launch.Environment, "DISPLAY", Server_->Display());
    }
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
            if (Server_->Wayland()) {
                for (const auto& view : Views(*Server_))
                    if (view.Pid == Pid_) window = view.Id;
            } else {
                window = FirstWindowId(
                    Run(*Server_, "xdotool search --onlyvisible --pid " + std::to_string(Pid_)));
            }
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
    if (Server.Wayland()) {
        TGeometry geometry;
        const auto view = ViewOf(Server, Window);
        if (!view) return geometry;
        // weston's window is at 0,0 and shows the output scaled up.
        const int scale = Server.Scale();
        geometry.X = view->Left * scale;
        geometry.Y = view->Top * scale;
        geometry.Width = (view->Right - view->Left) * scale;
        geometry.Height = (view->Bottom - view->Top) * scale;
        geometry.Name = view->Title;
        geometry.Viewable = true;
        geometry.Valid = true;
        return geometry;
    }
    int code = 0;
    const std::string output = Run(Server, "xwininfo -id " + Hex(Window), &code);
    return ParseXwininfo(output, code);
}

TGeometry FrameGeometry(const TXServer& Server, unsigned long Window)
{
    // A Wayland compositor draws no frame of its own around a window here.
    if (Server.Wayland()) return Geometry(Server, Window);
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

std::string WindowClass(const TXServer& Server, unsigned long Window)
{
    if (Server.Wayland()) {
        const auto view = ViewOf(Server, Window);
        return view ? view->AppId : "";
    }
    // WM_CLASS(STRING) = "instance", "class"
    const std::string output = Trim(Run(Server, "xprop -id " + Hex(Window) + " WM_CLASS 2>/dev/null"));
    const auto close = output.rfind('"');
    const auto open =
        close == std::string::npos || close == 0 ? std::string::npos : output.rfind('"', close - 1);
    return open == std::string::npos ? "" : output.substr(open + 1, close - open - 1);
}

std::vector<unsigned long> WindowsTitled(const TXServer& Server, const std::string& Title)
{
    std::vector<unsigned long> windows;
    if (Server.Wayland()) {
        for (const auto& view : Views(Server))
            if (view.Title == Title) windows.push_back(view.Id);
        return windows;
    }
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
    // The key moves the X focus to the box; with no window manager to give it back, it is
    // given back here to the window that had it.
    const unsigned long focused =
        Server.Wayland() ? 0 : FirstWindowId(Run(Server, "xdotool getwindowfocus 2>/dev/null"));
    auto giveBack = [&] {
        if (focused > 1 && Geometry(Server, focused).Viewable)
            Run(Server, "xdotool windowfocus " + Hex(focused));
        return true;
    };
    // The box may not be listening for keys the moment it is mapped, so keep pressing until
    // it has gone.
    while (left() > 0) {
        // SDL shows the box with zenity when it is installed (a GTK window, which ignores the
        // synthetic key events of xdotool key --window), or else with its own X11 box: so the
        // key is a real one, sent to the box with the focus. On Wayland the box has the focus
        // in weston, whose window has the X focus.
        for (const auto box : boxes)
            Run(Server, Server.Wayland() ? std::string("xdotool key Return")
                                         : "xdotool windowfocus " + Hex(box) + " key Return");
        if (PollUntil([&] { return WindowsTitled(Server, Title).empty(); },
                      std::min(1.0, std::max(0.0, left()))))
            return giveBack();
        boxes = WindowsTitled(Server, Title);
    }
    return false;
}

bool HasBoxFonts(const TXServer& Server)
{
    // The pattern SDL 2's X11 message box loads its font set with.
    int code = 0;
    const std::string fonts =
        Run(Server, "xlsfonts -fn '-*-*-medium-r-normal--*-120-*-*-*-*-*-*' 2>/dev/null", &code);
    return code == 0 && !Trim(fonts).empty();
}

bool RequestClose(const TXServer& Server, unsigned long Window)
{
    if (Server.Wayland()) {
        // weston has no close command of its own: a window's close button is in the frame
        // the client draws (libdecor's), a title bar as wide as the window just above it with
        // the button at its right end. A click there is what the user does.
        const auto views = AllViews(Server);
        const auto window =
            std::find_if(views.begin(), views.end(), [&](const TView& V) { return V.Id == Window; });
        if (window == views.end()) return false;
        for (const auto& bar : views) {
            if (bar.Role != "wl_subsurface" || bar.Pid != window->Pid || bar.Bottom != window->Top ||
                bar.Left != window->Left || bar.Right != window->Right)
                continue;
            const int scale = Server.Scale();
            const int height = bar.Bottom - bar.Top;
            int code = 0;
            Run(Server,
                "xdotool " +
                    Server.PointerTo((bar.Right - height * 3 / 4) * scale, (bar.Top + height / 2) * scale) +
                    " click 1",
                &code);
            return code == 0;
        }
        return false;
    }
    int code = 0;
    Run(Server, std::string("'") + STARFIELD_CLOSE_WINDOW_EXECUTABLE + "' " + Hex(Window), &code);
    return code == 0;
}

void Focus(const TXServer& Server, unsigned long Window)
{
    if (!Server.Wayland()) {
        Run(Server, "xdotool windowfocus --sync " + Hex(Window));
        return;
    }
    const TGeometry geometry = Geometry(Server, Window);
    if (!geometry.Valid) return;
    Run(Server, "xdotool " +
                    Server.PointerTo(geometry.X + geometry.Width / 2, geometry.Y + geometry.Height / 2) +
                    " click 1");
}

void Resize(const TXServer& Server, unsigned long Window, int Width, int Height)
{
    if (!Server.Wayland()) {
        Run(Server, "xdotool windowsize --sync " + Hex(Window) + " " + std::to_string(Width) + " " +
                        std::to_string(Height));
        return;
    }
    const TGeometry geometry = Geometry(Server, Window);
    if (!geometry.Valid) return;
    // From inside the corner, so that weston moves the right and bottom edges.
    const int inset = 20 * Server.Scale();
    SuperDrag(Server, 3, geometry.X + geometry.Width - inset, geometry.Y + geometry.Height - inset,
              Width - geometry.Width, Height - geometry.Height);
}

void Move(const TXServer& Server, unsigned long Window, int X, int Y)
{
    if (!Server.Wayland()) {
        Run(Server,
            "xdotool windowmove --sync " + Hex(Window) + " " + std::to_string(X) + " " + std::to_string(Y));
        return;
    }
    const TGeometry geometry = Geometry(Server, Window);
    if (!geometry.Valid) return;
    SuperDrag(Server, 1, geometry.X + geometry.Width / 2, geometry.Y + geometry.Height / 2, X - geometry.X,
              Y - geometry.Y);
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

TImage Crop(const TImage& Screen, const TGeometry& Window)
{
    TImage image;
    image.Width = Window.Width;
    image.Height = Window.Height;
    for (int y = 0; y < Window.Height; ++y)
        for (int x = 0; x < Window.Width; ++x)
            for (const int channel : Screen.Pixel(Window.X + x, Window.Y + y))
                image.Rgb.push_back(static_cast<unsigned char>(std::max(channel, 0)));
    return image;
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

TOtherWindow::TOtherWindow(const TXServer& Server, const std::string& Geometry, unsigned long Clear)
    : Server_(Server)
{
    if (Server.Wayland()) {
        TLaunch launch;
        launch.Arguments = {"weston-flower"};
        launch.Environment = WaylandEnvironment(Server);
        Pid_ = Spawn(launch);
        PollUntil(
            [&] {
                for (const auto& view : Views(Server_))
                    if (view.Pid == Pid_) Window_ = view.Id;
                return Window_ != 0;
            },
            20);
        const TGeometry clear = Clear != 0 ? windowtest::Geometry(Server, Clear) : TGeometry{};
        if (Window_ == 0 || !clear.Valid) return;
        // weston places windows at random; the output is wide enough for this one to the left
        // or the right of the other, below the panel.
        const TGeometry own = windowtest::Geometry(Server, Window_);
        const int gap = 8 * Server.Scale();
        const int x = clear.X >= own.Width + 2 * gap ? gap : clear.X + clear.Width + gap;
        Move(Server, Window_, x, 40 * Server.Scale());
        PollUntil([&] { return windowtest::Geometry(Server, Window_).X == x; }, 10);
        return;
    }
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
    if (Window_ != 0) windowtest::Focus(Server_, Window_);
}

std::string MissingBitmapLine(const TProgram& Program)
{
    return "starfield_probe: cannot read star.bmp in " +
           std::filesystem::canonical(Program.Directory()).string() + ": no such file\n";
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

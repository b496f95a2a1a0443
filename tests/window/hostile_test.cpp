// Starts made hostile, each on a private desktop: standard error closed, the compositor going as
// the program starts, a window the display refuses, descriptors running out, names that are not
// printable, the program file replaced while it runs, a driver that shows nothing, and a window
// sized past what the GL draws.

#include "Process.h"
#include "Rows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace windowtest;

namespace {

constexpr double Timeout = 30;
// Far longer than any of these ends takes; a program that waits or spins never ends.
constexpr double HangSeconds = 10;

std::vector<std::string> NonEmptyLines(const std::string& Text)
{
    std::vector<std::string> lines = SplitLines(Text);
    std::erase(lines, std::string());
    return lines;
}

bool StartsWith(const std::string& Text, const std::string& Prefix)
{
    return Text.rfind(Prefix, 0) == 0;
}

// A launcher that runs the program through sh with Shell before it ("ulimit -n 8;"), or after
// its arguments ("2>&-").
std::vector<std::string> Shell(const std::string& Before, const std::string& After = "")
{
    return {"/bin/sh", "-c", Before + " exec \"$0\" \"$@\" " + After};
}

// The exit code of the child Pid (started with Spawn), or nothing if it has not ended within
// HangSeconds; it is killed then.
std::optional<int> EndOf(int Pid)
{
    int status = 0;
    if (PollUntil([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, HangSeconds))
        return ExitCodeOf(status);
    KillAndReap(Pid, SIGKILL, 2);
    return std::nullopt;
}

// The program's window appeared, or it ended: which came first within Seconds.
struct TOutcome {
    unsigned long Window = 0;
    std::optional<int> Code;
};
TOutcome WindowOrEnd(TProgram& Program, double Seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    TOutcome outcome;
    while (std::chrono::steady_clock::now() < deadline) {
        outcome.Code = Program.WaitForExit(0);
        if (outcome.Code) return outcome;
        outcome.Window = Program.Window(0.2);
        if (outcome.Window != 0) return outcome;
    }
    return outcome;
}

class HostileStart : public TWindowCase<TRow> {};

} // namespace

// Started with standard error closed (2>&-) in a folder without star.bmp, the program would hand
// descriptor 2 to the display's connection and write its first line into the protocol stream,
// then wait for ever. It opens 0-2 itself first: the box comes, after it the window, and the
// program ends as asked.
TEST_P(HostileStart, StandardErrorClosedAtStartHoldsNothingUp)
{
    TProgram program(
        Desktop(),
        {.Executable = ShippedExecutable(), .WithStarBitmap = false, .Launcher = Shell("", "2>&-")});
    ASSERT_TRUE(Desktop().DismissBox("starfield", Timeout)) << "no box came";
    ASSERT_NE(program.Window(Timeout), 0u) << "the window did not open";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(HangSeconds), 0);
}

// The folder's name goes into the star.bmp line with its control characters escaped: a newline
// does not split the line, and an escape sequence does not reach the terminal.
TEST_P(HostileStart, TheFolderIsNamedWithItsControlCharactersEscaped)
{
    char parent[] = "/tmp/starfield-names-XXXXXX";
    ASSERT_NE(mkdtemp(parent), nullptr);
    const std::string folder = std::string(parent) + "/a\x1b[31mred\nstarfield_probe: \x1b]0;owned\x07";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    TProgram program(Desktop(), {.WithStarBitmap = false,
                                 .Environment = {{"STARFIELD_PROBE_BOXES", "log"}},
                                 .WorkingDirectory = folder});
    EXPECT_NE(program.Window(Timeout), 0u) << "the window did not open";
    const std::string expected = "starfield_probe: cannot read star.bmp in " + std::string(parent) +
                                 "/a\\x1b[31mred\\nstarfield_probe: \\x1b]0;owned\\x07: no such file";
    EXPECT_EQ(NonEmptyLines(program.Stderr()), std::vector<std::string>{expected});
    std::filesystem::remove_all(parent);
}

// The program file replaced while the program runs: its messages still carry the name it started
// with, not "starfield (deleted)", which is what the system says of the file by then.
TEST_P(HostileStart, TheProgramKeepsTheNameItStartedWith)
{
    char folder[] = "/tmp/starfield-replaced-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string copy = std::string(folder) + "/starfield";
    std::filesystem::copy_file(ProbeExecutable(), copy);
    TProgram program(Desktop(), {.Executable = copy});
    ASSERT_NE(program.Window(Timeout), 0u) << "the window did not open";
    ASSERT_TRUE(program.WaitForMoreSwaps(2, Timeout));
    std::filesystem::remove(copy);
    std::filesystem::copy_file(ProbeExecutable(), copy);
    // The one message a running program still writes: the display gone.
    if (Row().Has(KillableServer))
        Desktop().KillServer();
    else
        Desktop().KillCompositor(SIGKILL);
    EXPECT_EQ(program.WaitForExit(HangSeconds), 1);
    const auto lines = NonEmptyLines(program.Stderr());
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_TRUE(StartsWith(lines.front(), "starfield: lost the connection to the display ("))
        << lines.front();
    std::filesystem::remove_all(folder);
}

// Start-up waiting on star.bmp for ever (a file system that never answers, whose read waits in
// the kernel where no handler runs): a quit signal still ends the program, by that signal, a few
// seconds later, rather than being ignored for as long as the read waits.
TEST_P(HostileStart, AQuitSignalEndsAStartWaitingOnStarBmp)
{
    char folder[] = "/tmp/starfield-stalled-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string mark = std::string(folder) + "/reading";
    // Under AddressSanitizer its runtime would have to come first.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    TProgram program(Desktop(),
                     {.Environment = {{"LD_PRELOAD", STARFIELD_STALLED_READ_LIBRARY},
                                      {"STARFIELD_STALLED_READ_MARK", mark},
                                      {"ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") +
                                                           ":verify_asan_link_order=0"}}});
    ASSERT_TRUE(program.WaitForLog([&](const auto&) { return std::filesystem::exists(mark); }, Timeout))
        << "star.bmp was not read";
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(HangSeconds), 128 + SIGTERM);
    std::filesystem::remove_all(folder);
}

STARFIELD_WINDOW_CASES(HostileStart, NativeBuild);

namespace {

struct TDescriptorLimit {
    // ulimit -n.
    int Limit;
    std::string Name = "Limit" + std::to_string(Limit);
};

void PrintTo(const TDescriptorLimit& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class DescriptorLimit : public TWindowCase<std::tuple<TRow, TDescriptorLimit>> {};

} // namespace

// Descriptors running out at any point of start-up (each limit from 4 to 20 runs out at another):
// the program runs, or it ends with code 1 and one line of its own, which says so ("too many open
// files"); it neither hangs nor blames the display ("x11 not available", "EGL not initialized",
// "ChoosePixelFormat failed").
TEST_P(DescriptorLimit, RunningOutIsSaidSo)
{
    const int limit = std::get<TDescriptorLimit>(GetParam()).Limit;
    TProgram program(Desktop(), {.Executable = ShippedExecutable(),
                                 .Launcher = Shell("ulimit -n " + std::to_string(limit) + ";")});
    const TOutcome outcome = WindowOrEnd(program, Timeout);
    ASSERT_TRUE(outcome.Window != 0 || outcome.Code) << "neither a window nor an end";
    if (outcome.Window != 0) return;
    EXPECT_EQ(outcome.Code, 1);
    std::vector<std::string> ours;
    for (const auto& line : NonEmptyLines(program.Stderr()))
        if (StartsWith(line, "starfield: ")) ours.push_back(line);
    ASSERT_EQ(ours.size(), 1u) << program.Stderr();
    EXPECT_NE(ours.front().find("too many open files"), std::string::npos) << ours.front();
}

STARFIELD_WINDOW_TABLE(DescriptorLimit, NativeBuild, TDescriptorLimit, TDescriptorLimit{4},
                       TDescriptorLimit{5}, TDescriptorLimit{6}, TDescriptorLimit{7}, TDescriptorLimit{8},
                       TDescriptorLimit{9}, TDescriptorLimit{10}, TDescriptorLimit{11}, TDescriptorLimit{12},
                       TDescriptorLimit{13}, TDescriptorLimit{14}, TDescriptorLimit{15}, TDescriptorLimit{16},
                       TDescriptorLimit{17}, TDescriptorLimit{18}, TDescriptorLimit{19},
                       TDescriptorLimit{20});

namespace {

struct TEarlySignal {
    const char* Name;
    int Signal;
    int Milliseconds;
};

void PrintTo(const TEarlySignal& Early, std::ostream* Out)
{
    *Out << Early.Name;
}

class EarlyQuitSignal : public TWindowCase<std::tuple<TRow, TEarlySignal>> {};

} // namespace

// A quit signal a few milliseconds into start-up, in a folder without star.bmp, while SDL opens
// the display and the window is made: the program ends at once, and no box comes after it. A
// signal that only queued SDL's quit event would leave the "GL initialization failed." box
// waiting for its OK.
TEST_P(EarlyQuitSignal, EndsTheProgramWithNoBoxAfterIt)
{
    const auto& early = std::get<TEarlySignal>(GetParam());
    TProgram program(Desktop(), {.WithStarBitmap = false});
    std::this_thread::sleep_for(std::chrono::milliseconds(early.Milliseconds));
    program.Signal(early.Signal);
    const auto code = program.WaitForExit(HangSeconds);
    ASSERT_TRUE(code.has_value()) << "still running " << HangSeconds << " s after the signal";
    // Through the normal shutdown, or by the signal where it came before any handler.
    EXPECT_TRUE(*code == 0 || *code == 128 + early.Signal) << *code;
    EXPECT_TRUE(Desktop().WindowsTitled("starfield_probe").empty()) << "a box is on the screen";
}

STARFIELD_WINDOW_TABLE(EarlyQuitSignal, NativeBuild, TEarlySignal, TEarlySignal{"Term0ms", SIGTERM, 0},
                       TEarlySignal{"Term5ms", SIGTERM, 5}, TEarlySignal{"Term10ms", SIGTERM, 10},
                       TEarlySignal{"Term15ms", SIGTERM, 15}, TEarlySignal{"Term20ms", SIGTERM, 20},
                       TEarlySignal{"Term25ms", SIGTERM, 25}, TEarlySignal{"Term30ms", SIGTERM, 30},
                       TEarlySignal{"Term40ms", SIGTERM, 40}, TEarlySignal{"Term60ms", SIGTERM, 60},
                       TEarlySignal{"Term100ms", SIGTERM, 100}, TEarlySignal{"Term150ms", SIGTERM, 150},
                       TEarlySignal{"Int10ms", SIGINT, 10}, TEarlySignal{"Int20ms", SIGINT, 20},
                       TEarlySignal{"Int30ms", SIGINT, 30});

namespace {

class RefusedWindow : public TWindowCase<TRow> {};

} // namespace

// A display that refuses the window itself (EGL unable to start): the message is shown once, in
// one box, not again when main asks for the window after FormCreate's guard has reported it, and
// the program ends with code 1, as a failure, not 0.
TEST_P(RefusedWindow, IsReportedOnceAndTheProgramFails)
{
    TProgram program(Desktop(), {.Environment = {{"SDL_VIDEO_EGL_DRIVER", "/nonexistent"},
                                                 {"STARFIELD_PROBE_BOXES", "log"}}});
    const auto code = program.WaitForExit(Timeout);
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_EQ(*code, 1);
    EXPECT_EQ(LinesWithPrefix(program.Log(), "box "),
              std::vector<std::string>{"box starfield_probe|Cannot create the window: EGL not initialized"});
    EXPECT_EQ(CountPrefix(program.Log(), "swap "), 0);
}

STARFIELD_WINDOW_CASES(RefusedWindow, NativeBuild | EglWindows);

namespace {

struct TKillDelay {
    const char* Name;
    int Milliseconds;
};

void PrintTo(const TKillDelay& Delay, std::ostream* Out)
{
    *Out << Delay.Name;
}

class StartupRace : public TWindowCase<std::tuple<TRow, TKillDelay>> {};

} // namespace

// The compositor killed a few milliseconds after the program starts, while SDL connects, makes
// the window and the GL set-up runs: every time the program ends with code 1 and one line, the
// lost display or no display to open; it does not crash (libdecor inside SDL_Init), spin for ever
// making the window, or end with 0 after "EGL not initialized" twice.
TEST_P(StartupRace, EndsWithOneLineAndCodeOne)
{
    const auto& delay = std::get<TKillDelay>(GetParam());
    TProgram program(Desktop());
    std::this_thread::sleep_for(std::chrono::milliseconds(delay.Milliseconds));
    Desktop().KillCompositor(SIGKILL);
    const auto code = program.WaitForExit(HangSeconds);
    ASSERT_TRUE(code.has_value()) << "still running " << HangSeconds << " s after the compositor went";
    EXPECT_EQ(*code, 1);
    const auto lines = NonEmptyLines(program.Stderr());
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_TRUE(lines.front() ==
                    "starfield_probe: lost the connection to the display (the Wayland compositor closed "
                    "the connection)" ||
                StartsWith(lines.front(), "starfield_probe: cannot open a display ("))
        << lines.front();
}

STARFIELD_WINDOW_TABLE(StartupRace, NativeBuild | KillableCompositor, TKillDelay, TKillDelay{"At0ms", 0},
                       TKillDelay{"At2ms", 2}, TKillDelay{"At4ms", 4}, TKillDelay{"At6ms", 6},
                       TKillDelay{"At8ms", 8}, TKillDelay{"At10ms", 10}, TKillDelay{"At12ms", 12},
                       TKillDelay{"At15ms", 15}, TKillDelay{"At18ms", 18}, TKillDelay{"At21ms", 21},
                       TKillDelay{"At24ms", 24}, TKillDelay{"At27ms", 27}, TKillDelay{"At30ms", 30});

namespace {

class BoxAsTheCompositorGoes : public TWindowCase<TRow> {};

} // namespace

// The compositor going with a box up: the program's standard error has its own lines only, the
// missing star.bmp and the lost display, and nothing the box's child said as it lost its display.
TEST_P(BoxAsTheCompositorGoes, LeavesOnlyTheProgramsLines)
{
    TProgram program(Desktop(), {.WithStarBitmap = false});
    ASSERT_TRUE(program.WaitForLogLine("box ", Timeout));
    ASSERT_TRUE(program.WaitForLog(
        [&](const auto&) { return !Desktop().WindowsTitled("starfield_probe").empty(); }, Timeout))
        << "the box did not appear";
    Desktop().KillCompositor(SIGKILL);
    EXPECT_EQ(program.WaitForExit(HangSeconds), 1);
    EXPECT_EQ(program.Stderr(), MissingBitmapLine(program) +
                                    "starfield_probe: lost the connection to the display (the Wayland "
                                    "compositor closed the connection)\n");
}

STARFIELD_WINDOW_CASES(BoxAsTheCompositorGoes, NativeBuild | KillableCompositor | ZenityMessageBoxes);

namespace {

class GiantWindow : public TWindowCase<TRow> {};

} // namespace

// Sized from outside to 32767 x 32767 (xdotool; no window manager holds it to its hints), the
// window made the GL driver crash allocating its buffers. It is kept within the largest drawable
// the GL serves, and the program goes on presenting frames.
TEST_P(GiantWindow, IsKeptWithinWhatTheGLDraws)
{
    const auto program = Start();
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "the window did not open";
    ASSERT_TRUE(program->WaitForMoreSwaps(2, Timeout));
    Desktop().Resize(window, 32767, 32767);
    // The program sees the new size as its next event, so a frame may still come at the old size
    // before it shrinks the window: the window is within the limit once the server says so. A
    // frame of the largest drawable the GL serves (16384 x 16384 with llvmpipe) takes seconds on
    // a loaded machine (three took over 30 s at a load of 74 on 15 cores); the crash ends the
    // program at once.
    TGeometry geometry;
    const bool within = PollUntil(
        [&] {
            geometry = Desktop().Geometry(window);
            return geometry.Width < 32767 && geometry.Height < 32767;
        },
        2 * Timeout);
    EXPECT_TRUE(within) << "still " << geometry.Width << " x " << geometry.Height;
    ASSERT_TRUE(program->WaitForMoreSwaps(1, 2 * Timeout)) << "no frame after the resize";
    EXPECT_TRUE(program->Running());
    EXPECT_GT(Desktop().Geometry(window).Width, 1024) << "not resized at all";
}

STARFIELD_WINDOW_CASES(GiantWindow, SizedFromOutside);

// A driver that shows nothing, asked for by name, has no boxes either: every message goes to
// standard error instead of being lost (or shown by a box left behind on some display), and the
// program runs on until it is told to quit. Every such driver SDL has, on a machine with a display.
class InvisibleDriver : public ::testing::TestWithParam<std::string> {};

TEST_P(InvisibleDriver, MessagesGoToStandardError)
{
    TProgram program({.Executable = ShippedExecutable(),
                      .WithStarBitmap = false,
                      .Environment = {{"SDL_VIDEODRIVER", GetParam()}}});
    const auto said = [&] {
        const auto lines = NonEmptyLines(program.Stderr());
        return std::count(lines.begin(), lines.end(), "starfield: GL initialization failed.") == 1;
    };
    EXPECT_TRUE(program.WaitForLog([&](const auto&) { return said(); }, Timeout)) << program.Stderr();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(HangSeconds), 0);
}

INSTANTIATE_TEST_SUITE_P(Window, InvisibleDriver, ::testing::Values("dummy", "offscreen", "evdev"),
                         [](const auto& Info) { return Info.param; });

// The driver's name SDL_VIDEODRIVER gives goes into "cannot open a display" escaped.
TEST(UnprintableDriver, IsNamedEscaped)
{
    TProgram program(
        {.Executable = ShippedExecutable(), .Environment = {{"SDL_VIDEODRIVER", "x\x1b]0;owned\x07"}}});
    const auto code = program.WaitForExit(HangSeconds);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    const auto lines = NonEmptyLines(program.Stderr());
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_TRUE(StartsWith(lines.front(), "starfield: cannot open a display (")) << lines.front();
    EXPECT_NE(lines.front().find("x\\x1b]0;owned\\x07"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.front().find('\x1b'), std::string::npos);
}

// Standard error a pipe nobody reads, and no display named: the one line cannot be read, but the
// program still ends with code 1, not killed by SIGPIPE as it writes it.
TEST(BrokenPipeOnStandardError, TheProgramStillEndsWithCodeOne)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    TLaunch launch = Launching({ShippedExecutable()});
    launch.Stderr = fds[1];
    const int pid = Spawn(launch);
    close(fds[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(EndOf(pid), 1) << "still running " << HangSeconds << " s after it started";
}

namespace {

struct THandedDownSocket {
    const char* Name;
    // The descriptor WAYLAND_SOCKET names; -1: one end of a socket pair whose other end never
    // answers, given to the program as descriptor 3.
    int Descriptor;
    bool WithWaylandDisplay;
};

void PrintTo(const THandedDownSocket& Socket, std::ostream* Out)
{
    *Out << Socket.Name;
}

class BogusWaylandSocket : public testing::TestWithParam<THandedDownSocket> {};

} // namespace

// WAYLAND_SOCKET naming a descriptor that is no connection to a compositor (the terminal, a
// file), or one whose other end never answers: one "cannot open a display" line and code 1, in
// no more time than a lost display gets. SDL crashed inside SDL_Init on the first, silently, and
// waited for ever on the second.
TEST_P(BogusWaylandSocket, CannotOpenADisplayIsSaid)
{
    const auto& socket = GetParam();
    char folder[] = "/tmp/starfield-socket-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string errors = std::string(folder) + "/stderr";
    const int errorsFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(errorsFd, 0);
    int pair[2] = {-1, -1};
    TLaunch launch = Launching({ShippedExecutable()});
    launch.Directory = folder;
    launch.Stderr = errorsFd;
    SetVariable(launch.Environment, "SDL_VIDEODRIVER", "wayland");
    SetVariable(launch.Environment, "XDG_RUNTIME_DIR", folder);
    if (socket.WithWaylandDisplay) SetVariable(launch.Environment, "WAYLAND_DISPLAY", "wayland-0");
    if (socket.Descriptor < 0) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        launch.Extra = pair[1];
        SetVariable(launch.Environment, "WAYLAND_SOCKET", "3");
    } else {
        SetVariable(launch.Environment, "WAYLAND_SOCKET", std::to_string(socket.Descriptor));
    }
    const int pid = Spawn(launch);
    close(errorsFd);
    if (pair[1] >= 0) close(pair[1]);
    ASSERT_GT(pid, 0);
    const auto code = EndOf(pid);
    if (pair[0] >= 0) close(pair[0]);
    ASSERT_TRUE(code.has_value()) << "still running " << HangSeconds << " s after it started";
    EXPECT_EQ(*code, 1);
    const auto lines = NonEmptyLines(ReadFile(errors));
    ASSERT_EQ(lines.size(), 1u) << ReadFile(errors);
    EXPECT_TRUE(StartsWith(lines.front(), "starfield: cannot open a display (")) << lines.front();
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Handed, BogusWaylandSocket,
                         testing::Values(THandedDownSocket{"StandardInput", 0, false},
                                         THandedDownSocket{"StandardOutput", 1, false},
                                         THandedDownSocket{"StandardError", 2, false},
                                         THandedDownSocket{"StandardErrorWithWaylandDisplay", 2, true},
                                         THandedDownSocket{"NotOpen", 9, false},
                                         THandedDownSocket{"SilentPeer", -1, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

namespace {

class DestroyedFromOutside : public TWindowCase<TRow> {};

} // namespace

// The window destroyed by another client (xdotool windowclose: XDestroyWindow): the program ends
// as after a close request, through OnDestroy with code 0 and nothing on standard error. It used
// to live on with no window, after a few "BadWindow ... carrying on" lines.
TEST_P(DestroyedFromOutside, EndsAsAClosedWindowDoes)
{
    const auto program = Start();
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "the window did not open";
    ASSERT_TRUE(program->WaitForMoreSwaps(2, Timeout));
    Desktop().Run("xdotool windowclose " + Hex(window));
    const auto code = program->WaitForExit(HangSeconds);
    ASSERT_TRUE(code.has_value()) << "still running " << HangSeconds << " s after its window went";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(CountPrefix(program->Log(), "handler OnDestroy"), 1);
    EXPECT_EQ(program->Stderr(), "");
}

STARFIELD_WINDOW_CASES(DestroyedFromOutside, NativeBuild | KillableServer);

namespace {

struct TKilledClient {
    const char* Name;
    // Without it, a "GL initialization failed." box is up when the client is killed.
    bool WithStarBitmap;
};

void PrintTo(const TKilledClient& Killed, std::ostream* Out)
{
    *Out << Killed.Name;
}

class KilledClient : public TWindowCase<std::tuple<TRow, TKilledClient>> {};

} // namespace

// xkill on the program's window (XKillClient: the server closes the program's connection and runs
// on): one line that says so, not that the server went away, and code 1 at once, with a box up
// too, without waiting for the box's OK.
TEST_P(KilledClient, IsSaidAndEndsTheProgramAtOnce)
{
    const auto& killed = std::get<TKilledClient>(GetParam());
    TProgram program(Desktop(), {.WithStarBitmap = killed.WithStarBitmap});
    if (killed.WithStarBitmap) {
        ASSERT_NE(program.Window(Timeout), 0u) << "the window did not open";
        ASSERT_TRUE(program.WaitForMoreSwaps(2, Timeout));
    } else {
        ASSERT_TRUE(program.WaitForLog(
            [&](const auto&) { return !Desktop().WindowsTitled("starfield_probe").empty(); }, Timeout))
            << "the box did not appear";
    }
    // The program's own window, mapped or not (the box's has no class).
    const std::string window = Trim(Desktop().Run("xdotool search --pid " + std::to_string(program.Pid()) +
                                                  " --class '^starfield$' | head -n1"));
    ASSERT_FALSE(window.empty());
    Desktop().Run("xkill -id " + window + " >/dev/null");
    EXPECT_EQ(program.WaitForExit(HangSeconds), 1);
    const auto lines = NonEmptyLines(program.Stderr());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "starfield_probe: lost the connection to the display (X server " + Desktop().Display() +
                  " closed this program's connection and runs on; another client had it closed)");
    EXPECT_TRUE(program.WaitForLog(
        [&](const auto&) { return Desktop().WindowsTitled("starfield_probe").empty(); }, HangSeconds))
        << "the box is still on the screen";
}

STARFIELD_WINDOW_TABLE(KilledClient, NativeBuild | X11Boxes, TKilledClient, TKilledClient{"Drawing", true},
                       TKilledClient{"BoxUp", false});

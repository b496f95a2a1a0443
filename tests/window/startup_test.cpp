// Start-up and shutdown of the program, each in a private Xvfb: where the window opens, the
// order the framework runs things in, a real modal box during start-up, the ways the program
// ends, and what it does with no display at all.

#include "Harness.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace windowtest;

namespace {

constexpr double Timeout = 30;
// A hang guard for a program that should end at once.
constexpr double ExitTimeout = 10;

std::vector<std::string> NonEmptyLines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < Text.size()) {
        const auto end = Text.find('\n', start);
        const std::string line =
            Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace

class Startup : public ::testing::TestWithParam<TWindowSystem> {};

// The window opens at its stored size (in the screen's pixels: twice as many each way at a
// scale of 2) with no title, known to the desktop as "starfield". On X11 it is at its stored
// place; a Wayland client cannot choose its place, and the compositor puts it where it likes.
// Wayland has no frame for the program to fit: the size stays as it is while the loop runs.
TEST_P(Startup, WindowOpensAtItsStoredSizeWithNoTitle)
{
    const TWindowSystem system = GetParam();
    TXServer server({.System = system});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgram program(server);
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    const TGeometry geometry = Geometry(server, window);
    ASSERT_TRUE(geometry.Valid);
    if (!system.Wayland) {
        EXPECT_EQ(geometry.X, 110);
        EXPECT_EQ(geometry.Y, 46);
    }
    EXPECT_EQ(geometry.Width, 648 * system.Scale);
    EXPECT_EQ(geometry.Height, 507 * system.Scale);
    EXPECT_EQ(geometry.Name, "");
    EXPECT_TRUE(geometry.Viewable);
    EXPECT_EQ(WindowClass(server, window), "starfield");
    ASSERT_TRUE(program.WaitForMoreSwaps(20, Timeout));
    const TGeometry later = Geometry(server, window);
    EXPECT_EQ(std::tuple(later.X, later.Y, later.Width, later.Height),
              std::tuple(geometry.X, geometry.Y, geometry.Width, geometry.Height));
}

// The constructor installs the idle handler and CreateForm sets FormMain before OnCreate
// fires; OnCreate runs once, before anything else the probe sees.
TEST_P(Startup, FormCreateRunsAfterTheIdleHandlerAndFormMainAreSet)
{
    TXServer server({.System = GetParam()});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgram program(server);
    ASSERT_TRUE(program.WaitForMoreSwaps(1, Timeout));
    const auto log = program.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "handler OnCreate idle=1 formmain=1");
    EXPECT_EQ(CountPrefix(log, "handler OnCreate"), 1);
    EXPECT_EQ(CountPrefix(log, "box "), 0);
}

// Without star.bmp FormCreate shows "GL initialization failed." in a real modal box (on Wayland
// SDL has zenity show it). While it is up, start-up is held inside FormCreate: Run has not
// shown the window and no frame has been presented. Dismissed with Return, start-up carries on
// and the window opens and animates.
TEST_P(Startup, RealModalBoxHoldsStartUpUntilDismissed)
{
    TXServer server({.System = GetParam()});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    if (!HasBoxFonts(server)) GTEST_SKIP() << "the X server has no fonts for a message box (xfonts-base)";
    TProgram program(server, {.WithStarBitmap = false});
    ASSERT_TRUE(program.WaitForLogLine("box starfield_probe|GL initialization failed.", Timeout));
    std::vector<unsigned long> boxes;
    ASSERT_TRUE(program.WaitForLog(
        [&](const auto&) { return !(boxes = WindowsTitled(server, "starfield_probe")).empty(); }, Timeout))
        << "the box never appeared on the screen";
    EXPECT_EQ(boxes.size(), 1u);

    EXPECT_EQ(program.Window(0), 0u) << "the main window is showing while FormCreate is still running";
    EXPECT_EQ(CountPrefix(program.Log(), "swap "), 0);
    EXPECT_TRUE(program.Running());

    ASSERT_TRUE(DismissBox(server, "starfield_probe", Timeout));
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u) << "the window did not open after the box";
    EXPECT_TRUE(program.WaitForMoreSwaps(5, Timeout));
    EXPECT_EQ(CountPrefix(program.Log(), "box "), 1);
    EXPECT_TRUE(WindowsTitled(server, "starfield_probe").empty());
}

// FormDestroy runs while the native window still exists, already unmapped, as the window
// system sees it: xwininfo finds the window and says it is not mapped (on Wayland, where no
// other client can see a surface, the compositor shows it no more while the program is still
// in FormDestroy). Once FormDestroy is done the window goes.
TEST_P(Startup, FormDestroyRunsWhileTheWindowExistsUnmapped)
{
    const bool wayland = GetParam().Wayland;
    TXServer server({.System = GetParam()});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgram program(server, {.Environment = {{"STARFIELD_PROBE_HOLD", "OnDestroy"}}});
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program.WaitForMoreSwaps(3, Timeout));
    windowtest::Run(server, "xdotool key Escape");
    ASSERT_TRUE(program.WaitForLogLine("hold OnDestroy", Timeout)) << "FormDestroy did not run";
    const TGeometry during = Geometry(server, window);
    if (wayland) {
        EXPECT_FALSE(during.Valid) << "the compositor still shows the window";
    } else {
        EXPECT_TRUE(during.Valid) << "the window is gone before FormDestroy";
        EXPECT_FALSE(during.Viewable) << "the window is still mapped in FormDestroy";
    }
    EXPECT_TRUE(program.Running());
    std::ofstream(program.Directory() + "/release") << "\n";
    EXPECT_EQ(program.WaitForExit(Timeout), 0);
    EXPECT_FALSE(Geometry(server, window).Valid) << "the window outlived the program";
}

STARFIELD_ON_EVERY_WINDOW_SYSTEM(Startup);

namespace {

class CompositorLoss : public ::testing::TestWithParam<TWindowSystem> {};

} // namespace

// When the compositor goes away the program ends within a second, with a failure code and one
// line saying why, whether it was presenting frames or asleep without the focus.
TEST_P(CompositorLoss, EndsTheProgramAtOnceWithAFailureCode)
{
    struct TCase {
        const char* Name;
        bool Focused;
        int Signal;
    };
    const TCase cases[] = {{"presenting frames, the compositor killed", true, SIGKILL},
                           {"presenting frames, the compositor ended", true, SIGTERM},
                           {"asleep without the focus, the compositor ended", false, SIGTERM}};
    for (const auto& [name, focused, signal] : cases) {
        SCOPED_TRACE(name);
        TXServer server({.System = GetParam()});
        if (!server.Started()) GTEST_SKIP() << server.Why();
        TProgram program(server);
        ASSERT_NE(program.Window(Timeout), 0u) << "no window appeared";
        ASSERT_TRUE(program.WaitForMoreSwaps(3, Timeout));
        std::optional<TOtherWindow> other;
        if (!focused) {
            other.emplace(server);
            ASSERT_FALSE(WaitUntilFrozen(program).empty()) << "the swaps did not stop";
        }
        server.KillCompositor(signal);
        const auto code = program.WaitForExit(1.0);
        ASSERT_TRUE(code.has_value()) << "still running a second after the compositor went away";
        EXPECT_EQ(*code, 1);
        const auto lines = NonEmptyLines(program.Stderr());
        ASSERT_EQ(lines.size(), 1u) << program.Stderr();
        EXPECT_EQ(lines.front(),
                  "starfield_probe: lost the connection to the display (the Wayland compositor "
                  "closed the connection)");
        EXPECT_EQ(CountPrefix(program.Log(), "handler OnDestroy"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(On, CompositorLoss, ::testing::Values(Wayland, WaylandScale2), SystemName);

namespace {

class WaylandBoxes : public ::testing::TestWithParam<TWindowSystem> {};

} // namespace

// With no zenity to show a box on Wayland, the message goes to standard error, once, and
// start-up goes on: the window opens and the loop runs.
TEST_P(WaylandBoxes, WithoutZenityTheMessageGoesToStandardError)
{
    TXServer server({.System = GetParam()});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    // Nothing but the program itself is run from the search path.
    TProgram program(server, {.WithStarBitmap = false, .Environment = {{"PATH", "/nonexistent"}}});
    ASSERT_NE(program.Window(Timeout), 0u) << "the window did not open";
    EXPECT_TRUE(program.WaitForMoreSwaps(5, Timeout));
    EXPECT_EQ(CountPrefix(program.Log(), "box "), 1);
    const auto lines = NonEmptyLines(program.Stderr());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "starfield_probe: GL initialization failed."), 1)
        << program.Stderr();
}

INSTANTIATE_TEST_SUITE_P(On, WaylandBoxes, ::testing::Values(Wayland), SystemName);

namespace {

struct TShutdown {
    const char* Name;
    std::function<void(const TXServer&, TProgram&, unsigned long Window)> Request;
};

void PrintTo(const TShutdown& Shutdown, std::ostream* Out)
{
    *Out << Shutdown.Name;
}

class Shutdown : public ::testing::TestWithParam<std::tuple<TWindowSystem, TShutdown>> {};

} // namespace

// A close request, Escape and SIGTERM all end the loop through the main form's Close: main
// releases the form before it returns (the window hidden, then FormDestroy, once) and the
// process exits with code 0.
TEST_P(Shutdown, EndsWithCodeZeroAfterFormDestroyOnTheHiddenWindow)
{
    const auto& [system, shutdown] = GetParam();
    TXServer server({.System = system});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgram program(server);
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program.WaitForMoreSwaps(3, Timeout));
    shutdown.Request(server, program, window);
    const auto code = program.WaitForExit(Timeout);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
    const auto log = program.Log();
    EXPECT_EQ(CountPrefix(log, "handler OnDestroy"), 1);
    EXPECT_EQ(CountLines(log, "handler OnDestroy visible=0"), 1);
    EXPECT_EQ(CountPrefix(log, "box "), 0);
    EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    On, Shutdown,
    ::testing::Combine(
        ::testing::Values(X11, Wayland, WaylandScale2),
        ::testing::Values(TShutdown{"CloseRequest",
                                    [](const TXServer& Server, TProgram&, unsigned long Window) {
                                        ASSERT_TRUE(RequestClose(Server, Window));
                                    }},
                          // Keys go to the focused window, which the program's is.
                          TShutdown{"Escape", [](const TXServer& Server, TProgram&,
                                                 unsigned long) { Run(Server, "xdotool key Escape"); }},
                          TShutdown{"Sigterm", [](const TXServer&, TProgram& Program,
                                                  unsigned long) { Program.Signal(SIGTERM); }})),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
    });

namespace {

// A display number with no server behind it (no lock file, no socket).
std::string FreeDisplay()
{
    for (int number = 473; number < 1000; ++number) {
        const std::string n = std::to_string(number);
        if (!std::filesystem::exists("/tmp/.X" + n + "-lock") &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + n))
            return ":" + n;
    }
    return ":999";
}

struct TNoDisplay {
    const char* Name;
    // DISPLAY names a display where no server runs; otherwise it is not set.
    bool DeadDisplay;
    // XDG_RUNTIME_DIR is set (as in a desktop session); otherwise it is not (as over ssh or
    // in a container), and the Wayland client library complains if it is asked.
    bool InSession;
};

void PrintTo(const TNoDisplay& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class NoDisplay : public ::testing::TestWithParam<TNoDisplay> {};

} // namespace

// With no display to open, the shipped program says so in one line on standard error and
// exits with a non-zero code, rather than opening an invisible window or hanging. TProgram
// with no server passes on none of DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER.
TEST_P(NoDisplay, ShippedProgramExitsNonZeroWithOneLine)
{
    const auto& which = GetParam();
    char runtime[] = "/tmp/starfield-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(runtime), nullptr);
    TProgramOptions options{.Executable = ShippedExecutable(), .Unset = {"XDG_RUNTIME_DIR"}};
    if (which.DeadDisplay) options.Environment.emplace_back("DISPLAY", FreeDisplay());
    if (which.InSession) {
        options.Environment.emplace_back("XDG_RUNTIME_DIR", runtime);
        options.Unset.clear();
    }
    TProgram program(options);
    const auto code = program.WaitForExit(ExitTimeout);
    std::filesystem::remove_all(runtime);
    ASSERT_TRUE(code.has_value()) << "still running after " << ExitTimeout << " s";
    EXPECT_NE(*code, 0);
    const auto lines = NonEmptyLines(program.Stderr());
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_NE(lines.front().find("cannot open a display"), std::string::npos) << lines.front();
    EXPECT_EQ(lines.front().rfind("starfield: ", 0), 0u) << lines.front();
}

INSTANTIATE_TEST_SUITE_P(Window, NoDisplay,
                         ::testing::Values(TNoDisplay{"NothingSet", false, false},
                                           TNoDisplay{"DeadDisplayInASession", true, true},
                                           TNoDisplay{"DeadDisplayOutsideASession", true, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Under a window manager the stored size and place are the outer frame's: once the manager
// has reported its frame, the window is fitted so that the frame is 648x507 at 110,46.
TEST(Startup, UnderAWindowManagerTheOuterFrameHasTheStoredGeometry)
{
    TXServer server({.WindowManager = true});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgram program(server);
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program.WaitForMoreSwaps(1, Timeout));
    // The frame settles once the window manager has answered; poll for it.
    TGeometry frame;
    const bool settled = program.WaitForLog(
        [&](const auto&) {
            frame = FrameGeometry(server, window);
            return frame.X == 110 && frame.Y == 46 && frame.Width == 648 && frame.Height == 507;
        },
        10);
    const TGeometry client = Geometry(server, window);
    std::cerr << "outer frame " << frame.Width << "x" << frame.Height << "+" << frame.X << "+" << frame.Y
              << ", client " << client.Width << "x" << client.Height << "+" << client.X << "+" << client.Y
              << "\n";
    EXPECT_TRUE(settled) << "the outer frame is " << frame.Width << "x" << frame.Height << "+" << frame.X
                         << "+" << frame.Y;
    EXPECT_LT(client.Width, 648) << "no frame: is the window manager running?";
    // And it stays there while the loop runs on.
    ASSERT_TRUE(program.WaitForMoreSwaps(20, Timeout));
    const TGeometry later = FrameGeometry(server, window);
    EXPECT_EQ(std::tuple(later.X, later.Y, later.Width, later.Height), std::tuple(110, 46, 648, 507));
}

// Start-up and shutdown of the program, each in a private Xvfb: where the window opens, the
// order the framework runs things in, the ways the program ends, and what it does with no display at all.

#include "Rows.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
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

class Startup : public TWindowCase<TRow> {};

// The window opens at its stored size (in the screen's pixels: twice as many each way at a
// scale of 2) with no title, known to the desktop as "starfield". Where a client may choose its
// place (X11) it is at its stored place; a Wayland client cannot, and the compositor puts it where
// it likes.
// Wayland has no frame for the program to fit: the size stays as it is while the loop runs.
TEST_P(Startup, WindowOpensAtItsStoredSizeWithNoTitle)
{
    TProgram program(Desktop());
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    const TGeometry geometry = Desktop().Geometry(window);
    ASSERT_TRUE(geometry.Valid);
    if (Row().Has(StoredPlace)) {
        EXPECT_EQ(geometry.X, 110);
        EXPECT_EQ(geometry.Y, 46);
    }
    EXPECT_EQ(geometry.Width, 648 * Desktop().Scale());
    EXPECT_EQ(geometry.Height, 507 * Desktop().Scale());
    EXPECT_EQ(geometry.Name, "");
    EXPECT_TRUE(geometry.Viewable);
    EXPECT_EQ(Desktop().WindowClass(window), "starfield");
    ASSERT_TRUE(program.WaitForMoreSwaps(20, Timeout));
    const TGeometry later = Desktop().Geometry(window);
    EXPECT_EQ(std::tuple(later.X, later.Y, later.Width, later.Height),
              std::tuple(geometry.X, geometry.Y, geometry.Width, geometry.Height));
}

// FormDestroy runs while the native window still exists, already unmapped, as the window
// system sees it: it is not shown, and where other clients see unmapped windows (X11) xwininfo
// finds it and says it is not mapped (on Wayland, where no other client can see a surface, the
// compositor shows it no more while the program is still in FormDestroy). Once FormDestroy is
// done the window goes.
TEST_P(Startup, FormDestroyRunsWhileTheWindowExistsUnmapped)
{
    TProgram program(Desktop(), {.Environment = {{"STARFIELD_PROBE_HOLD", "OnDestroy"}}});
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program.WaitForMoreSwaps(3, Timeout));
    Desktop().Press("Escape");
    ASSERT_TRUE(program.WaitForLogLine("hold OnDestroy", Timeout)) << "FormDestroy did not run";
    const TGeometry during = Desktop().Geometry(window);
    EXPECT_FALSE(during.Viewable) << "the window is still shown in FormDestroy";
    if (Row().Has(UnmappedWindows)) {
        EXPECT_TRUE(during.Valid) << "the window is gone before FormDestroy";
    }
    EXPECT_TRUE(program.Running());
    std::ofstream(program.Directory() + "/release") << "\n";
    EXPECT_EQ(program.WaitForExit(Timeout), 0);
    EXPECT_FALSE(Desktop().Geometry(window).Valid) << "the window outlived the program";
}

STARFIELD_WINDOW_CASES(Startup, NativeBuild);

namespace {

class FormCreate : public TWindowCase<TRow> {};

} // namespace

// The constructor installs the idle handler and CreateForm sets FormMain before OnCreate
// fires; OnCreate runs once, before anything else the probe sees, and nothing is reported (a
// box, which holds start-up until dismissed, would also keep the frames from coming).
TEST_P(FormCreate, RunsOnceFirstWithTheIdleHandlerAndFormMainSet)
{
    const auto program = Start();
    ASSERT_TRUE(program->WaitForMoreSwaps(1, Timeout));
    const auto log = program->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "handler OnCreate idle=1 formmain=1");
    EXPECT_EQ(CountPrefix(log, "handler OnCreate"), 1);
    EXPECT_EQ(CountPrefix(log, "box "), 0);
}

STARFIELD_WINDOW_CASES(FormCreate, 0);

namespace {

struct TCompositorLoss {
    const char* Name;
    // Presenting frames, or asleep with the focus elsewhere.
    bool Focused;
    // SIGKILL: the compositor crashed; SIGTERM: it ended itself.
    int Signal;
};

void PrintTo(const TCompositorLoss& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class CompositorLoss : public TWindowCase<std::tuple<TRow, TCompositorLoss>> {};

} // namespace

// When the compositor goes away the program ends at once (the time is printed), with a failure
// code and one line saying why, whether it was presenting frames or asleep without the focus.
TEST_P(CompositorLoss, EndsTheProgramAtOnceWithAFailureCode)
{
    const auto& loss = std::get<TCompositorLoss>(GetParam());
    TProgram program(Desktop());
    ASSERT_NE(program.Window(Timeout), 0u) << "no window appeared";
    ASSERT_TRUE(program.WaitForMoreSwaps(3, Timeout));
    std::optional<TOtherWindow> other;
    if (!loss.Focused) {
        other.emplace(Desktop());
        ASSERT_FALSE(WaitUntilFrozen(program).empty()) << "the swaps did not stop";
    }
    const auto killed = std::chrono::steady_clock::now();
    Desktop().KillCompositor(loss.Signal);
    const auto code = program.WaitForExit(ExitTimeout);
    ASSERT_TRUE(code.has_value()) << "still running " << ExitTimeout << " s after the compositor went away";
    PrintExitTimes(Row().Name, std::string("compositor gone, ") + loss.Name, {SecondsSince(killed)});
    EXPECT_EQ(*code, 1);
    const auto lines = NonEmptyLines(program.Stderr());
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_EQ(lines.front(), "starfield_probe: lost the connection to the display (the Wayland compositor "
                             "closed the connection)");
    EXPECT_EQ(CountPrefix(program.Log(), "handler OnDestroy"), 0);
}

STARFIELD_WINDOW_TABLE(CompositorLoss, NativeBuild | KillableCompositor, TCompositorLoss,
                       TCompositorLoss{"DrawingKilled", true, SIGKILL},
                       TCompositorLoss{"DrawingEnded", true, SIGTERM},
                       TCompositorLoss{"AsleepEnded", false, SIGTERM});

namespace {

class WithoutZenity : public TWindowCase<TRow> {};

} // namespace

// Where boxes are zenity's (Wayland), with no zenity to show one the message goes to standard
// error, once, and start-up goes on: the window opens and the loop runs.
TEST_P(WithoutZenity, TheMessageGoesToStandardError)
{
    // Nothing but the program itself is run from the search path.
    TProgram program(Desktop(), {.WithStarBitmap = false, .Environment = {{"PATH", "/nonexistent"}}});
    ASSERT_NE(program.Window(Timeout), 0u) << "the window did not open";
    EXPECT_TRUE(program.WaitForMoreSwaps(5, Timeout));
    EXPECT_EQ(CountPrefix(program.Log(), "box "), 1);
    const auto lines = NonEmptyLines(program.Stderr());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "starfield_probe: GL initialization failed."), 1)
        << program.Stderr();
}

STARFIELD_WINDOW_CASES(WithoutZenity, NativeBuild | ZenityMessageBoxes);

namespace {

struct TShutdown {
    const char* Name;
    std::function<void(const TDesktop&, TProgram&, unsigned long Window)> Request;
    unsigned Needs = 0;
};

void PrintTo(const TShutdown& Shutdown, std::ostream* Out)
{
    *Out << Shutdown.Name;
}

class Shutdown : public TWindowCase<std::tuple<TRow, TShutdown>> {};

} // namespace

// A close request, Escape and SIGTERM all end the loop through the main form's Close: main
// releases the form before it returns (the window hidden, then FormDestroy, once) and the
// process exits with code 0. Escape does so on every build.
TEST_P(Shutdown, EndsWithCodeZeroAfterFormDestroyOnTheHiddenWindow)
{
    const TShutdown& shutdown = std::get<TShutdown>(GetParam());
    const auto program = Start();
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(program->WaitForMoreSwaps(3, Timeout));
    shutdown.Request(Desktop(), *program, window);
    const auto code = program->WaitForExit(Timeout);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
    const auto log = program->Log();
    EXPECT_EQ(CountPrefix(log, "handler OnDestroy"), 1);
    EXPECT_EQ(CountLines(log, "handler OnDestroy visible=0"), 1);
    EXPECT_EQ(CountPrefix(log, "box "), 0);
    if (Row().Has(PlainStandardError)) {
        EXPECT_EQ(program->Stderr(), "");
    }
}

STARFIELD_WINDOW_TABLE(
    Shutdown, 0, TShutdown,
    TShutdown{"CloseRequest",
              [](const TDesktop& Desktop, TProgram&, unsigned long Window) {
                  ASSERT_TRUE(Desktop.RequestClose(Window));
              },
              NativeBuild},
    TShutdown{"Escape",
              [](const TDesktop& Desktop, TProgram&, unsigned long Window) {
                  Desktop.Focus(Window);
                  Desktop.Press("Escape");
              }},
    // The program's own process: Wine's loader and a page stand between it and the signal.
    TShutdown{"Sigterm", [](const TDesktop&, TProgram& Program, unsigned long) { Program.Signal(SIGTERM); },
              NativeBuild});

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

namespace {

class ManagedWindow : public TWindowCase<TRow> {
protected:
    TDesktopOptions Options() const override { return {.WindowManager = true}; }
};

} // namespace

// Under a window manager the stored size and place are the outer frame's: once the manager
// has reported its frame, the window is fitted so that the frame is 648x507 at 110,46 (in the
// desktop's units: twice as many pixels each way at a scale of 2, where the program sizes its
// window by the screen's density), and it stays there while the loop runs on. The title is empty.
TEST_P(ManagedWindow, TheOuterFrameHasTheStoredGeometryAndNoTitle)
{
    const auto program = Start();
    const unsigned long window = program->Window(Timeout);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(program->WaitForMoreSwaps(1, Timeout));
    const int scale = Desktop().Scale();
    const auto stored = std::tuple(110 * scale, 46 * scale, 648 * scale, 507 * scale);
    // The frame settles once the window manager has answered; poll for it.
    TGeometry frame;
    const bool settled = program->WaitForLog(
        [&](const auto&) {
            frame = Desktop().FrameGeometry(window);
            return std::tuple(frame.X, frame.Y, frame.Width, frame.Height) == stored;
        },
        10);
    const TGeometry client = Desktop().Geometry(window);
    std::cerr << "outer frame " << frame.Width << "x" << frame.Height << "+" << frame.X << "+" << frame.Y
              << ", client " << client.Width << "x" << client.Height << "+" << client.X << "+" << client.Y
              << "\n";
    EXPECT_TRUE(settled) << "the outer frame is " << frame.Width << "x" << frame.Height << "+" << frame.X
                         << "+" << frame.Y;
    if (Desktop().FramesWindows()) {
        EXPECT_LT(client.Width, 648 * scale) << "no frame: is the window manager running?";
    }
    EXPECT_EQ(client.Name, "");
    EXPECT_TRUE(client.Viewable);
    ASSERT_TRUE(program->WaitForMoreSwaps(20, Timeout));
    const TGeometry later = Desktop().FrameGeometry(window);
    EXPECT_EQ(std::tuple(later.X, later.Y, later.Width, later.Height), stored);
}

STARFIELD_WINDOW_CASES(ManagedWindow, WindowManager);

// Failures during start-up and exceptions escaping the handlers, each in a private Xvfb: every
// one is reported once, with its exact text and caption, and the program carries on into a
// running message loop.

#include "Harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace windowtest;

namespace {

constexpr double Timeout = 30;

// The "box CAPTION|TEXT" lines of the log, in order.
std::vector<std::string> Boxes(const std::vector<std::string>& Log)
{
    return LinesWithPrefix(Log, "box ");
}

// The window is mapped and the loop is presenting frames: a few swaps after it appeared.
void ExpectWindowAndRunningLoop(const TXServer& Server, const TProgram& Program)
{
    const unsigned long window = Program.Window(Timeout);
    ASSERT_NE(window, 0u) << "the window never appeared";
    EXPECT_TRUE(Geometry(Server, window).Viewable);
    EXPECT_TRUE(Program.WaitForMoreSwaps(5, Timeout)) << "the loop is not presenting frames";
}

struct TStartupFailure {
    const char* Name;
    int Depth;
    // STARFIELD_PROBE_FAIL; empty for none.
    std::string Fail;
    bool WithStarBitmap;
    std::vector<std::string> ExpectedBoxes;
};

void PrintTo(const TStartupFailure& Failure, std::ostream* Out)
{
    *Out << Failure.Name;
}

class StartupFailure : public ::testing::TestWithParam<std::tuple<TWindowSystem, TStartupFailure>> {};

} // namespace

// Each failure in FormCreate gives its own message, once, in order, and start-up goes on: the
// window opens (a Close inside FormCreate only hides the window Run then shows) and the loop
// runs. With no current context GL does nothing, but the frame hook still runs before each swap.
TEST_P(StartupFailure, IsReportedOnceAndStartUpCarriesOn)
{
    const auto& [system, failure] = GetParam();
    if (system.Wayland && failure.Depth != 24) GTEST_SKIP() << "weston's screen is always 24 bits deep";
    TXServer server({.Depth = failure.Depth, .System = system});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgramOptions options{.WithStarBitmap = failure.WithStarBitmap,
                            .Environment = {{"STARFIELD_PROBE_BOXES", "log"}}};
    if (!failure.Fail.empty()) options.Environment.emplace_back("STARFIELD_PROBE_FAIL", failure.Fail);
    TProgram program(server, options);

    ASSERT_NO_FATAL_FAILURE(ExpectWindowAndRunningLoop(server, program));
    const auto log = program.Log();
    EXPECT_EQ(Boxes(log), failure.ExpectedBoxes);
    EXPECT_TRUE(program.Running());
}

INSTANTIATE_TEST_SUITE_P(
    On, StartupFailure,
    ::testing::Combine(
        ::testing::Values(X11, Wayland, WaylandScale2),
        ::testing::Values(
            // An 8-bit screen has no GLX at all, so no GL window can be made: a real failure. With
            // no context, making "none" current only releases whatever is current, and succeeds.
            TStartupFailure{"EightBitScreen",
                            8,
                            "",
                            true,
                            {"box Error|ChoosePixelFormat failed", "box starfield_probe|:-)~ hRC == NULL"}},
            TStartupFailure{"ChoosePixelFormat",
                            24,
                            "ChoosePixelFormat",
                            true,
                            {"box Error|ChoosePixelFormat failed", "box starfield_probe|:-)~ hRC == NULL"}},
            TStartupFailure{"SetPixelFormat",
                            24,
                            "SetPixelFormat",
                            true,
                            {"box Error|SetPixelFormat failed", "box starfield_probe|:-)~ hRC == NULL"}},
            TStartupFailure{"CreateRenderContext",
                            24,
                            "CreateRenderContext",
                            true,
                            {"box starfield_probe|:-)~ hRC == NULL"}},
            TStartupFailure{
                "MakeCurrent", 24, "MakeCurrent", true, {"box starfield_probe|Could not MakeCurrent"}},
            TStartupFailure{
                "NoContextAndNoBitmap",
                24,
                "CreateRenderContext",
                false,
                {"box starfield_probe|:-)~ hRC == NULL", "box starfield_probe|GL initialization failed."}})),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
    });

// An exception escaping FormCreate is reported by the framework in one error box captioned
// with the title; the form still becomes the main form, its window opens and the loop runs.
TEST(HandlerFault, ExceptionInFormCreateIsReportedOnceAndTheLoopRuns)
{
    TXServer server;
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgram program(
        server, {.Environment = {{"STARFIELD_PROBE_BOXES", "log"}, {"STARFIELD_PROBE_THROW", "OnCreate"}}});

    ASSERT_NO_FATAL_FAILURE(ExpectWindowAndRunningLoop(server, program));
    EXPECT_EQ(Boxes(program.Log()),
              std::vector<std::string>{"box starfield_probe|Probe exception in OnCreate"});
}

namespace {

struct THandlerFault {
    const char* Handler;
    using TAction = std::function<void(const TXServer&, unsigned long Window)>;
    // Makes the handler run once the loop is running; null when it runs of its own accord.
    TAction Provoke;
    // Makes it run again after the box; null when nothing more than frames can show it.
    TAction Again;
};

void PrintTo(const THandlerFault& Fault, std::ostream* Out)
{
    *Out << Fault.Handler;
}

class HandlerFault : public ::testing::TestWithParam<std::tuple<TWindowSystem, THandlerFault>> {};

} // namespace

// An exception escaping a handler shows one error box with its text, captioned with the title;
// once the box is dismissed the loop goes on presenting frames and the handler, run again, works.
TEST_P(HandlerFault, IsReportedOnceAndTheLoopGoesOn)
{
    const auto& [system, fault] = GetParam();
    const std::string handler = fault.Handler;
    // A Wayland compositor keeps the window's picture and never asks for a paint.
    if (system.Wayland && handler == "OnPaint") GTEST_SKIP() << "no expose on Wayland to run OnPaint";
    TXServer server({.System = system});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    // The box is really shown (a box only logged would leave the loop asleep after an idle
    // fault, with no event to wake it) and dismissed as a user would.
    TProgram program(server, {.Environment = {{"STARFIELD_PROBE_THROW", handler}}});
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u) << "the window never appeared";
    if (fault.Provoke) {
        ASSERT_TRUE(program.WaitForMoreSwaps(1, Timeout)) << "the loop never ran";
        fault.Provoke(server, window);
    }
    const std::string box = "box starfield_probe|Probe exception in " + handler;
    ASSERT_TRUE(program.WaitForLogLine(box, Timeout)) << "no box for the exception";
    ASSERT_TRUE(DismissBox(server, "starfield_probe", Timeout)) << "the box could not be dismissed";

    ASSERT_TRUE(program.WaitForMoreSwaps(5, Timeout)) << "the loop stopped after the exception";
    const std::string ran = "handler " + handler;
    const int runsBefore = CountLines(program.Log(), ran);
    if (fault.Again) {
        fault.Again(server, window);
        EXPECT_TRUE(
            program.WaitForLog([&](const auto& Log) { return CountLines(Log, ran) > runsBefore; }, Timeout))
            << "the handler did not run again";
        EXPECT_TRUE(program.WaitForMoreSwaps(5, Timeout));
    }
    const auto log = program.Log();
    EXPECT_EQ(Boxes(log), std::vector<std::string>{box});
    if (handler == "OnKeyDown") {
        // The first Up threw before the handler ran; the second tilted the view by half a degree.
        const auto swaps = Swaps(log);
        ASSERT_FALSE(swaps.empty());
        EXPECT_FLOAT_EQ(swaps.back().Tilt, 89.5f);
    }
    EXPECT_TRUE(WindowsTitled(server, "starfield_probe").empty()) << "another box is up";
}

namespace {

THandlerFault::TAction ResizeTo(int Width, int Height)
{
    return [Width, Height](const TXServer& Server, unsigned long Window) {
        Resize(Server, Window, Width * Server.Scale(), Height * Server.Scale());
    };
}

// A plain key press goes to the focused window, which the program's is on a bare server.
void PressUp(const TXServer& Server, unsigned long)
{
    Run(Server, "xdotool key Up");
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    On, HandlerFault,
    ::testing::Combine(
        ::testing::Values(X11, Wayland, WaylandScale2),
        ::testing::Values(
            // FormCreate's own call to FormResize is not guarded by the framework, so only a resize
            // of the window runs OnResize through it.
            THandlerFault{"OnResize", ResizeTo(500, 400), ResizeTo(520, 410)},
            // The expose that comes with the first show runs OnPaint; a resize exposes it again.
            THandlerFault{"OnPaint", nullptr, ResizeTo(520, 410)},
            THandlerFault{"OnKeyDown", PressUp, PressUp}, THandlerFault{"OnIdle", nullptr, nullptr})),
    [](const auto& Info) {
        return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Handler;
    });

namespace {

class IdleFault : public ::testing::TestWithParam<TWindowSystem> {};

} // namespace

// An exception escaping the idle handler after it asked for more idle time (Done = false) leaves
// the next idle pass to run at once: thrown from inside the frame, with the box only logged, no
// event comes to wake a loop that went to sleep, and yet the frames go on.
TEST_P(IdleFault, ExceptionFromInsideTheFrameLeavesTheNextPassRunningAtOnce)
{
    TXServer server({.System = GetParam()});
    if (!server.Started()) GTEST_SKIP() << server.Why();
    TProgram program(server,
                     {.Environment = {{"STARFIELD_PROBE_BOXES", "log"}, {"STARFIELD_PROBE_THROW", "Frame"}}});
    ASSERT_NE(program.Window(Timeout), 0u) << "the window never appeared";
    const std::string box = "box starfield_probe|Probe exception in a frame";
    ASSERT_TRUE(program.WaitForLogLine(box, Timeout)) << "no box for the exception";
    EXPECT_TRUE(program.WaitForLogLine(SwapPrefix(30), 10)) << "the loop went to sleep after the exception";
    EXPECT_EQ(Boxes(program.Log()), std::vector<std::string>{box});
}

STARFIELD_ON_EVERY_WINDOW_SYSTEM(IdleFault);

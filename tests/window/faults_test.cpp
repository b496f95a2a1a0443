// Failures during start-up and exceptions escaping the handlers, each in a private Xvfb: every
// one is reported once, with its exact text and caption, and the program carries on into a
// running message loop.

#include "Rows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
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

// The window is mapped and the loop presents frames.
void ExpectWindowAndRunningLoop(const TDesktop& Desktop, const TProgram& Program)
{
    const unsigned long window = Program.Window(Timeout);
    ASSERT_NE(window, 0u) << "the window never appeared";
    EXPECT_TRUE(Desktop.Geometry(window).Viewable);
    EXPECT_TRUE(Program.WaitForMoreSwaps(5, Timeout)) << "the loop is not presenting frames";
}

// Wall time over which an idle program's CPU time is measured.
constexpr auto IdleWindow = std::chrono::milliseconds(2500);
// Far above what a program asleep in its event wait uses, far below a spinning loop's 2.5 s.
constexpr double MaxIdleCpuSeconds = 0.1;

// Waits until no line has been added to the log for half a second; false on timeout.
bool WaitUntilQuiet(const TProgram& Program)
{
    constexpr auto Quiet = std::chrono::milliseconds(500);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(Timeout));
    std::size_t lines = Program.Log().size();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t now = Program.Log().size();
        if (now != lines) {
            lines = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= Quiet) {
            return true;
        }
    }
    return false;
}

// The window is mapped, but with no GL context there is nothing to draw with: the active window's
// loop sleeps until the next event, using no CPU and presenting nothing, and still handles
// events (a resize reaches OnResize, where the desktop lets a user resize the window).
void ExpectWindowAndAnIdleLoop(const TDesktop& Desktop, const TRow& Row, const TProgram& Program)
{
    const unsigned long window = Program.Window(Timeout);
    ASSERT_NE(window, 0u) << "the window never appeared";
    EXPECT_TRUE(Desktop.Geometry(window).Viewable);
    // The first show's exposes and size changes come and go first (several on Wayland, each a
    // paint that costs the GL driver something): measure once the log has been quiet a while.
    if (Row.Has(ShowPaints)) {
        ASSERT_TRUE(Program.WaitForLogLine("handler OnPaint", Timeout));
    }
    ASSERT_TRUE(WaitUntilQuiet(Program)) << "the log never stopped growing";
    const double cpuBefore = Program.CpuSeconds();
    std::this_thread::sleep_for(IdleWindow);
    const double cpu = Program.CpuSeconds() - cpuBefore;
    std::cerr << "CPU with no GL context, window active: " << cpu << " s over "
              << std::chrono::duration<double>(IdleWindow).count() << " s\n";
    EXPECT_LT(cpu, MaxIdleCpuSeconds) << "the loop spins with nothing to draw";
    EXPECT_EQ(CountPrefix(Program.Log(), "swap "), 0) << "frames presented with no context";
    if (!Row.Has(UserResizes)) return;
    Desktop.Resize(window, 500, 400);
    EXPECT_TRUE(Program.WaitForLogLine("handler OnResize", Timeout)) << "the loop does not handle events";
}

struct TStartupFailure {
    const char* Name;
    int Depth;
    // STARFIELD_PROBE_FAIL; empty for none.
    std::string Fail;
    bool WithStarBitmap;
    // The boxes, "box CAPTION|TEXT" as the native probe captions them, in the order they come.
    std::vector<std::string> ExpectedBoxes;
    std::vector<std::pair<std::string, std::string>> Environment{};
    unsigned Needs = 0;
    // The boxes are only logged, on every row.
    bool BoxesLogged = false;
};

void PrintTo(const TStartupFailure& Failure, std::ostream* Out)
{
    *Out << Failure.Name;
}

class StartupFailure : public TWindowCase<std::tuple<TRow, TStartupFailure>> {
protected:
    TDesktopOptions Options() const override
    {
        return {.Depth = std::get<TStartupFailure>(GetParam()).Depth};
    }
};

// A box line as the row's build captions it: the probe's own caption is its application title.
std::string Captioned(const std::string& Box, const TBuild& Build)
{
    const std::string probe = "box starfield_probe|";
    return Box.starts_with(probe) ? "box " + Build.Title + "|" + Box.substr(probe.size()) : Box;
}

} // namespace

// Each failure in FormCreate gives its own message, once, in order, and start-up goes on: the
// window opens (a Close inside FormCreate only hides the window Run then shows) and the loop
// runs, asleep between events as no context is current. Where the row can dismiss real boxes
// and give the keys back to the window afterwards, the boxes are shown: each holds start-up
// until it is dismissed (the next not yet shown, nothing presented), and once the window is up
// Escape still ends the sleeping loop. Elsewhere they are only logged.
TEST_P(StartupFailure, IsReportedOnceAndStartUpCarriesOn)
{
    const TStartupFailure& failure = std::get<TStartupFailure>(GetParam());
    const bool boxesShown = Row().Has(BoxesThenKeys) && !failure.BoxesLogged;
    const bool realBoxes = boxesShown && (!Row().Has(X11Boxes) || Desktop().HasBoxFonts());
    if (boxesShown && !realBoxes)
        std::cout << "the X server has no fonts for a message box (xfonts-base): the boxes are only logged\n";
    TProgramOptions options{.WithStarBitmap = failure.WithStarBitmap, .Environment = failure.Environment};
    if (!realBoxes) options.Environment.emplace_back("STARFIELD_PROBE_BOXES", "log");
    if (!failure.Fail.empty()) options.Environment.emplace_back("STARFIELD_PROBE_FAIL", failure.Fail);
    const auto program = Start(std::move(options));
    std::vector<std::string> expected;
    for (const auto& box : failure.ExpectedBoxes)
        expected.push_back(Captioned(box, Row().Build));

    for (std::size_t shown = 0; realBoxes && shown < expected.size(); ++shown) {
        const std::string& box = expected[shown];
        ASSERT_TRUE(program->WaitForLog([&](const auto& Log) { return Boxes(Log).size() > shown; }, Timeout))
            << box << " never came";
        EXPECT_EQ(Boxes(program->Log()).back(), box) << "the next box came before this one was dismissed";
        EXPECT_EQ(CountPrefix(program->Log(), "swap "), 0) << "a frame was presented during start-up";
        // Anything the program logs after a box, it logs once the box has gone.
        const std::size_t lines = program->Log().size();
        const std::string caption = box.substr(4, box.find('|') - 4);
        ASSERT_TRUE(Desktop().DismissBox(caption, Timeout, [&] { return program->Log().size() > lines; }))
            << box << " did not appear on the screen or could not be dismissed";
    }
    ASSERT_NO_FATAL_FAILURE(ExpectWindowAndAnIdleLoop(Desktop(), Row(), *program));
    EXPECT_EQ(Boxes(program->Log()), expected);
    // The messages are the only report besides the line saying why star.bmp was not read: no X
    // error is written out, and none ends the program.
    if (Row().Has(PlainStandardError)) {
        EXPECT_EQ(program->Stderr(), failure.WithStarBitmap ? "" : MissingBitmapLine(*program));
    }
    ASSERT_TRUE(program->Running());
    if (realBoxes) {
        Desktop().Focus(program->Window(Timeout));
        Desktop().Press("Escape");
        const auto code = program->WaitForExit(Timeout);
        ASSERT_TRUE(code.has_value()) << "the sleeping loop did not handle Escape";
        EXPECT_EQ(*code, 0);
    }
}

STARFIELD_WINDOW_TABLE(
    StartupFailure, 0, TStartupFailure,
    // An 8-bit screen has no GLX at all, so no GL window can be made: a real failure. With
    // no context, making "none" current only releases whatever is current, and succeeds. Its
    // boxes are logged: the tests' key at times fails to dismiss the second of SDL's X11 boxes
    // on an 8-bit screen (seen only in the sanitizer build's full runs); the 24-bit rows show
    // the real boxes.
    TStartupFailure{"EightBitScreen",
                    8,
                    "",
                    true,
                    {"box Error|ChoosePixelFormat failed", "box starfield_probe|:-)~ hRC == NULL"},
                    {},
                    ScreenDepth,
                    true},
    // Indirect GLX, which Xvfb (like most servers today) refuses: its protocol error in the
    // middle of making the GL window is that step's failure.
    TStartupFailure{"IndirectGLX",
                    24,
                    "",
                    true,
                    {"box Error|ChoosePixelFormat failed", "box starfield_probe|:-)~ hRC == NULL"},
                    {{"LIBGL_ALWAYS_INDIRECT", "1"}},
                    IndirectGlx},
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
    TStartupFailure{
        "CreateRenderContext", 24, "CreateRenderContext", true, {"box starfield_probe|:-)~ hRC == NULL"}},
    TStartupFailure{"MakeCurrent", 24, "MakeCurrent", true, {"box starfield_probe|Could not MakeCurrent"}},
    TStartupFailure{
        "NoContextAndNoBitmap",
        24,
        "CreateRenderContext",
        false,
        {"box starfield_probe|:-)~ hRC == NULL", "box starfield_probe|GL initialization failed."}},
    // An exception escaping FormCreate is reported by the framework in one error box captioned
    // with the title; the form still becomes the main form, its window opens and the loop runs
    // (with no context, as FormCreate never made one).
    TStartupFailure{"ExceptionInFormCreate",
                    24,
                    "",
                    true,
                    {"box starfield_probe|Probe exception in OnCreate"},
                    {{"STARFIELD_PROBE_THROW", "OnCreate"}}});

namespace {

struct TUnreadableBitmap {
    const char* Name;
    // Puts "star.bmp" (or nothing) into the program's working directory.
    std::function<void(const std::filesystem::path& Directory)> Make;
    // The reason on standard error; empty when the file is read (no box, no line).
    std::string Why;
};

void PrintTo(const TUnreadableBitmap& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class UnreadableBitmap : public TWindowCase<TUnreadableBitmap> {};

} // namespace

// A "star.bmp" that cannot be read gives the one box, "GL initialization failed.", and one line
// on standard error naming the file, the folder and why; start-up carries on at once (a FIFO
// with no writer or a device must not hold it) into a running loop. A zero-length regular file
// is an empty picture: no box, no line.
TEST_P(UnreadableBitmap, IsReportedOnceWithWhyAndStartUpCarriesOn)
{
    const auto& bitmap = GetParam();
    TProgram program(Desktop(), {.WithStarBitmap = false,
                                 .Environment = {{"STARFIELD_PROBE_BOXES", "log"}},
                                 .Prepare = [&](const std::string& Directory) { bitmap.Make(Directory); }});

    ASSERT_NO_FATAL_FAILURE(ExpectWindowAndRunningLoop(Desktop(), program));
    const std::string folder = std::filesystem::canonical(program.Directory()).string();
    if (bitmap.Why.empty()) {
        EXPECT_EQ(Boxes(program.Log()), std::vector<std::string>{});
        EXPECT_EQ(program.Stderr(), "");
    } else {
        EXPECT_EQ(Boxes(program.Log()),
                  std::vector<std::string>{"box starfield_probe|GL initialization failed."});
        EXPECT_EQ(program.Stderr(),
                  "starfield_probe: cannot read star.bmp in " + folder + ": " + bitmap.Why + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, UnreadableBitmap,
    ::testing::Values(TUnreadableBitmap{"Missing", [](const std::filesystem::path&) {}, "no such file"},
                      TUnreadableBitmap{"FifoWithNoWriter",
                                        [](const std::filesystem::path& Directory) {
                                            ASSERT_EQ(::mkfifo((Directory / "star.bmp").c_str(), 0600), 0);
                                        },
                                        "not a regular file"},
                      TUnreadableBitmap{"LinkToDevZero",
                                        [](const std::filesystem::path& Directory) {
                                            std::filesystem::create_symlink("/dev/zero",
                                                                            Directory / "star.bmp");
                                        },
                                        "not a regular file"},
                      TUnreadableBitmap{"NotABitmap",
                                        [](const std::filesystem::path& Directory) {
                                            std::ofstream(Directory / "star.bmp")
                                                << "GIF89a, not a Windows bitmap";
                                        },
                                        "not a bitmap"},
                      TUnreadableBitmap{"ZeroLengthFile",
                                        [](const std::filesystem::path& Directory) {
                                            std::ofstream(Directory / "star.bmp");
                                        },
                                        ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

namespace {

struct THandlerFault {
    const char* Name;
    using TAction = std::function<void(const TDesktop&, unsigned long Window)>;
    // Makes the handler run once the loop is running; null when it runs of its own accord.
    TAction Provoke;
    // Makes it run again after the box; null when nothing more than frames can show it.
    TAction Again;
    unsigned Needs = 0;
};

void PrintTo(const THandlerFault& Fault, std::ostream* Out)
{
    *Out << Fault.Name;
}

class HandlerFault : public TWindowCase<std::tuple<TRow, THandlerFault>> {};

} // namespace

// An exception escaping a handler shows one error box with its text, captioned with the title;
// once the box is dismissed the loop goes on presenting frames and the handler, run again, works.
TEST_P(HandlerFault, IsReportedOnceAndTheLoopGoesOn)
{
    const THandlerFault& fault = std::get<THandlerFault>(GetParam());
    const std::string handler = fault.Name;
    if (!Desktop().HasBoxFonts()) GTEST_SKIP() << "the X server has no fonts for a message box (xfonts-base)";
    // The box is really shown (a box only logged would leave the loop asleep after an idle
    // fault, with no event to wake it) and dismissed as a user would.
    TProgram program(Desktop(), {.Environment = {{"STARFIELD_PROBE_THROW", handler}}});
    const unsigned long window = program.Window(Timeout);
    ASSERT_NE(window, 0u) << "the window never appeared";
    if (fault.Provoke) {
        ASSERT_TRUE(program.WaitForMoreSwaps(1, Timeout)) << "the loop never ran";
        fault.Provoke(Desktop(), window);
    }
    const std::string box = "box starfield_probe|Probe exception in " + handler;
    ASSERT_TRUE(program.WaitForLogLine(box, Timeout)) << "no box for the exception";
    ASSERT_TRUE(Desktop().DismissBox("starfield_probe", Timeout)) << "the box could not be dismissed";

    ASSERT_TRUE(program.WaitForMoreSwaps(5, Timeout)) << "the loop stopped after the exception";
    const std::string ran = "handler " + handler;
    const int runsBefore = CountLines(program.Log(), ran);
    if (fault.Again) {
        fault.Again(Desktop(), window);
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
    EXPECT_TRUE(Desktop().WindowsTitled("starfield_probe").empty()) << "another box is up";
}

namespace {

THandlerFault::TAction ResizeTo(int Width, int Height)
{
    return [Width, Height](const TDesktop& Desktop, unsigned long Window) {
        Desktop.Resize(Window, Width * Desktop.Scale(), Height * Desktop.Scale());
    };
}

// A plain key press goes to the focused window, which the program's is on a bare server.
void PressUp(const TDesktop& Desktop, unsigned long)
{
    Desktop.Press("Up");
}

} // namespace

STARFIELD_WINDOW_TABLE(HandlerFault, NativeBuild, THandlerFault,
                       // FormCreate's own call to FormResize is not guarded by the framework, so only a
                       // resize of the window runs OnResize through it.
                       THandlerFault{"OnResize", ResizeTo(500, 400), ResizeTo(520, 410)},
                       // The expose that comes with the first show runs OnPaint; a resize exposes it again. A
                       // Wayland compositor keeps the window's picture and never asks for a paint.
                       THandlerFault{"OnPaint", nullptr, ResizeTo(520, 410), Repaints},
                       THandlerFault{"OnKeyDown", PressUp, PressUp},
                       THandlerFault{"OnIdle", nullptr, nullptr});

namespace {

class IdleFault : public TWindowCase<TRow> {};

} // namespace

// An exception escaping the idle handler after it asked for more idle time (Done = false) leaves
// the next idle pass to run at once: thrown from inside the frame, with the box only logged, no
// event comes to wake a loop that went to sleep, and yet the frames go on.
TEST_P(IdleFault, ExceptionFromInsideTheFrameLeavesTheNextPassRunningAtOnce)
{
    TProgram program(Desktop(),
                     {.Environment = {{"STARFIELD_PROBE_BOXES", "log"}, {"STARFIELD_PROBE_THROW", "Frame"}}});
    ASSERT_NE(program.Window(Timeout), 0u) << "the window never appeared";
    const std::string box = "box starfield_probe|Probe exception in a frame";
    ASSERT_TRUE(program.WaitForLogLine(box, Timeout)) << "no box for the exception";
    EXPECT_TRUE(program.WaitForLogLine(SwapPrefix(30), 10)) << "the loop went to sleep after the exception";
    EXPECT_EQ(Boxes(program.Log()), std::vector<std::string>{box});
}

STARFIELD_WINDOW_CASES(IdleFault, NativeBuild);

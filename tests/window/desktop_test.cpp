// The edges of a real desktop, each on a private one: the X server going away in every state
// the program can be in, signals while a message box is up, and an X server without the fonts
// a box needs.

#include "Rows.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace windowtest;

namespace {

constexpr double Timeout = 30;
// The program ends in well under a second (the times are printed); one that waits on a dead
// connection or spins never ends. A loaded machine (load 40 on 15 cores) has been seen to take
// 6 s over one: the bound tells a hang, never a slow machine.
constexpr double HangSeconds = 20;

using TClock = std::chrono::steady_clock;

struct TLossState {
    const char* Name;
    // Without it, start-up stops at a "GL initialization failed." box.
    bool WithStarBitmap;
    // Brings the program into the state; false (with a failure recorded) if it did not get there.
    std::function<bool(const TDesktop&, TProgram&, int Trial, std::optional<TOtherWindow>& Other)> Reach;
};

void PrintTo(const TLossState& State, std::ostream* Out)
{
    *Out << State.Name;
}

class DisplayLoss : public TWindowCase<std::tuple<TRow, TLossState>> {};

// Enough trials in one test to catch a race between the loss and what the program is doing.
constexpr int LossTrials = 8;

} // namespace

// Killing the X server ends the program at once, whatever it was doing: one line on standard
// error naming the cause, and a non-zero exit code. Nothing waits on the dead connection and
// nothing spins.
TEST_P(DisplayLoss, EndsTheProgramAtOnceWithOneLine)
{
    const TLossState& state = std::get<TLossState>(GetParam());
    if (!state.WithStarBitmap && !Desktop().HasBoxFonts())
        GTEST_SKIP() << "the X server has no fonts for a message box (xfonts-base)";
    Trials(LossTrials, std::string("X server killed, ") + state.Name, [&](int Trial) {
        std::optional<TOtherWindow> other;
        TProgram program(Desktop(), {.WithStarBitmap = state.WithStarBitmap});
        if (!state.Reach(Desktop(), program, Trial, other) || !program.Running()) {
            ADD_FAILURE() << "the program did not get there";
            return 0.0;
        }
        const auto killed = TClock::now();
        Desktop().KillServer();
        const auto code = program.WaitForExit(HangSeconds);
        const double seconds = SecondsSince(killed);
        EXPECT_TRUE(code.has_value()) << "still running " << HangSeconds << " s after the server went";
        if (!code) return seconds;
        EXPECT_NE(*code, 0);
        EXPECT_LT(*code, 128) << "ended by a signal, not by the program";
        EXPECT_EQ(program.Stderr(), (state.WithStarBitmap ? "" : MissingBitmapLine(program)) +
                                        "starfield_probe: lost the connection to the display (X server " +
                                        Desktop().Display() + " closed the connection)\n");
        return seconds;
    });
}

namespace {

bool Drawing(const TDesktop&, TProgram& Program, int, std::optional<TOtherWindow>&)
{
    EXPECT_NE(Program.Window(Timeout), 0u) << "no window";
    const bool drawing = Program.WaitForMoreSwaps(10, Timeout);
    EXPECT_TRUE(drawing) << "no frames";
    return drawing;
}

bool FrozenInactive(const TDesktop& Desktop, TProgram& Program, int Trial, std::optional<TOtherWindow>& Other)
{
    if (!Drawing(Desktop, Program, Trial, Other)) return false;
    Other.emplace(Desktop);
    EXPECT_NE(Other->Window(), 0u) << "xlogo did not appear";
    Other->Focus();
    const bool frozen = !WaitUntilFrozen(Program).empty();
    EXPECT_TRUE(frozen) << "the animation did not stop when the focus went";
    return frozen;
}

bool BoxUp(const TDesktop& Desktop, TProgram& Program, int, std::optional<TOtherWindow>&)
{
    const bool up = Program.WaitForLog(
        [&](const auto&) { return !Desktop.WindowsTitled("starfield_probe").empty(); }, Timeout);
    EXPECT_TRUE(up) << "the box never appeared";
    return up;
}

// From the first line FormCreate logs, a few milliseconds more each trial: the server goes while
// the window, the GL context and the texture are being made, before the window is shown.
bool StartingUp(const TDesktop&, TProgram& Program, int Trial, std::optional<TOtherWindow>&)
{
    const bool started = Program.WaitForLogLine("handler OnCreate", Timeout);
    EXPECT_TRUE(started) << "FormCreate never ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(12 * Trial));
    return started;
}

} // namespace

STARFIELD_WINDOW_TABLE(DisplayLoss, NativeBuild | KillableServer, TLossState,
                       TLossState{"Drawing", true, Drawing},
                       TLossState{"FrozenInactive", true, FrozenInactive}, TLossState{"BoxUp", false, BoxUp},
                       TLossState{"StartingUp", true, StartingUp});

namespace {

struct TBoxSignal {
    const char* Name;
    int Number;
    // SIGTERM and SIGINT end the program normally; the others kill it outright.
    int ExpectedCode;
};

void PrintTo(const TBoxSignal& Signal, std::ostream* Out)
{
    *Out << Signal.Name;
}

class SignalWithABoxUp : public TWindowCase<std::tuple<TRow, TBoxSignal>> {};

constexpr int SignalTrials = 3;

} // namespace

// SDL shows the box from a child process and waits for it. A quit signal ends that child, so
// the box goes and the program ends at once through its normal shutdown (OnDestroy on the
// hidden window, code 0); a program killed outright takes its box with it.
TEST_P(SignalWithABoxUp, TheBoxGoesAndTheProgramEnds)
{
    const TBoxSignal& signal = std::get<TBoxSignal>(GetParam());
    if (!Desktop().HasBoxFonts()) GTEST_SKIP() << "the X server has no fonts for a message box (xfonts-base)";
    Trials(SignalTrials, std::string(signal.Name) + " with a box up", [&](int Trial) {
        std::optional<TOtherWindow> none;
        TProgram program(Desktop(), {.WithStarBitmap = false});
        if (!BoxUp(Desktop(), program, Trial, none)) return 0.0;

        const auto sent = TClock::now();
        program.Signal(signal.Number);
        const auto code = program.WaitForExit(HangSeconds);
        const double seconds = SecondsSince(sent);
        EXPECT_TRUE(code.has_value()) << "still running " << HangSeconds << " s after the signal";
        if (!code) return seconds;
        EXPECT_EQ(*code, signal.ExpectedCode);
        EXPECT_TRUE(program.WaitForLog(
            [&](const auto&) { return Desktop().WindowsTitled("starfield_probe").empty(); }, HangSeconds))
            << "the box is still on the screen";
        const auto log = program.Log();
        EXPECT_EQ(CountPrefix(log, "box "), 1) << "a later box was shown";
        if (signal.ExpectedCode == 0) {
            EXPECT_EQ(CountLines(log, "handler OnDestroy visible=0"), 1);
            EXPECT_EQ(program.Stderr(), MissingBitmapLine(program));
        }
        return seconds;
    });
}

STARFIELD_WINDOW_TABLE(SignalWithABoxUp, NativeBuild | X11Boxes, TBoxSignal,
                       TBoxSignal{"Sigterm", SIGTERM, 0}, TBoxSignal{"Sigint", SIGINT, 0},
                       TBoxSignal{"Sighup", SIGHUP, 128 + SIGHUP},
                       TBoxSignal{"Sigkill", SIGKILL, 128 + SIGKILL});

namespace {

struct TSignalEnd {
    const char* Name;
    int Number;
    // Without it, start-up stops at a "GL initialization failed." box.
    bool WithStarBitmap;
    std::function<bool(const TDesktop&, TProgram&, int Trial, std::optional<TOtherWindow>& Other)> Reach;
    // SDL_NO_SIGNAL_HANDLERS=1: SDL leaves SIGTERM and SIGINT at their default.
    bool NoSdlHandlers;
};

void PrintTo(const TSignalEnd& Signal, std::ostream* Out)
{
    *Out << Signal.Name;
}

class SignalDefault : public TWindowCase<TSignalEnd> {};

} // namespace

// A signal whose handling is left at its default ends the program by that signal, at once,
// whatever it is doing: SIGTERM where SDL installs no handler for it, and SIGSEGV or SIGBUS sent
// while the display is alive, which are crashes, never a clean exit or a program that goes on.
TEST_P(SignalDefault, EndsTheProgramByTheSignal)
{
    const auto& signal = GetParam();
    // A crash's core is the system's business, not the test's.
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    if (!signal.WithStarBitmap && !Desktop().HasBoxFonts())
        GTEST_SKIP() << "the X server has no fonts for a message box (xfonts-base)";
    Trials(SignalTrials, signal.Name, [&](int Trial) {
        std::optional<TOtherWindow> other;
        TProgramOptions options{.WithStarBitmap = signal.WithStarBitmap};
        if (signal.NoSdlHandlers) options.Environment.emplace_back("SDL_NO_SIGNAL_HANDLERS", "1");
        TProgram program(Desktop(), options);
        if (!signal.Reach(Desktop(), program, Trial, other)) return 0.0;

        const auto sent = TClock::now();
        program.Signal(signal.Number);
        const auto code = program.WaitForExit(HangSeconds);
        const double seconds = SecondsSince(sent);
        EXPECT_TRUE(code.has_value()) << "still running " << HangSeconds << " s after the signal";
        if (!code) return seconds;
        EXPECT_EQ(*code, 128 + signal.Number);
        EXPECT_TRUE(program.WaitForLog(
            [&](const auto&) { return Desktop().WindowsTitled("starfield_probe").empty(); }, HangSeconds))
            << "a box is still on the screen";
        return seconds;
    });
}

INSTANTIATE_TEST_SUITE_P(Window, SignalDefault,
                         ::testing::Values(TSignalEnd{"SigtermDrawing", SIGTERM, true, Drawing, true},
                                           TSignalEnd{"SigtermBoxUp", SIGTERM, false, BoxUp, true},
                                           TSignalEnd{"SigintBoxUp", SIGINT, false, BoxUp, true},
                                           TSignalEnd{"SigsegvDrawing", SIGSEGV, true, Drawing, false},
                                           TSignalEnd{"SigbusDrawing", SIGBUS, true, Drawing, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

namespace {

class Crash : public TWindowCase<TRow> {};

} // namespace

// A crash ends the program at once with a failure, on every build whose program is a process of
// its own: nothing holds it (under Wine, a debugger the prefix named would wait for ever).
TEST_P(Crash, EndsTheProgramAtOnceWithAFailureCode)
{
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    auto program = Start({.Environment = {{"STARFIELD_PROBE_CRASH", "3"}}});
    ASSERT_TRUE(program->WaitForLogLine("crash", Timeout));
    const auto code = program->WaitForExit(Timeout);
    ASSERT_TRUE(code.has_value()) << "still running " << Timeout << " s after it crashed";
    EXPECT_NE(*code, 0);
}

STARFIELD_WINDOW_CASES(Crash, CrashEndsProcess);

namespace {

struct TNoBoxFonts {
    const char* Name;
    bool WithStarBitmap;
    // STARFIELD_PROBE_FAIL; empty for none.
    std::string Fail;
    // After the line saying why star.bmp was not read, where there is none.
    std::string ExpectedStderr;
};

void PrintTo(const TNoBoxFonts& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class NoBoxFonts : public TWindowCase<std::tuple<TRow, TNoBoxFonts>> {
protected:
    TDesktopOptions Options() const override { return {.CoreFonts = false}; }
};

} // namespace

// On an X server without the fonts a box needs (and no zenity to fall back on, as on a fresh
// machine), each message goes to standard error on one line with the program's name, and
// start-up goes on as after a dismissed box: the window opens and animates.
TEST_P(NoBoxFonts, MessagesGoToStandardErrorAndStartUpGoesOn)
{
    const TNoBoxFonts& which = std::get<TNoBoxFonts>(GetParam());
    ASSERT_FALSE(Desktop().HasBoxFonts()) << "the server found fonts for a box after all";
    TProgramOptions options{.WithStarBitmap = which.WithStarBitmap,
                            .Environment = {{"PATH", "/nonexistent"}}};
    if (!which.Fail.empty()) options.Environment.emplace_back("STARFIELD_PROBE_FAIL", which.Fail);
    TProgram program(Desktop(), options);
    ASSERT_NE(program.Window(Timeout), 0u) << "the window never appeared";
    if (which.Fail.empty()) {
        EXPECT_TRUE(program.WaitForMoreSwaps(5, Timeout)) << "the loop is not running";
    }
    EXPECT_EQ(program.Stderr(),
              (which.WithStarBitmap ? "" : MissingBitmapLine(program)) + which.ExpectedStderr);
    EXPECT_TRUE(program.Running());
}

STARFIELD_WINDOW_TABLE(NoBoxFonts, NativeBuild | X11Boxes, TNoBoxFonts,
                       TNoBoxFonts{"NoBitmap", false, "", "starfield_probe: GL initialization failed.\n"},
                       // The "Error" box of the pixel format is prefixed with the program's name too.
                       TNoBoxFonts{"ChoosePixelFormat", true, "ChoosePixelFormat",
                                   "starfield_probe: ChoosePixelFormat failed\n"
                                   "starfield_probe: :-)~ hRC == NULL\n"});

#pragma once

// The table of window cases: each row is one build of the program on one kind of desktop, each
// case is written once and instantiated for the rows that offer what it needs, so that a case
// that cannot apply to a row does not exist there. A fixture starts the row's desktop for each
// test; a desktop that cannot start fails the test with its log, under CI and elsewhere alike.

#include "Desktop.h"
#include "Harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace windowtest {

// What a row offers. A case names what it needs; it runs on every row that has all of it.
enum TFeature : unsigned {
    // This build's own program: the cases of how it behaves on each desktop.
    NativeBuild = 1u << 0,
    // Another build (Windows under Wine, the browser's): it runs the cases it can serve, written
    // once for every row, and the cases of its own platform (windows_test.cpp).
    OtherBuild = 1u << 1,
    // The window opens at the place it asks for (a Wayland client cannot choose one).
    StoredPlace = 1u << 2,
    // Uncovering a window asks the program to paint it (a Wayland compositor keeps every
    // window's last picture instead).
    Repaints = 1u << 3,
    // The screen's depth can be chosen (weston's is always 24 bits).
    ScreenDepth = 1u << 4,
    // GL through the X server itself (indirect GLX), which an X server can refuse.
    IndirectGlx = 1u << 5,
    // The X server the program is a client of can be killed under it.
    KillableServer = 1u << 6,
    // The Wayland compositor the program is a client of can be ended under it.
    KillableCompositor = 1u << 7,
    // SDL's own X11 message boxes: drawn with the X server's core fonts, from a child process.
    X11Boxes = 1u << 8,
    // Message boxes shown by zenity.
    ZenityMessageBoxes = 1u << 9,
    // A window manager that frames and activates windows (TDesktopOptions::WindowManager).
    WindowManager = 1u << 10,
    // The build's download as a user gets it (the Windows zip).
    Download = 1u << 11,
    // Other clients see the program's windows while they are unmapped (an X server shows every
    // client's windows; a Wayland compositor shows no client another's surfaces).
    UnmappedWindows = 1u << 12,
    // A real message box can be dismissed and the keys given back to the program's window after
    // it (SDL's X11 boxes, Wine's own). Not yet on Wayland: after a zenity box is dismissed there,
    // a click on a window without GL does not bring the keys back to it in these tests.
    BoxesThenKeys = 1u << 13,
    // Another client can size the program's window to anything, past the screen and past the
    // window's size hints (xdotool; an X server holds no window to its hints). Not Wine's X
    // window: there the same resize left it at 32767x32767 with the program presenting frames.
    SizedFromOutside = 1u << 14,
    // Windows are made through EGL, whose library SDL_VIDEO_EGL_DRIVER names (Wayland; X11's are
    // made through GLX).
    EglWindows = 1u << 15,
    // The desktop may ask for a paint as a window is activated (Wine does; a page never asks for
    // a paint).
    PaintsOnActivation = 1u << 16,
    // A crash ends the program's process with a failure status (a page is no process of its own:
    // there a trap stops the program and leaves the page).
    CrashEndsProcess = 1u << 17,
    // A Windows desktop: the program's windows take Windows' messages, and a program with a
    // console of its own can start it (Wine).
    WindowsDesktop = 1u << 18,
    // Keys with Shift, Ctrl and Alt held reach the program as the plain keys do (xdotool's key
    // chords on an X server, the browser's modifiers on a page).
    ModifiedKeys = 1u << 19,
    // The keypad's keys with Num Lock off, as the main block's (an X server's keypad keysyms).
    KeypadKeys = 1u << 20,
    // The program's standard error holds only what the program writes (a page's console holds
    // the browser's lines too).
    PlainStandardError = 1u << 21,
    // The window's client area is the stored client size, 648x507 times the scale (Wine draws a
    // frame of its own inside the stored outer size).
    StoredClientSize = 1u << 22,
    // Boxes shown by a child process of the program (SDL's X11 box, zenity), which a quit signal
    // ends.
    ChildProcessBoxes = 1u << 23,
    // Showing the window asks the program to paint it (a page never asks for a paint).
    ShowPaints = 1u << 24,
    // A user can resize the window (a page's canvas keeps the stored size).
    UserResizes = 1u << 25,
    // A key held down repeats, each repeat a key down of its own (the server's auto-repeat; on a
    // page, the key downs its driver sends as a browser's auto-repeat does).
    HeldKeysRepeat = 1u << 26,
};

// A build's programs and how they are started.
struct TBuild {
    // The program with the probe's hooks, and the program as shipped.
    std::string Probe;
    std::string Shipped;
    // The command that runs them (e.g. {"wine64"}); empty: they run by themselves.
    std::vector<std::string> Launcher;
    // A start that ends at once with this on standard error is tried again, three times in all:
    // now and then Wine fails to start a process before it runs ("failed to map the shared user
    // data"), as tests/support/wine-run says. Empty: never.
    std::string StartAgainIf;
    // The probe's application title, which captions its boxes: its program file's name (a page
    // has none, and the program calls itself "starfield" there).
    std::string Title = "starfield_probe";
};

struct TRow {
    // The suffix of the row's tests ("X11", "Wayland", "WaylandScale2", "Wine").
    const char* Name;
    unsigned Features;
    TBuild Build;
    std::function<std::unique_ptr<TDesktop>(const TDesktopOptions&)> Open;
    bool Has(unsigned Needs) const { return (Features & Needs) == Needs; }
};
void PrintTo(const TRow& Row, std::ostream* Out);

// The Windows build whose programs the Wine rows run (scripts/test-windows names it in
// STARFIELD_WINDOWS_BUILD), and the browser build's probe folder the Browser row loads
// (scripts/test-web: STARFIELD_WEB_PROBE); empty when not named.
std::string WindowsBuild();
std::string BrowserProbe();

// Every row of this build of the tests; the first is X11.
const std::vector<TRow>& Rows();
// The rows that have everything in Needs.
std::vector<TRow> RowsWith(unsigned Needs);
// Each case on each row that has what the suite needs and what the case needs (its Needs
// member, 0 when it has none).
template <typename TCase>
std::vector<std::tuple<TRow, TCase>> RowsWith(unsigned Needs, std::vector<TCase> Cases)
{
    std::vector<std::tuple<TRow, TCase>> table;
    for (const auto& row : RowsWith(Needs))
        for (const auto& each : Cases)
            if constexpr (requires { each.Needs; }) {
                if (row.Has(each.Needs)) table.emplace_back(row, each);
            } else {
                table.emplace_back(row, each);
            }
    return table;
}

std::string RowName(const ::testing::TestParamInfo<TRow>& Info);
template <typename TCase>
std::string RowCaseName(const ::testing::TestParamInfo<std::tuple<TRow, TCase>>& Info)
{
    return std::string(std::get<0>(Info.param).Name) + "_" + std::get<1>(Info.param).Name;
}

// A window test on a row of the table (a TRow or a tuple of a TRow and a case); a suite whose
// parameter holds no row, or that has none, runs on the first row, X11. SetUp starts the row's desktop with
// the suite's Options().
template <typename TParam = void>
class TWindowCase
    : public std::conditional_t<std::is_void_v<TParam>, ::testing::Test, ::testing::TestWithParam<TParam>> {
protected:
    const TRow& Row() const
    {
        if constexpr (std::is_void_v<TParam>)
            return Rows().front();
        else if constexpr (std::is_same_v<TParam, TRow>)
            return this->GetParam();
        else if constexpr (requires(const TParam& P) { std::get<TRow>(P); })
            return std::get<TRow>(this->GetParam());
        else
            return Rows().front();
    }
    virtual TDesktopOptions Options() const { return {}; }

    void SetUp() override
    {
        Desktop_ = Row().Open(Options());
        if (!Desktop_->Started()) FAIL() << "the desktop did not start: " << Desktop_->Why();
    }

    TDesktop& Desktop() const { return *Desktop_; }
    // A fresh desktop in place of the first (after a test has ended its server); false, with a
    // failure recorded, if it did not start.
    bool Reopen()
    {
        Desktop_.reset();
        Desktop_ = Row().Open(Options());
        EXPECT_TRUE(Desktop_->Started()) << Desktop_->Why();
        return Desktop_->Started();
    }
    // Runs Trial(0), Trial(1)... Count times, each on a fresh desktop from the second on, and
    // stops at the first that records a failure. Each returns how long the program took to end
    // after what the trial did to it (seconds); they are printed (PrintExitTimes) as a figure for
    // scripts/bench: how prompt the program is is not a bound a test holds it to on a loaded
    // machine, only whether it ends at all.
    void Trials(int Count, const std::string& Name, const std::function<double(int Trial)>& Trial)
    {
        std::vector<double> seconds;
        for (int trial = 0; trial < Count; ++trial) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            if (trial > 0 && !Reopen()) break;
            const double taken = Trial(trial);
            if (::testing::Test::HasFailure()) break;
            seconds.push_back(taken);
        }
        if (!seconds.empty()) PrintExitTimes(Row().Name, Name, seconds);
    }
    // The row's probe (or Options.Executable) started on Desktop (default: the test's).
    std::unique_ptr<TProgram> Start(TProgramOptions Options = {}, const TDesktop* On = nullptr) const
    {
        return StartOn(On != nullptr ? *On : Desktop(), Row().Build, std::move(Options));
    }

    std::unique_ptr<TDesktop> Desktop_;
};

// Instantiates a suite of TWindowCase<TRow> for every row that has Needs (there may be none).
#define STARFIELD_WINDOW_CASES(Suite, Needs)                                                                 \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Suite);                                                    \
    INSTANTIATE_TEST_SUITE_P(On, Suite, ::testing::ValuesIn(::windowtest::RowsWith(Needs)),                  \
                             ::windowtest::RowName)
// The same for a suite of TWindowCase<std::tuple<TRow, TCase>>, with the cases given as a list.
#define STARFIELD_WINDOW_TABLE(Suite, Needs, TCase, ...)                                                     \
    GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Suite);                                                    \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        On, Suite, ::testing::ValuesIn(::windowtest::RowsWith(Needs, std::vector<TCase>{__VA_ARGS__})),      \
        ::windowtest::RowCaseName<TCase>)

} // namespace windowtest

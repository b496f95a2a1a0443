#pragma once

// Window tests run the program on a private desktop and watch it from outside: through its
// probe log, the desktop's tools and screenshots. This is the program's side of that: starting
// it, reading its log and its captures.

#include "Desktop.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace windowtest {

// A parsed "swap N spin=S tilt=T distance=D mirror=M" line of a probe log.
struct TSwap {
    long Number = 0;
    float Spin = 0, Tilt = 0, Distance = 0;
    int Mirror = 0;
};

struct TProgramOptions {
    // Default: the starfield_probe binary.
    std::string Executable{};
    // Copies assets/star.bmp into the fresh working directory.
    bool WithStarBitmap = true;
    // Extra variables for the program (on top of DISPLAY, STARFIELD_PROBE_LOG, LP_NUM_THREADS=1).
    std::vector<std::pair<std::string, std::string>> Environment{};
    // Command-line arguments after the program's name.
    std::vector<std::string> Arguments{};
    // Variables removed from the program's environment, after all the above (e.g. "DISPLAY").
    std::vector<std::string> Unset{};
    // Called with the working directory before the program starts (e.g. to put something else
    // there as "star.bmp").
    std::function<void(const std::string& Directory)> Prepare{};
    // The command that runs the executable, with its own arguments (e.g. {"wine64"} for a
    // Windows build); empty: the executable runs by itself.
    std::vector<std::string> Launcher{};
    // Where the program starts; empty: the fresh directory (which holds the log either way).
    std::string WorkingDirectory{};
};

// The program running in a fresh temporary working directory on the desktop, logging to
// <dir>/probe.log, its standard output and error kept in <dir>/stdout.txt and <dir>/stderr.txt.
// The test's DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER, XAUTHORITY and STARFIELD_PROBE_*
// variables are never passed on. If the test has failed by the time the program is destroyed,
// the directory is kept and the log and standard error are printed.
class TProgram {
public:
    TProgram(const TDesktop& Desktop, TProgramOptions Options = {});
    // With no desktop: DISPLAY is not set unless Options.Environment sets it.
    explicit TProgram(TProgramOptions Options);
    // Kills the program if it is still running, then removes the directory.
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    int Pid() const { return Pid_; }
    std::string Directory() const { return Directory_; }
    std::string LogPath() const;

    // The probe log's lines so far.
    std::vector<std::string> Log() const;
    // Polls the log until the predicate holds; false on timeout.
    bool WaitForLog(const std::function<bool(const std::vector<std::string>&)>& Predicate,
                    double TimeoutSeconds) const;
    bool WaitForLogLine(const std::string& Prefix, double TimeoutSeconds) const;
    // Waits for at least Count more swap lines than there are now; false on timeout.
    bool WaitForMoreSwaps(long Count, double TimeoutSeconds) const;

    // The latest swap once one has satisfied Predicate and Then more have followed; nullopt if
    // none did within the timeout (each wait has it).
    std::optional<TSwap> WaitForSwap(const std::function<bool(const TSwap&)>& Predicate, long Then,
                                     double TimeoutSeconds) const;

    // The exit code (128 + signal if killed by one), or nullopt if still running at the timeout.
    std::optional<int> WaitForExit(double TimeoutSeconds);
    bool Running();
    // Sends a signal to the program.
    void Signal(int Number) const;
    std::string Stderr() const;

    // Its mapped top-level window, 0 if none appeared in time.
    unsigned long Window(double TimeoutSeconds) const;
    // The processor time it has used, as the desktop counts it (natively: ProcessCpuSeconds).
    double CpuSeconds() const;
    // Its threads and how often each has woken so far, as the desktop counts them (natively:
    // ProcessThreadWakeUps).
    std::vector<TThreadWakeUps> ThreadWakeUps() const;

private:
    TProgram(const TDesktop* Desktop, TProgramOptions Options);

    const TDesktop* Desktop_;
    std::string Directory_;
    int Pid_ = -1;
    std::optional<int> ExitCode_;
};

// Each thread of After with how often it woke since Before (a thread new since then: since it
// started).
std::vector<TThreadWakeUps> WakeUpsBetween(const std::vector<TThreadWakeUps>& Before,
                                           const std::vector<TThreadWakeUps>& After);

// The window cut out of a screenshot.
TImage Crop(const TImage& Screen, const TGeometry& Window);
// A binary PPM (P6, top-down) such as the probe's captures; empty if unreadable.
TImage ReadPpm(const std::string& Path);
// Where a test should write an image it wants a human to look at; the path is unique to the
// running test (named after it, under the test binary's working directory).
std::string ArtifactPath(const std::string& Name);

std::vector<TSwap> Swaps(const std::vector<std::string>& Log);
// The start of the log line of swap Number ("swap N ").
std::string SwapPrefix(long Number);
// How many paints the log shows before swap Number (each paint advances the field once more).
int PaintsBefore(const std::vector<std::string>& Log, long Number);
// Waits until no swap has been logged for a while (the presentation has stopped) and returns
// the swaps so far; empty if the swaps never stopped.
std::vector<TSwap> WaitUntilFrozen(const TProgram& Program);
// Pixels per unit of the orbit plane facing the viewer at the default distance of 15 (45
// degrees of vertical field of view), for a client area ClientHeight pixels high.
double PixelsPerUnit(int ClientHeight);
// The brightest channel of a pixel.
int Brightest(const std::array<int, 3>& Pixel);
// Writes the picture where a human can look at it and returns the path, for failure messages.
std::string Dump(const TImage& Image, const std::string& Name);
// The line the probe writes on standard error when its working directory has no star.bmp.
std::string MissingBitmapLine(const TProgram& Program);
// How many lines of the log equal Line / start with Prefix.
int CountLines(const std::vector<std::string>& Log, const std::string& Line);
int CountPrefix(const std::vector<std::string>& Log, const std::string& Prefix);
// The lines of the log that start with Prefix, in order.
std::vector<std::string> LinesWithPrefix(const std::vector<std::string>& Log, const std::string& Prefix);

struct TBuild;
// A build's probe (or Options.Executable) started on the desktop.
std::unique_ptr<TProgram> StartOn(const TDesktop& Desktop, const TBuild& Build, TProgramOptions Options = {});

// The median of the times, and "min / median / max" of them in milliseconds, with their count.
double Median(std::vector<double> Seconds);
std::string TimesSummary(std::vector<double> Seconds);
// Prints "exit time, ROW CASE: min / median / max ms (...)", the line bench/exit.sh collects.
void PrintExitTimes(const std::string& Row, const std::string& Case, const std::vector<double>& Seconds);
// Seconds since Start.
double SecondsSince(std::chrono::steady_clock::time_point Start);

// Paths fixed at build time.
std::string ProbeExecutable();
std::string ShippedExecutable();
std::string AssetsDirectory();

} // namespace windowtest

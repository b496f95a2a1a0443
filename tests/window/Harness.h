#pragma once

// Window tests run the program in a private X server and watch it from outside: through its
// probe log, xwininfo, xdotool and screenshots. This is the machinery for that.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace windowtest {

// A window system the program can run on: X11 itself, or a Wayland compositor (weston) at an
// output scale of 1 or 2 (a high-density screen).
struct TWindowSystem {
    const char* Name = "X11";
    bool Wayland = false;
    int Scale = 1;
};
inline constexpr TWindowSystem X11{"X11", false, 1};
inline constexpr TWindowSystem Wayland{"Wayland", true, 1};
inline constexpr TWindowSystem WaylandScale2{"WaylandScale2", true, 2};
void PrintTo(const TWindowSystem& System, std::ostream* Out);
// The suffix gtest gives a test run on it ("X11", "Wayland", "WaylandScale2").
std::string SystemName(const ::testing::TestParamInfo<TWindowSystem>& Info);
// For INSTANTIATE_TEST_SUITE_P: every window system.
#define STARFIELD_ON_EVERY_WINDOW_SYSTEM(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        On, Suite, ::testing::Values(::windowtest::X11, ::windowtest::Wayland, ::windowtest::WaylandScale2), \
        ::windowtest::SystemName)

struct TXServerOptions {
    int Depth = 24;
    // Runs openbox on the server, so windows get frames and focus follows activation.
    bool WindowManager = false;
    int Width = 1024;
    int Height = 768;
    // False: only the server's built-in fonts, as an X server without xfonts-base has; SDL's
    // X11 message box cannot draw its text with them.
    bool CoreFonts = true;
    // On Wayland the server is only weston's screen: weston runs inside it with its X11
    // backend (a 1280x1024 output at the given scale, in a window at 0,0 that has the X
    // input focus), and the program is a Wayland client of it with no X server reachable.
    TWindowSystem System{};
    // A display that is already running (":N"), used as it is and left running: the Wine
    // session of scripts/test-windows, an Xvfb with openbox that one wineserver serves. The
    // other options are then not used.
    std::string Existing{};
};

// A private Xvfb started with -displayfd (and openbox or weston if asked), killed in the
// destructor. Every window operation below works on either window system: on Wayland a window
// is weston's view of a surface (found through `weston-debug scene-graph`), its geometry is in
// the server's pixels (the output's scaled up) and it is steered with the pointer.
class TXServer {
public:
    explicit TXServer(TXServerOptions Options = {});
    ~TXServer();
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    // False when the server could not be started; Why() then says why (tests skip with it).
    bool Started() const { return Started_; }
    std::string Why() const { return Why_; }
    // ":N".
    std::string Display() const { return Display_; }
    const TXServerOptions& Options() const { return Options_; }
    // Kills the server at once (SIGKILL), as a crash or a lost remote session ends it.
    void Kill();
    bool Wayland() const { return Options_.System.Wayland; }
    int Scale() const { return Options_.System.Scale; }
    // The compositor's socket and runtime directory, for its clients (Wayland only).
    std::string WaylandDisplay() const { return WaylandDisplay_; }
    std::string RuntimeDirectory() const { return RuntimeDirectory_; }
    // Ends the compositor with the signal: SIGKILL as a crash would, SIGTERM as it ends itself.
    void KillCompositor(int Signal);
    // The xdotool commands that put the pointer at the server pixel X,Y, for the window system
    // as well as for X (on Wayland the X pointer leaves weston's window and enters it there).
    std::string PointerTo(int X, int Y) const;

private:
    bool StartCompositor();

    TXServerOptions Options_;
    bool Started_ = false;
    std::string Why_;
    std::string Display_;
    std::string WaylandDisplay_;
    std::string RuntimeDirectory_;
    int ServerPid_ = -1;
    int WindowManagerPid_ = -1;
    int CompositorPid_ = -1;
};

// Runs a shell command with DISPLAY set to the server and returns its standard output; the
// exit code goes to ExitCode when given. Standard error is passed through to the test's.
std::string Run(const TXServer& Server, const std::string& Command, int* ExitCode = nullptr);
// The same as a client of the server's Wayland compositor: WAYLAND_DISPLAY and XDG_RUNTIME_DIR
// set, DISPLAY not.
std::string RunWaylandClient(const TXServer& Server, const std::string& Command, int* ExitCode = nullptr);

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

// The program running in a fresh temporary working directory on the server, logging to
// <dir>/probe.log, its standard output and error kept in <dir>/stdout.txt and <dir>/stderr.txt.
// The test's DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER, XAUTHORITY and STARFIELD_PROBE_*
// variables are never passed on. If the test has failed by the time the program is destroyed,
// the directory is kept and the log and standard error are printed.
class TProgram {
public:
    TProgram(const TXServer& Server, TProgramOptions Options = {});
    // With no X server: DISPLAY is not set unless Options.Environment sets it.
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

    // The exit code (128 + signal if killed by one), or nullopt if still running at the timeout.
    std::optional<int> WaitForExit(double TimeoutSeconds);
    bool Running();
    // Sends a signal to the program.
    void Signal(int Number) const;
    std::string Stderr() const;

    // Its mapped top-level window (on Wayland: weston's view of it), 0 if none appeared in time.
    unsigned long Window(double TimeoutSeconds) const;
    // utime + stime from /proc/PID/stat.
    double CpuSeconds() const;

private:
    TProgram(const TXServer* Server, TProgramOptions Options);

    const TXServer* Server_;
    std::string Directory_;
    int Pid_ = -1;
    std::optional<int> ExitCode_;
};

// From xwininfo -id: the absolute upper-left corner, the size, the name and the map state.
struct TGeometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::string Name;
    bool Viewable = false;
    // False when xwininfo failed (no such window).
    bool Valid = false;
};
TGeometry Geometry(const TXServer& Server, unsigned long Window);
// The same for the window manager's frame around the window (xwininfo -frame), or the
// window itself when it has none.
TGeometry FrameGeometry(const TXServer& Server, unsigned long Window);

// The window's class: the class part of WM_CLASS on X11, the app id on Wayland.
std::string WindowClass(const TXServer& Server, unsigned long Window);

// The ids of the top-level windows titled Title, from `xwininfo -root -tree`.
std::vector<unsigned long> WindowsTitled(const TXServer& Server, const std::string& Title);
// Waits for a window titled Title (a modal message box), then dismisses it with
// `xdotool key --window ID Return`; true once it has gone.
bool DismissBox(const TXServer& Server, const std::string& Title, double TimeoutSeconds);

// Whether the server has the core fonts SDL's X11 message box asks for; without them a box
// cannot be shown and its text goes to standard error instead.
bool HasBoxFonts(const TXServer& Server);

// Sends WM_DELETE_WINDOW to the window, as a window manager's close button does; on Wayland
// clicks the close button of the frame the program draws itself (with libdecor). False if
// there is no such button.
bool RequestClose(const TXServer& Server, unsigned long Window);
// Gives the window the keyboard focus: xdotool windowfocus on X11, a click inside it on Wayland.
void Focus(const TXServer& Server, unsigned long Window);
// Resizes the window to Width x Height of the server's pixels: xdotool windowsize on X11, the
// compositor's resize (Super and the right button, dragged from the bottom right corner) on
// Wayland.
void Resize(const TXServer& Server, unsigned long Window, int Width, int Height);
// Moves the window's upper-left corner to X,Y (server pixels): xdotool windowmove on X11,
// Super and the left button dragged on Wayland.
void Move(const TXServer& Server, unsigned long Window, int X, int Y);

struct TImage {
    int Width = 0, Height = 0;
    // Row by row from the top, three bytes a pixel.
    std::vector<unsigned char> Rgb;
    std::array<int, 3> Pixel(int X, int Y) const;
    bool Empty() const { return Rgb.empty(); }
    // Writes a PNG (through ImageMagick; a PPM beside it if that fails).
    void WritePng(const std::string& Path) const;
    void WritePpm(const std::string& Path) const;
};

// The whole screen: import -window root ppm:-.
TImage Screenshot(const TXServer& Server);
// The window cut out of a screenshot.
TImage Crop(const TImage& Screen, const TGeometry& Window);
// A binary PPM (P6, top-down) such as the probe's captures; empty if unreadable.
TImage ReadPpm(const std::string& Path);
// Where a test should write an image it wants a human to look at; the path is unique to the
// running test (named after it, under the test binary's working directory).
std::string ArtifactPath(const std::string& Name);

// A parsed "swap N spin=S tilt=T distance=D mirror=M" line of a probe log.
struct TSwap {
    long Number = 0;
    float Spin = 0, Tilt = 0, Distance = 0;
    int Mirror = 0;
};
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
// A window id as the X tools write it (0x...).
std::string Hex(unsigned long Window);
// The line the probe writes on standard error when its working directory has no star.bmp.
std::string MissingBitmapLine(const TProgram& Program);
// How many lines of the log equal Line / start with Prefix.
int CountLines(const std::vector<std::string>& Log, const std::string& Line);
int CountPrefix(const std::vector<std::string>& Log, const std::string& Prefix);
// The lines of the log that start with Prefix, in order.
std::vector<std::string> LinesWithPrefix(const std::vector<std::string>& Log, const std::string& Prefix);

// Another client's window to take the focus from the program or cover it (xlogo on X11,
// weston-flower on Wayland, where it takes the focus as it appears and is moved beside the
// window Clear when that is given); killed in the destructor.
class TOtherWindow {
public:
    explicit TOtherWindow(const TXServer& Server, const std::string& Geometry = "200x200+0+0",
                          unsigned long Clear = 0);
    ~TOtherWindow();
    TOtherWindow(const TOtherWindow&) = delete;
    TOtherWindow& operator=(const TOtherWindow&) = delete;

    // 0 if it did not appear.
    unsigned long Window() const { return Window_; }
    // Gives it the focus.
    void Focus() const;

private:
    const TXServer& Server_;
    int Pid_ = -1;
    unsigned long Window_ = 0;
};

// Paths fixed at build time.
std::string ProbeExecutable();
std::string ShippedExecutable();
std::string AssetsDirectory();

} // namespace windowtest

#pragma once

// A desktop a window test runs the program on, as one interface whatever the kind (X11 itself, a
// Wayland compositor, the Wine session): the tests and the rest of the harness ask it to do
// things, never which kind it is. Each kind is one class in its own file.

#include "DesktopSession.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace windowtest {

struct TDesktopOptions {
    int Depth = 24;
    // Runs openbox, so windows get frames and focus follows activation.
    bool WindowManager = false;
    int Width = 1024;
    int Height = 768;
    // False: only the X server's built-in fonts, as one without xfonts-base has; SDL's X11
    // message box cannot draw its text with them.
    bool CoreFonts = true;
};

// A window's absolute upper-left corner and size in the X server's pixels, its name and whether
// it is shown.
struct TGeometry {
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::string Name;
    bool Viewable = false;
    // False when there is no such window.
    bool Valid = false;
};

// One thread of the program (for a page: its main thread) and how often it has woken.
struct TThreadWakeUps {
    long Id = 0;
    std::string Name;
    long WakeUps = 0;
};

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

class TDesktop {
public:
    explicit TDesktop(int Scale = 1) : Scale_(Scale) {}
    virtual ~TDesktop() = default;
    TDesktop(const TDesktop&) = delete;
    TDesktop& operator=(const TDesktop&) = delete;

    // False when the desktop could not be started; Why() then says why, with its logs.
    bool Started() const { return Started_; }
    std::string Why() const { return Why_.empty() ? Session_.Why() : Why_; }
    // The X server's display (":N"): every desktop here has one, whose tools drive it.
    const std::string& Display() const { return Session_.Display(); }
    // Screen pixels per unit of the desktop's own: 2 on a high-density screen.
    int Scale() const { return Scale_; }

    // Runs a shell command with DISPLAY set to the X server and returns its standard output;
    // the exit code goes to ExitCode when given. Standard error is passed through.
    std::string Run(const std::string& Command, int* ExitCode = nullptr) const;
    // The same as a client of the desktop's window system (on Wayland: no DISPLAY).
    std::string RunClient(const std::string& Command, int* ExitCode = nullptr) const;

    // Sets the variables a program needs to run on this desktop.
    virtual void Enter(std::vector<std::string>& Environment) const = 0;
    // The mapped top-level window of the process Pid, 0 if none.
    virtual unsigned long WindowOf(int Pid) const = 0;
    // Every mapped top-level window of the process Pid (a message box that the process shows
    // itself among them): by default the one WindowOf finds.
    virtual std::vector<unsigned long> WindowsOf(int Pid) const;
    virtual TGeometry Geometry(unsigned long Window) const = 0;
    // The window manager's frame around the window, or the window itself when it has none.
    virtual TGeometry FrameGeometry(unsigned long Window) const = 0;
    // The part of the window the program's GL draws into, in server pixels: the window itself,
    // unless the window system draws a frame of its own inside it (Wine).
    virtual TGeometry ClientGeometry(unsigned long Window) const { return Geometry(Window); }
    // Whether the window manager draws a frame of its own around the program's window.
    virtual bool FramesWindows() const { return false; }
    // The class part of WM_CLASS on X11, the app id on Wayland.
    virtual std::string WindowClass(unsigned long Window) const = 0;
    // The top-level windows titled Title (message boxes have a title and nothing else).
    virtual std::vector<unsigned long> WindowsTitled(const std::string& Title) const = 0;
    // Waits for a window titled Title (a modal message box), then dismisses it with Return as a
    // user does; true once it has gone, or once Passed (when given) says the program has gone
    // past it. A box shown after it, titled alike, is left for the next call: each call
    // dismisses the boxes that were up when it found them. (An X server may give the next box's
    // window the same id, so a caller that expects one says how the program shows it is past.)
    virtual bool DismissBox(const std::string& Title, double TimeoutSeconds,
                            const std::function<bool()>& Passed = {}) const = 0;
    // Asks the window to close as its close button does; false if there is no way to.
    virtual bool RequestClose(unsigned long Window) const = 0;
    // Gives the window the keyboard focus, as a user does.
    virtual void Focus(unsigned long Window) const = 0;
    // Presses keys (xdotool's names, with its options) in whichever window has the focus.
    virtual void Press(const std::string& Keys) const;
    // Holds a key down for a while: the desktop's auto-repeat repeats it. Returns how many key
    // downs reached the focused window, the first and its repeats, when the desktop sends each
    // itself (a page's driver); 0 when the server repeats the key and does not say how often.
    virtual int Hold(const std::string& Key, double Seconds) const;
    // Resizes the window to Width x Height server pixels, as a user does.
    virtual void Resize(unsigned long Window, int Width, int Height) const = 0;
    // Moves the window's upper-left corner to X,Y (server pixels), as a user does.
    virtual void Move(unsigned long Window, int X, int Y) const = 0;
    // Starts another client's window, to take the focus or cover the program's; its pid goes
    // to Pid. Geometry is where it goes ("WxH+X+Y") where the desktop lets a client say so;
    // elsewhere it is moved clear of the window Near, or over its middle, when Near is given.
    // 0 if none appeared.
    enum class TNear { Clear, Over };
    virtual unsigned long OpenOtherWindow(const std::string& Geometry, unsigned long Near, TNear How,
                                          int& Pid) const = 0;

    // The processor time the program started as process Pid has used, in seconds.
    virtual double CpuSeconds(int Pid) const;
    // The program's threads, each with how often it has woken so far (natively:
    // ProcessThreadWakeUps).
    virtual std::vector<TThreadWakeUps> ThreadWakeUps(int Pid) const;
    // Whether the X server has the core fonts SDL's X11 message box asks for; without them a
    // box cannot be shown and its text goes to standard error instead.
    virtual bool HasBoxFonts() const;
    // The whole screen.
    virtual TImage Screenshot() const;
    // Kills the X server at once (SIGKILL), as a crash or a lost remote session ends it.
    void KillServer() { Session_.KillServer(); }
    // Ends the compositor with the signal: SIGKILL as a crash would, SIGTERM as it ends itself.
    void KillCompositor(int Signal) { Session_.KillCompositor(Signal); }

protected:
    // Waits for a window titled Title, then presses Return with Press (given each box) until
    // the boxes it found have gone or Passed holds (a key sent the moment a box maps can be
    // lost); true then.
    bool PressUntilGone(const std::string& Title, double TimeoutSeconds, const std::function<bool()>& Passed,
                        const std::function<void(unsigned long Box)>& Press) const;

    TDesktopSession Session_;
    bool Started_ = false;
    std::string Why_;

private:
    int Scale_;
};

// utime + stime of the process from /proc/PID/stat, in seconds; -1 if it cannot be read.
double ProcessCpuSeconds(int Pid);
// Each thread of the process with its context switches so far, voluntary and involuntary, from
// /proc/PID/task/*/status: a thread that sleeps throughout keeps its count.
std::vector<TThreadWakeUps> ProcessThreadWakeUps(int Pid);

// A PPM (P6, maxval 255) in memory; empty if it is not one.
TImage ParsePpm(const std::string& Data);

// The kinds of desktop, each started as a test's own (Wine: the running session that
// STARFIELD_WINE_DISPLAY names, which scripts/test-windows provides).
std::unique_ptr<TDesktop> OpenX11(const TDesktopOptions& Options);
std::unique_ptr<TDesktop> OpenWayland(int Scale, const TDesktopOptions& Options);
std::unique_ptr<TDesktop> OpenWine(const TDesktopOptions& Options);
// Wine at a scale of 2: the session's display, with a prefix of its own at 192 dots per inch that
// STARFIELD_WINE_PREFIX_192 names.
std::unique_ptr<TDesktop> OpenWine(int Scale, const TDesktopOptions& Options);
// The browser build's page in headless Chromium (the browser row's launcher drives it).
std::unique_ptr<TDesktop> OpenBrowser(const TDesktopOptions& Options);

// Another client's window to take the focus from the program or cover it; killed in the
// destructor.
class TOtherWindow {
public:
    explicit TOtherWindow(const TDesktop& Desktop, const std::string& Geometry = "200x200+0+0",
                          unsigned long Near = 0, TDesktop::TNear How = TDesktop::TNear::Clear);
    ~TOtherWindow();
    TOtherWindow(const TOtherWindow&) = delete;
    TOtherWindow& operator=(const TOtherWindow&) = delete;

    // 0 if it did not appear.
    unsigned long Window() const { return Window_; }
    // Gives it the focus.
    void Focus() const;

private:
    const TDesktop& Desktop_;
    int Pid_ = -1;
    unsigned long Window_ = 0;
};

} // namespace windowtest

#include "X11Desktop.h"

#include "Process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace windowtest {

namespace {

// Reads the name, place, size and map state from xwininfo's output. Valid stays false if the tool
// failed, as it does for a window that is gone, or if no width line was seen.
TGeometry ParseXwininfo(const std::string& Output, int ExitCode)
{
    TGeometry geometry;
    if (ExitCode != 0) return geometry;
    bool sawWidth = false;
    for (const auto& raw : SplitLines(Output)) {
        const std::string line = Trim(raw);
        // The key has to start the trimmed line, so "Width:" is not taken from a line such as
        // "Border width: 0".
        auto value = [&line](const char* Key, int& Into) {
            if (line.rfind(Key, 0) != 0) return false;
            Into = std::atoi(line.c_str() + std::strlen(Key));
            return true;
        };
        if (line.rfind("xwininfo: Window id:", 0) == 0) {
            // First quote to last, so a title that itself has quotes in it is kept whole; a window
            // without a name has none and leaves Name empty.
            const auto open = line.find('"');
            const auto close = line.rfind('"');
            if (open != std::string::npos && close > open)
                geometry.Name = line.substr(open + 1, close - open - 1);
        } else if (value("Absolute upper-left X:", geometry.X) ||
                   value("Absolute upper-left Y:", geometry.Y) || value("Height:", geometry.Height)) {
        } else if (value("Width:", geometry.Width)) {
            sawWidth = true;
        } else if (line.rfind("Map State:", 0) == 0) {
            geometry.Viewable = line.find("IsViewable") != std::string::npos;
        }
    }
    geometry.Valid = sawWidth;
    return geometry;
}

// The parent of a window, from xwininfo -children; 0 if unknown.
unsigned long ParentOf(const TDesktop& Desktop, unsigned long Window, unsigned long* Root)
{
    // Root is written only when a root id was read, so after a failure it still holds what the
    // caller put there.
    int code = 0;
    const std::string output = Desktop.Run("xwininfo -children -id " + Hex(Window), &code);
    if (code != 0) return 0;
    unsigned long parent = 0;
    for (const auto& raw : SplitLines(output)) {
        const std::string line = Trim(raw);
        auto idAfter = [&line](const char* Key) -> unsigned long {
            if (line.rfind(Key, 0) != 0) return 0;
            // Base 0 takes the 0x form, and parsing stops at the blank before the window's name.
            return std::strtoul(line.c_str() + std::strlen(Key), nullptr, 0);
        };
        if (const auto root = idAfter("Root window id:"); root != 0 && Root != nullptr) *Root = root;
        if (const auto value = idAfter("Parent window id:"); value != 0) parent = value;
    }
    return parent;
}

} // namespace

TX11Desktop::TX11Desktop(const TDesktopOptions& Options) : Options_(Options)
{
    // The window manager needs the server, so it is started second and only if the server came up;
    // when none is asked for, the server alone decides.
    Started_ = Session_.StartServer(Options.Width, Options.Height, Options.Depth, Options.CoreFonts) &&
               (!Options.WindowManager || Session_.StartWindowManager());
}

TX11Desktop::TX11Desktop(TAttach, const std::string& Display, int Scale)
    : TDesktop(Scale), Options_{.WindowManager = true}
{
    // An empty display name counts as not started, without trying to attach. The window manager
    // noted in Options_ is the session's own; none is started here.
    Started_ = !Display.empty() && Session_.Attach(Display);
}

std::unique_ptr<TDesktop> OpenX11(const TDesktopOptions& Options)
{
    return std::make_unique<TX11Desktop>(Options);
}

void TX11Desktop::Enter(std::vector<std::string>& Environment) const
{
    SetVariable(Environment, "DISPLAY", Display());
}

unsigned long TX11Desktop::WindowOf(int Pid) const
{
    // Only mapped windows are searched, so this is 0 until the program has shown one.
    return FirstWindowId(Run("xdotool search --onlyvisible --pid " + std::to_string(Pid)));
}

std::vector<unsigned long> TX11Desktop::WindowsOf(int Pid) const
{
    std::vector<unsigned long> windows;
    std::istringstream found(Run("xdotool search --onlyvisible --pid " + std::to_string(Pid)));
    for (unsigned long window = 0; found >> window;)
        windows.push_back(window);
    return windows;
}

TGeometry TX11Desktop::Geometry(unsigned long Window) const
{
    int code = 0;
    const std::string output = Run("xwininfo -id " + Hex(Window), &code);
    return ParseXwininfo(output, code);
}

TGeometry TX11Desktop::FrameGeometry(unsigned long Window) const
{
    // The frame is the window's ancestor just below the root.
    unsigned long root = 0;
    unsigned long current = Window;
    // Climbs until the next parent is the root. Without a window manager that is so at once and
    // the window's own geometry is returned; with client, frame, root it stops at the frame. The
    // count bounds the walk, and a failed query ends it at the last window reached.
    for (int depth = 0; depth < 16; ++depth) {
        const unsigned long parent = ParentOf(*this, current, &root);
        if (parent == 0 || parent == root) break;
        current = parent;
    }
    return Geometry(current);
}

std::string TX11Desktop::WindowClass(unsigned long Window) const
{
    // WM_CLASS(STRING) = "instance", "class"
    const std::string output = Trim(Run("xprop -id " + Hex(Window) + " WM_CLASS 2>/dev/null"));
    // Works from the end: in "probe", "Probe" the last quote closes the class and the one before
    // it opens it. A quote at position 0 is ruled out first, since close - 1 would wrap round for
    // an unsigned 0 only.
    const auto close = output.rfind('"');
    const auto open =
        close == std::string::npos || close == 0 ? std::string::npos : output.rfind('"', close - 1);
    return open == std::string::npos ? "" : output.substr(open + 1, close - open - 1);
}

std::vector<unsigned long> TX11Desktop::WindowsTitled(const std::string& Title) const
{
    std::vector<unsigned long> windows;
    // A tree line reads: id, blank, quoted title, colon. Comparing with both quotes and the colon
    // makes the match exact, so "starfield" does not find "starfield_probe".
    const std::string quoted = "\"" + Title + "\":";
    for (const auto& raw : SplitLines(Run("xwininfo -root -tree"))) {
        const std::string line = Trim(raw);
        const auto space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, quoted.size(), quoted) != 0) continue;
        const unsigned long id = std::strtoul(line.c_str(), nullptr, 0);
        if (id != 0) windows.push_back(id);
    }
    return windows;
}

bool TX11Desktop::DismissBox(const std::string& Title, double TimeoutSeconds,
                             const std::function<bool()>& Passed) const
{
    if (!PollUntil([&] { return !WindowsTitled(Title).empty(); }, TimeoutSeconds)) return false;
    // The key moves the X focus to the box; with no window manager to give it back, it is
    // given back here to the window that had it.
    const unsigned long focused = FirstWindowId(Run("xdotool getwindowfocus 2>/dev/null"));
    // SDL shows the box with zenity when it is installed (a GTK window, which ignores the
    // synthetic key events of xdotool key --window), or else with its own X11 box: so the key
    // is a real one, sent to the box with the focus, and only once the box has it (in one
    // xdotool, which ends at once if the box has gone): a box going away as it is pressed again
    // would leave the key to whichever window has the focus then, such as the next box.
    if (!PressUntilGone(Title, TimeoutSeconds, Passed, [this](unsigned long Box) {
            Run("timeout 5 xdotool windowfocus --sync " + Hex(Box) + " key Return");
        }))
        return false;
    if (focused > 1 && Geometry(focused).Viewable) Run("xdotool windowfocus " + Hex(focused));
    return true;
}

bool TX11Desktop::RequestClose(unsigned long Window) const
{
    int code = 0;
    // The single quotes keep a path with blanks in one piece for the shell.
    Run(std::string("'") + STARFIELD_CLOSE_WINDOW_EXECUTABLE + "' " + Hex(Window), &code);
    return code == 0;
}

void TX11Desktop::Focus(unsigned long Window) const
{
    // Sets the X input focus directly, without asking a window manager to activate the window;
    // TWineDesktop overrides this because Wine needs the activation.
    Run("xdotool windowfocus --sync " + Hex(Window));
}

void TX11Desktop::Resize(unsigned long Window, int Width, int Height) const
{
    // With --sync xdotool waits for the resize to happen before it returns.
    Run("xdotool windowsize --sync " + Hex(Window) + " " + std::to_string(Width) + " " +
        std::to_string(Height));
}

void TX11Desktop::Move(unsigned long Window, int X, int Y) const
{
    Run("xdotool windowmove --sync " + Hex(Window) + " " + std::to_string(X) + " " + std::to_string(Y));
}

unsigned long TX11Desktop::OpenOtherWindow(const std::string& Geometry, unsigned long, TNear, int& Pid) const
{
    // Process id and clock make the title new for each call, so the search below cannot find a
    // window from an earlier one.
    const std::string title = "starfield-other-" + std::to_string(getpid()) + "-" +
                              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    TLaunch launch = Launching({"xlogo", "-geometry", Geometry, "-title", title});
    Enter(launch.Environment);
    // The child is left running and its pid handed to the caller, who has to end it, even when 0
    // is returned because no window appeared in time.
    Pid = Spawn(launch);
    unsigned long window = 0;
    PollUntil(
        [&] {
            // The name is a regular expression: the anchors demand the whole title, which has only
            // letters, digits and hyphens and so needs no escaping.
            window = FirstWindowId(Run("xdotool search --onlyvisible --name '^" + title + "$'"));
            return window != 0;
        },
        20);
    return window;
}

} // namespace windowtest
